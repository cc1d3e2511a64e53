// Building the index anew from the rule file, in place.
#include "ruletool/rebuild.h"

#include <cstdio>

#include "plat/file.h"
#include "ruledb/build.h"
#include "ruledb/idx.h"
#include "ruletool/check.h"

int run_build(const data_paths &p)
{
    const file_ptr idx(create_idx(p.dat, p.idx));
    long n = 0;
    if (std::fseek(idx.get(), 0, SEEK_END) == 0)
        n = std::ftell(idx.get());
    const std::size_t recs = idx_recs(n);
    std::printf("%s: built anew, %zu rule%s\n", p.idx.c_str(), recs,
                recs == 1 ? "" : "s");
    rule_set rs;
    std::size_t warnings = 0;
    for (const auto &f : all_findings(p, rs))
        warnings += f.lv == level::warning ? 1 : 0;
    if (warnings > 0) {
        std::printf("%s: %zu warning%s; korvo-rules check shows %s\n",
                    p.dat.c_str(), warnings, warnings == 1 ? "" : "s",
                    warnings == 1 ? "it" : "them");
    }
    return 0;
}
