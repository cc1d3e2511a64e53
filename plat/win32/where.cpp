// Where a command would be found: as the launch looks for it.
#include "plat/where.h"

#include "plat/win32/search.h"

bool prog_found(const std::string &name)
{
    return !prog_path(name).empty();
}
