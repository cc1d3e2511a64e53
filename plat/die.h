// Fatal messages: every failure of the program ends the run through here.
#pragma once

// Prints the formatted message on standard error and ends the run with
// status 255. Never returns.
[[noreturn]] void die(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));
