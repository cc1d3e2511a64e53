// Where the program's own file lies.
#pragma once

#include <string>

// The directory of the program file, with a trailing "/", from argument 0
// when it names a directory, otherwise as the system reports the running
// program's file; "" only when neither tells.
std::string self_dir(const char *argv0);
