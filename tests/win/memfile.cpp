// fmemopen for the unit tests on Windows.
#include "tests/win/memfile.h"

#include <string>

#include <windows.h>

std::FILE *fmemopen(void *buf, std::size_t size, const char * /*mode*/)
{
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, dir) == 0 ||
        GetTempFileNameW(dir, L"mem", 0, name) == 0)
        return nullptr;
    // D: removed on close; T: kept in memory where the system can.
    std::FILE *f = _wfopen(name, L"w+bTD");
    if (f == nullptr)
        return nullptr;
    if (std::fwrite(buf, 1, size, f) != size) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}
