// Holding off the signals that would end the run half-way.
#include "plat/signals.h"

#include <array>
#include <csignal>

// Every signal whose default action ends the process and that may come from
// outside at any moment. Left out: those that cannot be caught, and the
// faults that the run raises itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS), which, blocked, would end it anyway or hang it.
static sigset_t ending_signals()
{
    sigset_t s;
    sigemptyset(&s);
    for (const int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
          SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ})
        sigaddset(&s, sig);
#ifdef SIGPOLL
    sigaddset(&s, SIGPOLL);
#endif
#ifdef SIGIO
    sigaddset(&s, SIGIO);
#endif
#ifdef SIGSTKFLT
    sigaddset(&s, SIGSTKFLT);
#endif
#ifdef SIGPWR
    sigaddset(&s, SIGPWR);
#endif
#ifdef SIGLOST
    sigaddset(&s, SIGLOST);
#endif
#ifdef SIGRTMIN
    // The C library keeps those it uses itself out of any mask it is given.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&s, sig);
#endif
    return s;
}

// The signals that a failed write raises: while held, a write to a closed
// pipe or past the file-size limit fails, as any failed write does.
constexpr std::array<int, 2> write_sigs = {SIGPIPE, SIGXFSZ};

// The run's state before the hold, given back whole: the launched command
// inherits the mask and the ignored signals.
static std::array<struct sigaction, write_sigs.size()> write_old{};
static sigset_t mask_old;

void hold_signals()
{
    const sigset_t s = ending_signals();
    sigprocmask(SIG_BLOCK, &s, &mask_old);

    struct sigaction ign {};

    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (std::size_t i = 0; i < write_sigs.size(); ++i)
        sigaction(write_sigs[i], &ign, &write_old[i]);
}

void release_signals()
{
    // Given back before the mask: a signal sent meanwhile then takes effect
    // as it would have without the hold.
    for (std::size_t i = 0; i < write_sigs.size(); ++i)
        sigaction(write_sigs[i], &write_old[i], nullptr);
    sigprocmask(SIG_SETMASK, &mask_old, nullptr);
}
