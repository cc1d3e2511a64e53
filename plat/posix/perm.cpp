// Who may write a file besides its owner.
#include "plat/perm.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "plat/path.h"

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
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", p.mode);
    p.how = std::string("mode ") + mode +
            (S_ISDIR(st.st_mode) ? ", no sticky bit" : "");
    return p;
}

// `path` with every link resolved; "" when it cannot be.
static std::string resolved(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf)
                                                  : std::string();
}

static void add_dir(std::vector<std::string> &ds, const std::string &d)
{
    if (d.empty())
        return;
    for (const auto &have : ds) {
        if (have == d)
            return;
    }
    ds.push_back(d);
}

// Each directory from `dir` up to the root, resolved, added to `ds`.
static void add_chain(std::vector<std::string> &ds, std::string dir)
{
    for (;;) {
        add_dir(ds, resolved(dir));
        if (dir == "/" || dir == ".")
            return;
        dir = dir_of(dir);
    }
}

std::vector<std::string> dirs_on_way(const std::string &path)
{
    std::vector<std::string> ds;
    std::string dir = dir_of(path);
    if (dir.front() != '/') {
        const std::string cwd = resolved(".");
        dir = cwd + (dir == "." ? "" : "/" + dir);
    }
    add_chain(ds, dir);
    // The file itself may be a link into another directory.
    const std::string real = resolved(path);
    if (!real.empty())
        add_chain(ds, dir_of(real));
    return ds;
}

bool can_put(const std::string &path)
{
    struct stat st {};

    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    return access(dir_of(path).c_str(), W_OK | X_OK) == 0;
}
