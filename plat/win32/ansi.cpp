// What a program that reads its command line in an ANSI code page gets of
// it: the system converts the UTF-16 line, putting the nearest character it
// has in the place of one it lacks.
#include "plat/win32/ansi.h"

#include <array>

#include <windows.h>

// Characters by which the C runtime splits a line or keeps words together.
static bool splits(char c)
{
    return std::string_view(" \t\n\v\"\\").find(c) != std::string_view::npos;
}

static bool is_high(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

static bool is_low(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

static std::uint32_t code_of(std::wstring_view ch)
{
    if (ch.size() == 2) {
        return 0x10000 + ((static_cast<std::uint32_t>(ch[0]) - 0xD800) << 10) +
               (static_cast<std::uint32_t>(ch[1]) - 0xDC00);
    }
    return ch[0];
}

// What the one character `ch` becomes in `cp` when it has no exact form
// there that splits the words; 0 when it has one or becomes nothing such.
static char turned(std::wstring_view ch, unsigned cp)
{
    std::array<char, 8> buf{};
    const int len = static_cast<int>(ch.size());
    BOOL dflt = FALSE;
    const int exact = WideCharToMultiByte(
        cp, WC_NO_BEST_FIT_CHARS, ch.data(), len, buf.data(),
        static_cast<int>(buf.size()), nullptr, &dflt);
    if (exact > 0 && dflt == FALSE)
        return 0;
    const int n =
        WideCharToMultiByte(cp, 0, ch.data(), len, buf.data(),
                            static_cast<int>(buf.size()), nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        const char c = buf[static_cast<std::size_t>(i)];
        // The second byte of a double-byte character is no character of
        // its own: the runtime reads the two together.
        if (IsDBCSLeadByteEx(cp, static_cast<BYTE>(c)) != 0) {
            ++i;
        } else if (splits(c)) {
            return c;
        }
    }
    return 0;
}

arg_turn line_turn(std::wstring_view line, unsigned cp)
{
    // UTF-8 has an exact form for every character.
    if (cp == CP_UTF8)
        return {};
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Every code page holds ASCII as it is.
        if (line[i] < 0x80)
            continue;
        const std::size_t n =
            is_high(line[i]) && i + 1 < line.size() && is_low(line[i + 1]) ? 2
                                                                           : 1;
        const std::wstring_view ch = line.substr(i, n);
        const char as = turned(ch, cp);
        if (as != 0)
            return {.ch = code_of(ch), .as = as, .cp = cp};
        i += n - 1;
    }
    return {};
}
