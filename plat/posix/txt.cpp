// Reading the rule file as DOS text.
#include "plat/txt.h"

#include <cstdio>

bool txt_getl(std::FILE *f, std::string &raw)
{
    raw.clear();
    for (;;) {
        // EOF may come after bytes were stored: "ab" without a line end gives false with "ab" left
        // in raw.
        const int c = getc_unlocked(f);
        if (c == EOF || c == 0x1A)
            return false;
        raw.push_back(static_cast<char>(c));
        if (c == '\n')
            return true;
    }
}

bool txt_skipl(std::FILE *f, std::int64_t &n)
{
    n = 0;
    for (;;) {
        const int c = getc_unlocked(f);
        if (c == EOF || c == 0x1A)
            return false;
        // Counted before the test for LF, so "ab\r\n" gives 4, the size raw has after txt_getl.
        ++n;
        if (c == '\n')
            return true;
    }
}

std::string txt_text(std::string_view raw)
{
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw) {
        // A CR goes wherever it stands, not only before LF: "a\rb\r\n" becomes "ab\n".
        if (c != '\r')
            text.push_back(c);
    }
    return text;
}
