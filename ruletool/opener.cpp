// What korvo-rules knows of korvo-open.
#include "ruletool/opener.h"

#include <algorithm>
#include <vector>

#include "launch/act.h"
#include "opener/mime.h"
#include "plat/proc.h"

// Whether the program word `prog` runs korvo-open: its base name.
static bool is_opener(std::string_view prog)
{
    const auto sep = prog.find_last_of("/\\");
    const std::string_view base =
        sep == std::string_view::npos ? prog : prog.substr(sep + 1);
    return base == "korvo-open" || base == "korvo-open.exe";
}

open_ask open_asked(const std::vector<std::string> &words)
{
    open_ask a;
    if (words.empty() || !is_opener(words[0]))
        return a;
    a.opener = true;
    if (words.size() > 1)
        a.type = words[1];
    a.type_ok = mime_ok(a.type);
    return a;
}

open_ask act_opens(std::string_view act)
{
    // A file named "%f" keeps each "%f" as it stands in the words.
    return open_asked(act_argv(act, "%f", std::nullopt));
}

std::string open_act(std::string_view type)
{
    return "korvo-open " + std::string(type) + " %f";
}

bool open_takes(std::string_view type)
{
    const open_ask a = act_opens(open_act(type));
    return a.type_ok && a.type == type;
}

// The first line of `s`, without its line end.
static std::string first_line(const std::string &s)
{
    std::string l = s.substr(0, s.find('\n'));
    if (!l.empty() && l.back() == '\r')
        l.pop_back();
    return l;
}

std::string open_query(const std::string &prog, const std::string &type,
                       const std::string &file)
{
    const run_out r = run_capture({prog, "--query", type, file});
    if (r.status < 0)
        return "with: nothing: korvo-open could not be started";
    // The type found stands on the first line, the application on the next.
    const auto nl = r.out.find('\n');
    const std::string as = first_line(r.out);
    const std::string app =
        nl == std::string::npos ? "" : first_line(r.out.substr(nl + 1));
    const std::string head = as.empty() ? "with: " : "as " + as + " with: ";
    if (r.status == 0 && !app.empty())
        return head + app;
    constexpr std::string_view tag = "korvo-open: ";
    std::string why = first_line(r.err);
    if (why.starts_with(tag))
        why.erase(0, tag.size());
    if (why.empty())
        why = "korvo-open ended with status " + std::to_string(r.status);
    return head + "nothing: " + why;
}
