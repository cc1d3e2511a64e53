// What the import of the desktop's shared data asks of the system: where
// that data lies, and a rule file replaced with its permissions kept.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The directories of the desktop's shared data, the one that takes
// precedence first, each with a trailing "/": XDG_DATA_HOME (by default
// ~/.local/share), then those of XDG_DATA_DIRS (by default /usr/local/share
// and /usr/share). Empty on a system that has no such data.
std::vector<std::string> share_dirs();

// Gives the file open in `to` the permission bits of the file at `from`, so
// that a new version put in its place keeps them. False when `from` cannot
// be looked at or the bits cannot be set.
bool same_mode(const std::string &from, std::FILE *to);
