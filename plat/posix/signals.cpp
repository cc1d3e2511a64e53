// Holding off the signals that would end the run half-way.
#include "plat/signals.h"

#include <csignal>
#include <initializer_list>

static sigset_t ending_sigs()
{
    sigset_t s;
    sigemptyset(&s);
    for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        sigaddset(&s, sig);
    return s;
}

void sig_hold()
{
    const sigset_t s = ending_sigs();
    sigprocmask(SIG_BLOCK, &s, nullptr);
}

void sig_release()
{
    const sigset_t s = ending_sigs();
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
}
