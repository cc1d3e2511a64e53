// Fuzz target: any action text, target name and second argument (NUL
// separated). The words are those of the action; the name and the second
// argument appear only inside the words that hold "%f" and "%d", whole.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "launch/act.h"

static std::string fill(const std::string &w, std::string_view name,
                        std::optional<std::string_view> arg2)
{
    std::string res;
    for (const char c : w) {
        if (c == '\x01')
            res += name;
        else if (c == '\x02' && arg2)
            res += *arg2;
        else
            res += c;
    }
    return res;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size)
{
    const std::string_view in(reinterpret_cast<const char *>(data), size);
    const auto z1 = in.find('\0');
    if (z1 == std::string_view::npos)
        return 0;
    const std::string_view act = in.substr(0, z1);
    const auto z2 = in.find('\0', z1 + 1);
    const std::string_view name = in.substr(z1 + 1, z2 - z1 - 1);
    std::optional<std::string_view> arg2;
    if (z2 != std::string_view::npos)
        arg2 = in.substr(z2 + 1);
    const auto got = act_argv(act, name, arg2);
    if (act.find_first_of("\x01\x02") != std::string_view::npos)
        return 0;
    // The same action with one-byte stand-ins, then the stand-ins replaced.
    const auto marks =
        act_argv(act, "\x01",
                 arg2 ? std::optional<std::string_view>("\x02") : std::nullopt);
    if (got.size() != marks.size())
        std::abort();
    // Words up to the first empty one, counted on the text as written.
    std::size_t words = 0;
    for (std::string_view rest = act;; ++words) {
        const auto sp = rest.find(' ');
        if (rest.substr(0, sp).empty())
            break;
        if (sp == std::string_view::npos) {
            ++words;
            break;
        }
        rest.remove_prefix(sp + 1);
    }
    if (got.size() != words)
        std::abort();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != fill(marks[i], name, arg2))
            std::abort();
    return 0;
}
