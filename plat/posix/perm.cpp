// Who may write a file besides its owner.
#include "plat/perm.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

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

// The entry at `p`, when it is a symbolic link: what it holds.
static bool link_text(const std::string &p, std::string &text)
{
    struct stat st {};

    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < buf.size()) {
            text.assign(buf.data(), static_cast<std::size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

// Puts the names of `path` (from its start) before the names still to go.
static void push_names(std::vector<std::string> &todo, std::string_view path)
{
    std::vector<std::string> names;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view n = path.substr(0, slash);
        if (!n.empty() && n != ".")
            names.emplace_back(n);
        path = slash == std::string_view::npos ? std::string_view()
                                               : path.substr(slash + 1);
    }
    todo.insert(todo.end(), names.rbegin(), names.rend());
}

// Walks `path` name by name as the system does, through every link on the
// way (a link in the middle of a chain, a link to a directory, a link in a
// directory that a link leads to), and adds the directory that holds each
// name met: whoever may write one of them can change where the walk goes.
static void walk_way(std::vector<std::string> &ds, const std::string &path)
{
    std::string cur = path.starts_with('/') ? "" : resolved(".");
    std::vector<std::string> todo; // names still to go, the next one last
    push_names(todo, path);
    // The system's own limit on links in one walk.
    for (int links = 0; !todo.empty() && links <= 40;) {
        const std::string name = todo.back();
        todo.pop_back();
        if (name == "..") {
            cur = dir_of(cur.empty() ? "/" : cur);
            if (cur == "/")
                cur.clear();
            continue;
        }
        add_dir(ds, cur.empty() ? "/" : cur);
        std::string next = cur;
        next += '/';
        next += name;
        std::string text;
        if (!link_text(next, text)) {
            cur = next;
            continue;
        }
        ++links;
        if (text.starts_with('/'))
            cur.clear();
        push_names(todo, text);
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
    walk_way(ds, path);
    return ds;
}

bool can_put(const std::string &path)
{
    struct stat st {};

    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    return access(dir_of(path).c_str(), W_OK | X_OK) == 0;
}
