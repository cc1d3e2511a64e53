// Where the desktop's shared data lies, and permissions kept.
#include "plat/share.h"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>

// The entries of a colon-separated list that are absolute paths; the
// others would depend on the current directory.
static void add_dirs(std::vector<std::string> &out, std::string_view list)
{
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view d = list.substr(0, colon);
        if (d.starts_with('/'))
            out.push_back(std::string(d) + (d.ends_with('/') ? "" : "/"));
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }
}

std::vector<std::string> share_dirs()
{
    std::vector<std::string> out;
    const char *home = std::getenv("XDG_DATA_HOME");
    const char *user = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
        add_dirs(out, home);
    } else if (user != nullptr && *user == '/') {
        add_dirs(out, std::string(user) + "/.local/share");
    }
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    add_dirs(out, dirs != nullptr && *dirs != '\0'
                      ? dirs
                      : "/usr/local/share/:/usr/share/");
    return out;
}

bool same_mode(const std::string &from, std::FILE *to)
{
    struct stat st {};

    return stat(from.c_str(), &st) == 0 &&
           fchmod(fileno(to), st.st_mode & 07777) == 0;
}
