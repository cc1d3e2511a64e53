// The program's command line: UTF-16 from the system, UTF-8 for the rest
// of the program.
#include "plat/args.h"

#include <string>
#include <vector>

#include "plat/win32/wide.h"

// The C runtime's own split of the UTF-16 command line, the one a wmain
// would be given: quotes and backslashes are read exactly as by every
// program built with it.
struct crt_startup {
    int newmode;
};

// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***envp,
                              int glob, crt_startup *si);

char **args_utf8(int &argc, char **argv)
{
    int n = 0;
    wchar_t **wargv = nullptr;
    wchar_t **wenvp = nullptr;
    crt_startup si{0};
    if (__wgetmainargs(&n, &wargv, &wenvp, 0, &si) != 0 || wargv == nullptr)
        return argv;
    // Kept for the whole run, as the runtime keeps its own vectors.
    static std::vector<std::string> text;
    static std::vector<char *> ptrs;
    text.clear();
    for (int i = 0; i < n; ++i)
        text.push_back(utf8_of(wargv[i]));
    ptrs.clear();
    for (auto &t : text)
        ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
    argc = n;
    return ptrs.data();
}
