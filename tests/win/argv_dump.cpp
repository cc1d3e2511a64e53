// A recorder for the black-box tests on Windows: writes each argument the C
// runtime split from its command line, as UTF-8, and a NUL to args.out in
// the current directory, then exits with the status that ARGV_DUMP_STATUS
// gives (any 32-bit number; 0 without it).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    std::FILE *f = _wfopen(L"args.out", L"wb");
    if (f == nullptr)
        return 125;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0,
                                          nullptr, nullptr);
        std::string s(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, s.data(), n, nullptr,
                            nullptr);
        // The NUL that ends the converted text ends the record too.
        std::fwrite(s.data(), 1, s.size(), f);
    }
    std::fclose(f);
    const wchar_t *st = _wgetenv(L"ARGV_DUMP_STATUS");
    return st != nullptr ? static_cast<int>(std::wcstoul(st, nullptr, 0)) : 0;
}
