// Where the program's own file lies.
#include "plat/path.h"

#include <string_view>
#include <vector>

#include <unistd.h>

static std::string dir_of(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(path.substr(0, slash + 1));
}

std::string self_dir(const char *argv0)
{
    if (argv0 != nullptr) {
        std::string dir = dir_of(argv0);
        if (!dir.empty())
            return dir;
    }
    // Found along PATH: argument 0 is a bare name, and the current
    // directory has nothing to do with where the program lies.
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            return dir_of(
                std::string_view(buf.data(), static_cast<std::size_t>(n)));
        }
        buf.resize(buf.size() * 2);
    }
}
