// Where the program's data files lie.
#pragma once

#include <string>

// The directory that holds the rule file fileid.dat, with a trailing "/":
// the first of (a) the directory of argument 0 when it names one, or else
// the first absolute directory along PATH whose entry of that name is the
// running program file itself (directly or through symbolic links), and
// (b) the directory of the program file with every symbolic link resolved.
// The current directory is never used. "" when neither holds fileid.dat.
std::string data_dir(const char *argv0);

// The directory that holds the rule file of the program `name` as a run by
// that name finds it: the first absolute directory along PATH whose entry
// `name` is a program file, when it holds fileid.dat, or else the directory
// of that entry with every link resolved, when that does. "" when no such
// program stands along PATH or neither directory holds fileid.dat.
std::string prog_data_dir(const std::string &name);

// The directory part of `path`: everything before its last separator, the
// root itself when that is all there is, "." for a bare name.
std::string dir_of(const std::string &path);

// `dir` as the start of the names of the files in it: with the system's
// separator put at its end where it has none ("" stays "", the current
// directory).
std::string dir_prefix(std::string dir);

// The directory of the running program's file, every link resolved, with
// its separator at the end; "" when the system does not say.
std::string self_dir();
