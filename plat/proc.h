// Running a command and waiting for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs words[0] with `words` as its argument vector, found the way the
// system finds commands (along PATH when the name holds no "/"), with no
// shell, the environment and the standard streams inherited, and waits for
// it (also when the run was started with the ends of children ignored).
// Gives its exit status, 128 + the signal's number when a signal ended it,
// or 255 when it could not be started (no words, not found, not executable,
// too long).
int run_wait(const std::vector<std::string> &words);

// Whether the system takes `words` as the argument vector of a new program
// at all: no word, nor all of them together with this run's environment,
// longer than it accepts. A vector it refuses is never started.
bool argv_fits(const std::vector<std::string> &words);

// What a program run to answer a question gave back.
struct run_out {
    int status = -1; // its exit status; -1 when it could not be started
    std::string out; // its standard output
    std::string err; // its standard error
};

// Runs words[0] as run_wait does, with no shell, its standard input the
// null device and its standard output and error kept, and waits for it.
run_out run_capture(const std::vector<std::string> &words);

// A character of a command line that a launched program may get changed
// into another: on Windows, the system hands a program that reads its
// command line in the ANSI code page the line converted, with the nearest
// character in the place of one the code page lacks.
struct arg_turn {
    std::uint32_t ch = 0; // the character (a Unicode code); 0: none
    char as = 0;          // what it becomes: a quote, a backslash, a blank
    unsigned cp = 0;      // the code page
};

// The first character of `words`, as run_wait would launch them, that
// becomes one that splits or quotes the words, so that such a program
// would get other arguments than `words`. run_wait never starts such a
// command. None on a system that passes arguments as they are.
arg_turn argv_turn(const std::vector<std::string> &words);

// The command line that the system hands the program for `words`, as
// run_wait makes it (UTF-8), where the system passes a line and each
// program splits it again (Windows); "" where the words themselves are
// passed.
std::string argv_line(const std::vector<std::string> &words);
