// A recorder for the black-box tests: writes each of its arguments and a NUL
// to args.out in the current directory, then exits with the status that
// ARGV_DUMP_STATUS gives (0 without it), or is killed by the signal that
// ARGV_DUMP_SIGNAL gives. ARGV_DUMP_PARENT_SIGNAL names a signal to send to
// its parent first, as a key pressed on the terminal sends it to both.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv)
{
    std::FILE *f = std::fopen("args.out", "wb");
    if (f == nullptr)
        return 125;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    std::fclose(f);
    if (const char *s = std::getenv("ARGV_DUMP_PARENT_SIGNAL"))
        kill(getppid(), std::atoi(s));
    if (const char *s = std::getenv("ARGV_DUMP_SIGNAL"))
        std::raise(std::atoi(s));
    const char *s = std::getenv("ARGV_DUMP_STATUS");
    return s != nullptr ? std::atoi(s) : 0;
}
