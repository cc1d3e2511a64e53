// The search for a command's program (inside the Windows half of the
// platform layer only): shared by the launch and by the question whether
// a launch would find it.
#pragma once

#include <string>

// The full path of the program that a launch of `name` runs, "" when there
// is none or it would be refused (a batch file, a named stream).
std::wstring prog_path(const std::string &name);

// The full path of the file that a launch of `name` finds, "" when there is
// none; whether the launch would start it is prog_path's to say.
std::wstring prog_file(const std::string &name);
