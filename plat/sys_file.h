// The system calls behind a file replaced whole (inside the platform layer
// only): each half of the layer gives them, plat/replace.cpp uses them.
#pragma once

#include <cstdio>
#include <string>

// Creates `path` anew, failing when it exists, open for reading and writing
// in binary mode, closed to launched commands. nullptr on failure; `taken`
// then says whether the name was already in use.
std::FILE *file_new(const std::string &path, bool &taken);

// Removes the file at `path`; a stream still open on it reads on.
void file_remove(const std::string &path);

// Writes what the system holds of the file open in `f` to the disk.
bool file_sync(std::FILE *f);

// Renames `from` onto `to`, replacing whatever stood there in one step.
// Where the system cannot replace the file at `to` (Windows: read-only, or
// open without its removal shared), true only when that file holds the
// very bytes of `from`, which then goes.
bool file_replace(const std::string &from, const std::string &to);

// The number of this process, unique among the running ones.
unsigned long proc_id();
