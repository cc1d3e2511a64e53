// Reading the rule file as DOS text, its native form here.
#include "plat/txt.h"

#include <algorithm>
#include <cstdio>

// Both readers go through the stream byte by byte and stop for good at a 0x1A byte as at the end
// of the file, so a last line without '\n' gives false.
bool txt_getl(std::FILE *f, std::string &raw)
{
    raw.clear();
    for (;;) {
        const int c = _getc_nolock(f);
        if (c == EOF || c == 0x1A)
            return false;
        raw.push_back(static_cast<char>(c));
        if (c == '\n')
            return true;
    }
}

bool txt_skipl(std::FILE *f, std::int64_t &n)
{
    for (n = 0;; ++n) {
        const int c = _getc_nolock(f);
        if (c == EOF || c == 0x1A)
            return false;
        if (c == '\n') {
            // The '\n' counts too: "ab\r\n" gives 4.
            ++n;
            return true;
        }
    }
}

std::string txt_text(std::string_view raw)
{
    std::string text(raw);
    std::erase(text, '\r');
    return text;
}
