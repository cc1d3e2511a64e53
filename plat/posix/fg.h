// A program run in the foreground and waited for (inside the POSIX half of
// the platform layer only): korvo's commands and korvo-open's programs for
// a terminal.
#pragma once

#include <array>
#include <csignal>

#include <sys/types.h>

// What this process changes while the program runs, to be put back after.
struct fg_hold {
    std::array<struct sigaction, 2> kbd{}; // SIGINT and SIGQUIT as they were

    struct sigaction chld {}; // SIGCHLD as it was

    sigset_t deflt{}; // the keyboard's signals the program gets back at
                      // their defaults: those not ignored when we began
};

// Before the program starts: the keyboard's signals, which reach the whole
// foreground group, are the program's own to act on, so this process
// ignores them and stays to pass on its status; the ends of children are
// seen even when the run was started with them ignored.
void fg_start(fg_hold &h);

// In the program's own process, between fork and exec (async-signal-safe):
// the keyboard's signals back at their defaults, as `h.deflt` names them.
void fg_child(const fg_hold &h);

// Waits for `pid` through EINTR and puts back what fg_start changed. Gives
// its exit status, 128 + the signal's number when a signal ended it, or 255
// when it cannot be waited for (a pid of 0 or less: it never started).
int fg_wait(const fg_hold &h, pid_t pid);
