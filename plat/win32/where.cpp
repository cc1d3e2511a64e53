// Where a command would be found: as the launch looks for it.
#include "plat/where.h"

#include "plat/win32/search.h"
#include "plat/win32/wide.h"

// Answers from a command's name alone, or by running the launch's own search for it.
std::string prog_at(const std::string &name)
{
    return utf8_of(prog_path(name));
}

bool has_dir(std::string_view name)
{
    return name.find_first_of("\\/:") != std::string_view::npos;
}

static bool is_sep(char c)
{
    return c == '\\' || c == '/';
}

bool from_root(std::string_view name)
{
    // "C:\x", "C:/x" and "\\srv" pass; "C:x" and "\x" do not, as both still depend on a current
    // directory or drive.
    return (name.size() >= 3 && name[1] == ':' && is_sep(name[2])) ||
           (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1]));
}

bool prog_refused(const std::string &name)
{
    return prog_path(name).empty() && !prog_file(name).empty();
}
