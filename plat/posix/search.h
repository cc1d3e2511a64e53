// The search for a command's program (inside the POSIX half of the
// platform layer only): shared by the question whether a launch would find
// it and by the question whether its words fit.
#pragma once

#include <string>

// The path at which a launch of `name` starts it: the name as it stands
// when it holds "/", else the first directory of PATH (an empty entry is
// the current directory) that holds an executable file of that name that
// is not a directory; "" when there is none.
std::string prog_path(const std::string &name);
