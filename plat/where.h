// Where a command would be found.
#pragma once

#include <string>

// Whether run_wait would find the program `name`: a name holding "/" as it
// stands, any other in the directories of PATH (an empty entry is the
// current directory), as an executable file that is not a directory.
bool prog_found(const std::string &name);
