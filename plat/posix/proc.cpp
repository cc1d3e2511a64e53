// Running a command and waiting for it.
#include "plat/proc.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/posix/fg.h"
#include "plat/posix/search.h"

constexpr std::array<int, 2> kbd_sigs = {SIGINT, SIGQUIT};
static_assert(kbd_sigs.size() == std::tuple_size_v<decltype(fg_hold::kbd)>);

void fg_start(fg_hold &h)
{
    struct sigaction ign {};

    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigemptyset(&h.deflt);
    for (std::size_t i = 0; i < kbd_sigs.size(); ++i) {
        sigaction(kbd_sigs[i], &ign, &h.kbd[i]);
        // The program gets them back as they were when we were started.
        if (h.kbd[i].sa_handler != SIG_IGN)
            sigaddset(&h.deflt, kbd_sigs[i]);
    }

    struct sigaction chld {};

    chld.sa_handler = SIG_DFL;
    sigemptyset(&chld.sa_mask);
    sigaction(SIGCHLD, &chld, &h.chld);
}

void fg_child(const fg_hold &h)
{
    struct sigaction dfl {};

    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (const int sig : kbd_sigs) {
        if (sigismember(&h.deflt, sig) == 1)
            sigaction(sig, &dfl, nullptr);
    }
}

int fg_wait(const fg_hold &h, pid_t pid)
{
    int st = 0;
    bool ended = pid > 0;
    while (ended && waitpid(pid, &st, 0) < 0)
        ended = errno == EINTR;
    sigaction(SIGCHLD, &h.chld, nullptr);
    for (std::size_t i = 0; i < kbd_sigs.size(); ++i)
        sigaction(kbd_sigs[i], &h.kbd[i], nullptr);
    if (!ended)
        return 255;
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return WEXITSTATUS(st);
}

static int spawn_wait(char *const *argv)
{
    fg_hold h;
    fg_start(h);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigdefault(&attr, &h.deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int res = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return fg_wait(h, res == 0 ? pid : 0);
}

// The words as the exec interface takes them, a null pointer last.
static std::vector<char *> c_argv(const std::vector<std::string> &words)
{
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    // The exec interface takes char *, though it writes nothing.
    for (const auto &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int run_wait(const std::vector<std::string> &words)
{
    if (words.empty() || words.front().empty())
        return 255;
    return spawn_wait(c_argv(words).data());
}

// What the system counts for the pointer to each word and each string of
// the environment: a pointer of its own width, which is 8 bytes on a 64-bit
// system also when this program is a 32-bit one; the larger is counted.
constexpr std::size_t ptr_len = sizeof(char *) < 8 ? 8 : sizeof(char *);

// The room for a new program's words: the system's limit less what this
// run's environment takes of it, its strings and a pointer to each.
static std::size_t argv_room()
{
    const long max = sysconf(_SC_ARG_MAX);
    if (max <= 0)
        return SIZE_MAX;
    std::size_t env = 0;
    for (char **e = environ; *e != nullptr; ++e)
        env += std::strlen(*e) + 1 + ptr_len;
    const auto m = static_cast<std::size_t>(max);
    return env < m ? m - env : 0;
}

bool argv_fits(const std::vector<std::string> &words)
{
#ifdef __linux__
    // Linux takes no single word of more than 32 pages, its NUL included.
    static const std::size_t word_max =
        32 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
    constexpr std::size_t word_max = SIZE_MAX;
#endif
    // Asked once: the environment stays as it is for the whole run.
    static const std::size_t room = argv_room();
    // The system copies the path that it starts the program at too, and
    // counts it with the words.
    std::size_t total = words.empty() ? 0 : prog_path(words.front()).size() + 1;
    for (const auto &w : words) {
        if (w.size() + 1 > word_max)
            return false;
        total += w.size() + 1 + ptr_len;
    }
    return total <= room;
}

// Reads what the two pipes deliver until both are closed.
static void drain(std::array<int, 2> fds, std::string &out, std::string &err)
{
    std::array<pollfd, 2> p{};
    p[0] = {.fd = fds[0], .events = POLLIN, .revents = 0};
    p[1] = {.fd = fds[1], .events = POLLIN, .revents = 0};
    char buf[4096];
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        if (poll(p.data(), p.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            const ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(p[i].fd);
                p[i].fd = -1;
            }
        }
    }
}

run_out run_capture(const std::vector<std::string> &words)
{
    run_out res;
    if (words.empty() || words.front().empty())
        return res;
    std::vector<char *> argv = c_argv(words);
    std::array<int, 2> o{-1, -1};
    std::array<int, 2> e{-1, -1};
    if (pipe2(o.data(), O_CLOEXEC) != 0)
        return res;
    if (pipe2(e.data(), O_CLOEXEC) != 0) {
        close(o[0]);
        close(o[1]);
        return res;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(o[1]);
    close(e[1]);
    drain({o[0], e[0]}, res.out, res.err);
    if (rc != 0)
        return res;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return res;
    }
    if (WIFEXITED(st)) {
        res.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        res.status = 128 + WTERMSIG(st);
    }
    return res;
}

arg_turn argv_turn(const std::vector<std::string> & /*words*/)
{
    // Each word reaches the program as the bytes it is.
    return {};
}

std::string argv_line(const std::vector<std::string> & /*words*/)
{
    return {};
}
