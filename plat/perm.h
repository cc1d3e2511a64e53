// Who may write a file besides its owner.
#pragma once

#include <string>
#include <vector>

struct wr_perm {
    bool exists = false; // the path names something
    bool others = false; // a user other than the owner or root may write it
    unsigned mode = 0;   // the permission bits (POSIX)
    std::string how;     // what lets others write it, for a message:
                         // "mode 777, no sticky bit"
};

// For a file: its group or everyone may write it. For a directory: the same,
// unless the sticky bit keeps each user to the files of their own.
wr_perm write_perm(const std::string &path);

// The directories in which whoever may write can put another file in the
// place of `path`: first the one that holds `path`, then every other one on
// the way to it from the root, and every one that holds a name met as the
// system walks to `path` through its symbolic links (each hop of a chain,
// each link to a directory, each link inside a directory a link leads
// to); each once, with its links resolved. Where the system has no such
// links, only the first.
std::vector<std::string> dirs_on_way(const std::string &path);

// Whether a new file could be put at `path` by renaming one onto it: no
// directory stands there, and the directory that would hold it may be
// written by this user.
bool can_put(const std::string &path);
