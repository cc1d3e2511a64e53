// Decoders of the rule file's fields.
#include "ruledb/conv.h"

int hex_val(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

bool is_hex(char c)
{
    return c == '0' || hex_val(c) != 0;
}

std::int32_t convert2l(std::string_view field)
{
    // Unsigned arithmetic wraps, so only the last 8 characters count.
    std::uint32_t v = 0;
    for (const char c : field)
        v = v * 16 + static_cast<std::uint32_t>(hex_val(c));
    return static_cast<std::int32_t>(v);
}

sig_dec sig_decode(std::string_view field)
{
    const auto digit = [field](std::size_t i) {
        return i < field.size() ? hex_val(field[i]) : 0;
    };
    sig_dec d;
    d.pairs = field.size() < 2 ? 1 : field.size() / 2;
    for (std::size_t i = 0; i < d.pairs; ++i) {
        const auto b =
            static_cast<std::uint8_t>(16 * digit(2 * i) + digit(2 * i + 1));
        // A zero byte ends the signature; the pairs after it are lost.
        if (b == 0) {
            d.cut = i;
            break;
        }
        d.bytes.push_back(b);
    }
    return d;
}

std::vector<std::uint8_t> convert2c(std::string_view field)
{
    return sig_decode(field).bytes;
}

std::string &trimr(std::string &s, char c)
{
    const auto at = s.find(c);
    if (at != std::string::npos)
        s.resize(at);
    return s;
}
