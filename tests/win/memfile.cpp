// fmemopen for the unit tests on Windows.
#include "tests/win/memfile.h"

#include "plat/file.h"

std::FILE *fmemopen(void *buf, std::size_t size, const char * /*mode*/)
{
    std::FILE *f = open_scratch();
    if (f == nullptr)
        return nullptr;
    if (std::fwrite(buf, 1, size, f) != size) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}
