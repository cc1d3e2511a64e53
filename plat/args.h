// The program's command line as the rest of the program reads it.
#pragma once

// The arguments as UTF-8 text, split as the system's C runtime splits the
// command line; `argc` is set to their number. Where the system hands the
// program its arguments as bytes already, that is `argv` itself. The
// vector lasts until the run ends.
char **args_utf8(int &argc, char **argv);
