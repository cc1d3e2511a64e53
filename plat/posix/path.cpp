// Where the program's data files lie.
#include "plat/path.h"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The running program's file, as the kernel knows it: every link resolved.
static const char self_exe[] = "/proc/self/exe";

std::string dir_of(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory of a path that names one, with a trailing "/"; "" for a
// bare name.
static std::string dir_part(const std::string &path)
{
    if (path.find('/') == std::string::npos)
        return {};
    std::string dir = dir_of(path);
    return dir.ends_with('/') ? dir : dir + '/';
}

static bool holds_rules(const std::string &dir)
{
    struct stat st = {};
    return !dir.empty() && stat((dir + "fileid.dat").c_str(), &st) == 0;
}

static bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directories of PATH that are given from the root, each with a trailing
// "/", in order. Relative entries (the empty one among them) stand for the
// current directory, whose files are never taken for the program's own.
static std::vector<std::string> rooted_path()
{
    std::vector<std::string> dirs;
    const char *path = std::getenv("PATH");
    std::string_view rest(path == nullptr ? "" : path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view()
                                               : rest.substr(colon + 1);
        if (!entry.starts_with('/'))
            continue;
        std::string dir(entry);
        if (!dir.ends_with('/'))
            dir += '/';
        dirs.push_back(std::move(dir));
    }
    return dirs;
}

// The directory along PATH where a search for `name` finds this very
// program.
static std::string found_along_path(std::string_view name)
{
    struct stat self = {};
    if (stat(self_exe, &self) != 0)
        return {};
    for (const std::string &dir : rooted_path()) {
        struct stat st = {};
        if (stat((dir + std::string(name)).c_str(), &st) == 0 &&
            same_file(st, self))
            return dir;
    }
    return {};
}

std::string self_dir()
{
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink(self_exe, buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            return dir_part(
                std::string(buf.data(), static_cast<std::size_t>(n)));
        }
        buf.resize(buf.size() * 2);
    }
}

std::string data_dir(const char *argv0)
{
    const std::string name = argv0 == nullptr ? "" : argv0;
    std::string dir = dir_part(name);
    if (dir.empty() && !name.empty())
        dir = found_along_path(name);
    if (holds_rules(dir))
        return dir;
    dir = self_dir();
    return holds_rules(dir) ? dir : std::string();
}

static bool is_prog(const std::string &path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string prog_data_dir(const std::string &name)
{
    for (std::string dir : rooted_path()) {
        if (!is_prog(dir + name))
            continue;
        if (holds_rules(dir))
            return dir;
        char *real = realpath((dir + name).c_str(), nullptr);
        if (real == nullptr)
            return {};
        dir = dir_part(real);
        std::free(real);
        return holds_rules(dir) ? dir : std::string();
    }
    return {};
}

std::string dir_prefix(std::string dir)
{
    if (!dir.empty() && !dir.ends_with('/'))
        dir += '/';
    return dir;
}
