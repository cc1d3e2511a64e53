// Fatal messages.
#include "plat/die.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include "plat/win32/wide.h"

// A console shows UTF-16: a name in the message is written as characters
// there. Redirected, the message stays the bytes the program holds.
static bool to_console(const std::string &msg)
{
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr ||
        GetConsoleMode(h, &mode) == 0)
        return false;
    const std::wstring w = utf16_of(msg);
    DWORD put = 0;
    std::fflush(stderr);
    return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &put,
                         nullptr) != 0;
}

void die(const char *fmt, ...)
{
    std::va_list ap{};
    va_start(ap, fmt);
    std::va_list again{};
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::vector<char> buf(n > 0 ? static_cast<std::size_t>(n) + 1 : 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, again);
    va_end(again);
    const std::string msg(buf.data());
    if (!to_console(msg))
        std::fputs(msg.c_str(), stderr);
    std::exit(255);
}
