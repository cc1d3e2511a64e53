// Comparing the states of files, the same on every system.
#include <tuple>

#include "plat/file.h"

bool same_file(const file_stamp &a, const file_stamp &b)
{
    return a.ok && b.ok &&
           std::tie(a.dev, a.ino, a.size, a.sec, a.nsec, a.csec, a.cnsec) ==
               std::tie(b.dev, b.ino, b.size, b.sec, b.nsec, b.csec, b.cnsec);
}

bool older_than(const file_stamp &a, const file_stamp &b)
{
    return a.ok && b.ok && std::tie(a.sec, a.nsec) < std::tie(b.sec, b.nsec);
}
