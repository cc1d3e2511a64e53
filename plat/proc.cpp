// Running a command and waiting for it.
#include "plat/proc.h"

#include <cerrno>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

int run_wait(const std::vector<std::string> &words)
{
    if (words.empty() || words.front().empty())
        return 255;
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    // The exec interface takes char *, though it writes nothing.
    for (const auto &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) !=
        0)
        return 255;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return 255;
    }
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return WEXITSTATUS(st);
}
