// A recorder for the black-box tests: writes each of its arguments and a NUL
// to args.out in the current directory (with ARGV_DUMP_ENV set, its process
// id and its environment to env.out in the same way), then exits with the
// status that ARGV_DUMP_STATUS gives (0 without it), or is killed by the
// signal that ARGV_DUMP_SIGNAL gives. ARGV_DUMP_PARENT_SIGNAL names a signal to
// send to its parent first, as a key pressed on the terminal sends it to both.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

static bool dump(const char *path, char *const *words)
{
    std::FILE *f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    for (; *words != nullptr; ++words)
        std::fwrite(*words, 1, std::strlen(*words) + 1, f);
    return std::fclose(f) == 0;
}

int main(int /*argc*/, char **argv)
{
    if (!dump("args.out", argv))
        return 125;
    if (std::getenv("ARGV_DUMP_ENV") != nullptr) {
        std::string pid = std::to_string(getpid());
        std::vector<char *> words{pid.data()};
        for (char **e = environ; *e != nullptr; ++e)
            words.push_back(*e);
        words.push_back(nullptr);
        if (!dump("env.out", words.data()))
            return 125;
    }
    if (const char *s = std::getenv("ARGV_DUMP_PARENT_SIGNAL"))
        kill(getppid(), std::atoi(s));
    if (const char *s = std::getenv("ARGV_DUMP_SIGNAL"))
        std::raise(std::atoi(s));
    const char *s = std::getenv("ARGV_DUMP_STATUS");
    return s != nullptr ? std::atoi(s) : 0;
}
