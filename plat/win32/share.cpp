// Windows has no shared MIME data of the desktop, and no permission bits
// that a new file would lack.
#include "plat/share.h"

std::vector<std::string> share_dirs()
{
    return {};
}

bool same_mode(const std::string & /*from*/, std::FILE * /*to*/)
{
    return true;
}
