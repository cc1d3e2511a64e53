// Words shown as a POSIX shell would need them typed.
#include "ruletool/quote.h"

// Characters that mean nothing to a shell anywhere in a word. "=" is left
// out (it makes an assignment of a first word), "~" and "#" too (special at
// the start of a word).
static bool sh_plain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("_-+.,/:@%").find(c) != std::string_view::npos;
}

std::string sh_quote(std::string_view w)
{
    bool plain = !w.empty();
    for (const char c : w)
        plain = plain && sh_plain(c);
    if (plain)
        return std::string(w);
    std::string q = "'";
    for (const char c : w) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string sh_join(const std::vector<std::string> &words)
{
    std::string s;
    for (const auto &w : words) {
        if (!s.empty())
            s += ' ';
        s += sh_quote(w);
    }
    return s;
}
