// What korvo-rules knows of korvo-open.
#include "ruletool/opener.h"

#include <algorithm>
#include <vector>

#include "plat/proc.h"

bool is_opener(std::string_view prog)
{
    const auto sep = prog.find_last_of("/\\");
    const std::string_view base =
        sep == std::string_view::npos ? prog : prog.substr(sep + 1);
    return base == "korvo-open" || base == "korvo-open.exe";
}

// A character of a MIME type's name: a letter, a digit or one of the few
// punctuation marks that names hold.
static bool name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
}

static bool is_name(std::string_view s)
{
    return !s.empty() && std::ranges::all_of(s, name_char);
}

bool is_mime_type(std::string_view type)
{
    const auto slash = type.find('/');
    return slash != std::string_view::npos && is_name(type.substr(0, slash)) &&
           is_name(type.substr(slash + 1));
}

// The first line of `s`, without its line end.
static std::string first_line(const std::string &s)
{
    std::string l = s.substr(0, s.find('\n'));
    if (!l.empty() && l.back() == '\r')
        l.pop_back();
    return l;
}

std::string open_query(const std::string &prog, const std::string &type)
{
    const run_out r = run_capture({prog, "--query", type});
    if (r.status < 0)
        return "nothing: korvo-open could not be started";
    if (r.status == 0)
        return first_line(r.out);
    constexpr std::string_view tag = "korvo-open: ";
    std::string why = first_line(r.err);
    if (why.starts_with(tag))
        why.erase(0, tag.size());
    if (why.empty())
        why = "korvo-open ended with status " + std::to_string(r.status);
    return "nothing: " + why;
}
