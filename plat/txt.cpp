// Reading the rule file as DOS text: the same on every system.
#include "plat/txt.h"

#include <algorithm>
#include <cstdio>

// The stream is read by this thread alone: the lock that getc takes for
// every byte is left out.
static int getc_nolock(std::FILE *f)
{
#ifdef _WIN32
    return _getc_nolock(f);
#else
    return getc_unlocked(f);
#endif
}

bool txt_getl(std::FILE *f, std::string &raw)
{
    raw.clear();
    for (;;) {
        const int c = getc_nolock(f);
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
        const int c = getc_nolock(f);
        if (c == EOF || c == 0x1A)
            return false;
        ++n;
        if (c == '\n')
            return true;
    }
}

std::string txt_text(std::string_view raw)
{
    std::string text(raw);
    std::erase(text, '\r');
    return text;
}
