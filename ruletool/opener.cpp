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
