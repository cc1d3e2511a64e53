// The action of the matching rule.
#include "launch/act.h"

#include "launch/strexg.h"
#include "plat/proc.h"
#include "plat/txt.h"
#include "plat/where.h"
#include "ruledb/rule.h"

std::string read_act(std::FILE *dat, std::int32_t pos)
{
    if (pos < 0 || std::fseek(dat, pos, SEEK_SET) != 0)
        return {};
    std::string raw;
    // Whether the file goes on after this line does not matter here.
    static_cast<void>(txt_getl(dat, raw));
    return line_text(raw);
}

// One word with its placeholders filled: the pieces between "%f" get the
// second argument for "%d", so that nothing inserted is searched again.
static std::string fill_word(std::string_view w, std::string_view name,
                             std::optional<std::string_view> arg2)
{
    std::string res;
    for (auto at = w.find("%f"); at != std::string_view::npos;
         at = w.find("%f")) {
        res += strexg(w.substr(0, at), "%d", arg2);
        res += name;
        w.remove_prefix(at + 2);
    }
    res += strexg(w, "%d", arg2);
    return res;
}

// The target's name as it is put into a word: always the file, never a
// program found along PATH nor an option.
static std::string name_in(std::string_view name, bool prog)
{
    std::string s(name);
    if (name.starts_with('-') || (prog && !has_dir(name)))
        s.insert(0, "./");
    return s;
}

std::vector<std::string> act_argv(std::string_view act, std::string_view name,
                                  std::optional<std::string_view> arg2)
{
    const std::string prog_name = name_in(name, true);
    const std::string arg_name = name_in(name, false);
    std::vector<std::string> words;
    for (;;) {
        const auto sp = act.find(' ');
        const auto w = act.substr(0, sp);
        // An empty word (two spaces, a trailing space) ends the arguments;
        // a leading space leaves the program without a name.
        if (w.empty())
            break;
        words.push_back(
            fill_word(w, words.empty() ? prog_name : arg_name, arg2));
        if (sp == std::string_view::npos)
            break;
        act.remove_prefix(sp + 1);
    }
    return words;
}

bool needs_arg2(std::string_view act)
{
    return act.find("%d") != std::string_view::npos;
}

int run_act(std::string_view act, std::string_view name,
            std::optional<std::string_view> arg2)
{
    if (!arg2 && needs_arg2(act))
        std::fputs("Need a second argument\n", stderr);
    return run_wait(act_argv(act, name, arg2));
}
