// Building the index anew from the rule file, in place.
#include "ruletool/rebuild.h"

#include <cstdio>

#include "plat/file.h"
#include "ruledb/build.h"
#include "ruledb/idx.h"
#include "ruletool/check.h"
#include "ruletool/diag.h"
#include "ruletool/ruleset.h"
#include "ruletool/status.h"

int run_build(const data_paths &p)
{
    const file_ptr idx(create_idx(p.dat, p.idx));
    const std::string built = all_bytes(idx.get());
    // The build puts nothing in place for rules that changed while it read
    // them: the index on disk is then what it was.
    const file_ptr now(open_rd(p.idx));
    if (!now || all_bytes(now.get()) != built) {
        std::printf("%s: the rule file changed while it was read: nothing "
                    "was put in place; run korvo-rules build again\n",
                    p.idx.c_str());
        return st_fault;
    }
    const std::size_t recs = idx_recs(static_cast<std::int64_t>(built.size()));
    std::printf("%s: built anew, %s\n", p.idx.c_str(),
                counted(recs, "rule", "rules").c_str());
    rule_set rs;
    std::size_t warnings = 0;
    for (const auto &f : all_findings(p, rs))
        warnings += f.lv == level::warning ? 1 : 0;
    if (warnings > 0) {
        std::printf("%s: %s; korvo-rules check shows %s\n", p.dat.c_str(),
                    counted(warnings, "warning", "warnings").c_str(),
                    warnings == 1 ? "it" : "them");
    }
    return st_ok;
}
