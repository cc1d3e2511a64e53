// Who may write a file besides its owner.
#include "plat/perm.h"

#include <sys/stat.h>

wr_perm write_perm(const std::string &path)
{
    struct stat st {};

    wr_perm p;
    if (stat(path.c_str(), &st) != 0)
        return p;
    p.exists = true;
    p.mode = static_cast<unsigned>(st.st_mode) & 07777U;
    const bool wr = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    p.others = S_ISDIR(st.st_mode) ? wr && (st.st_mode & S_ISVTX) == 0 : wr;
    return p;
}
