// Where a command would be found.
#include "plat/where.h"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "plat/posix/search.h"

static bool runnable(const std::string &path)
{
    struct stat st {};

    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string prog_path(const std::string &name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return runnable(name) ? name : std::string();
    const char *env = std::getenv("PATH");
    // The search path the exec family uses when PATH is not set.
    std::string_view path = env != nullptr ? env : "/bin:/usr/bin";
    for (;;) {
        const auto colon = path.find(':');
        const auto dir = path.substr(0, colon);
        std::string full = dir.empty() ? name : std::string(dir) + "/" + name;
        if (runnable(full))
            return full;
        if (colon == std::string_view::npos)
            return {};
        path.remove_prefix(colon + 1);
    }
}

std::string prog_at(const std::string &name)
{
    return prog_path(name);
}

bool has_dir(std::string_view name)
{
    return name.find('/') != std::string_view::npos;
}

bool from_root(std::string_view name)
{
    return name.starts_with('/');
}

bool prog_refused(const std::string & /*name*/)
{
    // Whatever is found is started as it is.
    return false;
}
