// Building the index anew from the rule file, in place.
#include "ruletool/rebuild.h"

#include <cstdio>

#include "plat/file.h"
#include "ruledb/build.h"
#include "ruledb/idx.h"

int run_build(const data_paths &p)
{
    const file_ptr idx(create_idx(p.dat, p.idx));
    long n = 0;
    if (std::fseek(idx.get(), 0, SEEK_END) == 0)
        n = std::ftell(idx.get());
    const long recs = n > rec_start ? (n - rec_start) / long{rec_len} : 0;
    std::printf("fileid.idx: built anew, %ld rule%s\n", recs,
                recs == 1 ? "" : "s");
    return 0;
}
