// A recorder for the black-box tests on Windows: writes each argument the C
// runtime split from its command line, as UTF-8, and a NUL to args.out in
// the current directory, then exits with the status that ARGV_DUMP_STATUS
// gives (any 32-bit number; 0 without it). ARGV_DUMP_CTRL_C sends a Ctrl+C
// to every process on its console first, as a key pressed there does, and
// goes on once it has it too (status 123 when it never came).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

static volatile LONG ctrl_c = 0;

static BOOL WINAPI got_ctrl_c(DWORD /*ev*/)
{
    InterlockedExchange(&ctrl_c, 1);
    return TRUE;
}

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
    if (_wgetenv(L"ARGV_DUMP_CTRL_C") != nullptr) {
        SetConsoleCtrlHandler(got_ctrl_c, TRUE);
        if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0)
            return 124;
        // Each process gets the event on a thread of its own, soon; and
        // each other process on the console has it once we have it.
        for (int i = 0; i < 200 && ctrl_c == 0; ++i)
            Sleep(10);
        if (ctrl_c == 0)
            return 123;
        Sleep(200);
    }
    const wchar_t *st = _wgetenv(L"ARGV_DUMP_STATUS");
    return st != nullptr ? static_cast<int>(std::wcstoul(st, nullptr, 0)) : 0;
}
