// Text between the program's UTF-8 and the system's UTF-16.
#include "plat/win32/wide.h"

#include <cstdint>

#include "plat/utf8.h"

// Converts one code point at a time in each direction, joining surrogate pairs on the way to UTF-8
// and splitting them again on the way back.
std::string utf8_of(std::wstring_view w)
{
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        std::uint32_t c = w[i];
        const bool high = c >= 0xD800 && c < 0xDC00;
        if (high && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
            w[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner
            // skips this and is written as it stands.
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00u);
            ++i;
        }
        put_utf8(out, c);
    }
    return out;
}

std::wstring utf16_of(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // The loop has no step of its own: it relies on get_utf8 to move i on.
        const std::uint32_t c = get_utf8(s, i);
        if (c < 0x10000) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(
                static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}
