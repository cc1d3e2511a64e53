// Where a command would be found.
#pragma once

#include <string>
#include <string_view>

// The file that a launch of `name` (run_wait's) starts: a name holding "/"
// as it stands, any other in the directories of PATH (an empty entry is
// the current directory), as an executable file that is not a directory;
// "" when none would be started.
std::string prog_at(const std::string &name);

// Whether run_wait would find the program `name`.
inline bool prog_found(const std::string &name)
{
    return !prog_at(name).empty();
}

// Whether the program name `name` has a directory part, so that a launch
// runs it there and looks along no PATH: a "/" in it (on Windows also a
// "\\" or a drive).
bool has_dir(std::string_view name);

// Whether `name` gives its place from a root, so that it names the same
// file whatever the current directory.
bool from_root(std::string_view name);

// Whether a launch would find a file for `name` but refuse to start it
// (on Windows: a batch file, a file's named stream).
bool prog_refused(const std::string &name);
