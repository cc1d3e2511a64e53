// The bytes that a terminal shows as themselves, and the others escaped.
#include "ruletool/visible.h"

#include <cstdint>

#include "plat/utf8.h"
#include "ruletool/diag.h"

std::size_t visible_len(std::string_view s, std::size_t at)
{
    const auto u = static_cast<unsigned char>(s[at]);
    if (u < 0x80)
        return u >= 0x20 && u < 0x7F ? 1 : 0;
    std::size_t next = at;
    const std::uint32_t c = get_utf8(s, next);
    // A byte of no whole sequence comes back alone, as a code below 0x100;
    // U+0080 to U+009F are controls too.
    const bool whole = next - at > 1;
    const bool control = c < 0xA0;
    const bool surrogate = c >= 0xD800 && c < 0xE000;
    return whole && !control && !surrogate ? next - at : 0;
}

bool has_hidden(std::string_view s)
{
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = visible_len(s, at);
        if (n == 0)
            return true;
        at += n;
    }
    return false;
}

std::string escaped(std::string_view s, std::string_view quoted)
{
    std::string q;
    for (std::size_t at = 0; at < s.size();) {
        const char c = s[at];
        const std::size_t n = visible_len(s, at);
        if (n > 0 && quoted.find(c) == std::string_view::npos) {
            q.append(s.substr(at, n));
            at += n;
            continue;
        }
        ++at;
        if (n > 0) {
            q += '\\';
            q += c;
        } else if (c == '\t') {
            q += "\\t";
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\r') {
            q += "\\r";
        } else {
            q += "\\x";
            put_hex(q, c);
        }
    }
    return q;
}
