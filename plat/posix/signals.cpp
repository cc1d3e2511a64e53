// Holding off the signals that would end the run half-way.
#include "plat/signals.h"

#include <csignal>
#include <initializer_list>

static sigset_t ending_signals()
{
    sigset_t s;
    sigemptyset(&s);
    for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        sigaddset(&s, sig);
    return s;
}

// SIGXFSZ as it was before the hold: ignored signals pass on to the
// commands the run starts, so it is given back.
static struct sigaction fsz_old {};

void hold_signals()
{
    const sigset_t s = ending_signals();
    sigprocmask(SIG_BLOCK, &s, nullptr);

    struct sigaction ign {};

    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGXFSZ, &ign, &fsz_old);
}

void release_signals()
{
    sigaction(SIGXFSZ, &fsz_old, nullptr);
    const sigset_t s = ending_signals();
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
}
