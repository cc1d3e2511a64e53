// UTF-8 written and read.
#include "plat/utf8.h"

void put_utf8(std::string &out, std::uint32_t c)
{
    auto put = [&out](std::uint32_t b) {
        out.push_back(static_cast<char>(static_cast<unsigned char>(b)));
    };
    // A code from 0x110000 up meets no branch and adds nothing.
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        // 0xE9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        put(0xC0 | c >> 6);
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | c >> 12);
        put(0x80 | (c >> 6 & 0x3F));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        put(0xF0 | c >> 18);
        put(0x80 | (c >> 12 & 0x3F));
        put(0x80 | (c >> 6 & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

std::uint32_t get_utf8(std::string_view s, std::size_t &i)
{
    const auto b = [&s](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k]));
    };
    // The caller must keep i below s.size().
    const std::uint32_t c = b(i);
    // The number of bytes that follow the first.
    std::size_t n = 0;
    // 0xC0, 0xC1 and 0xF5 up could start only overlong forms or codes past 0x10FFFF, so n stays 0
    // for them.
    if (c >= 0xF0 && c < 0xF5) {
        n = 3;
    } else if (c >= 0xE0 && c < 0xF0) {
        n = 2;
    } else if (c >= 0xC2 && c < 0xE0) {
        n = 1;
    }
    if (n == 0 || i + n >= s.size())
        return b(i++);
    // The mask keeps the first byte's code bits: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3.
    std::uint32_t v = c & (0x3Fu >> n);
    for (std::size_t k = 1; k <= n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return b(i++);
        v = v << 6 | (b(i + k) & 0x3F);
    }
    constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // 0xE0 0x80 0x80 decodes to 0, below 0x800, so 0xE0 alone is given.
    if (v < least[n] || v > 0x10FFFF)
        return b(i++);
    i += n + 1;
    return v;
}
