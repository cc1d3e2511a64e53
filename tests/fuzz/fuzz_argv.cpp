// Fuzz target: any action text, target name and second argument (NUL
// separated). The argument vector is the one a plain reading of the action
// gives: its words at single spaces up to the first empty one, each read
// left to right with "%f" standing for the name ("./" before it in the
// program word when it holds no "/", and in any word when it starts with
// "-") and "%d" for the second argument (kept as "%d" when there is none).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/act.h"

static std::string plain_word(std::string_view w, std::string_view name,
                              std::optional<std::string_view> arg2, bool prog)
{
    std::string as_put(name);
    if (name.substr(0, 1) == "-" ||
        (prog && name.find('/') == std::string_view::npos))
        as_put = "./" + as_put;
    std::string res;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == 'f') {
            res += as_put;
            ++i;
        } else if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == 'd' && arg2) {
            res += *arg2;
            ++i;
        } else {
            res += w[i];
        }
    }
    return res;
}

static std::vector<std::string> plain_argv(std::string_view act,
                                           std::string_view name,
                                           std::optional<std::string_view> arg2)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= act.size(); ++i) {
        if (i < act.size() && act[i] != ' ')
            continue;
        if (i == start)
            break;
        words.push_back(plain_word(act.substr(start, i - start), name, arg2,
                                   words.empty()));
        start = i + 1;
    }
    return words;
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
    if (act_argv(act, name, arg2) != plain_argv(act, name, arg2))
        std::abort();
    return 0;
}
