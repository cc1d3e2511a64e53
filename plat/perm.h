// Who may write a file besides its owner.
#pragma once

#include <string>

struct wr_perm {
    bool exists = false; // the path names something
    bool others = false; // a user other than the owner or root may write it
    unsigned mode = 0;   // the permission bits, for the message
};

// For a file: its group or everyone may write it. For a directory: the same,
// unless the sticky bit keeps each user to the files of their own.
wr_perm write_perm(const std::string &path);
