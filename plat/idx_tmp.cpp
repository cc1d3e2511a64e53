// The index while it is written: its name, its removal on the way out and
// the order in which it is put in place, the same on every system.
#include "plat/idx_tmp.h"

#include <cstdlib>

#include "plat/sys_file.h"

// The index being written: everything about it is kept here, so that its
// removal on the way out cannot be missed by any path.
struct tmp_idx {
    std::FILE *f = nullptr; // open until put in place, else nullptr
    std::string tmp;        // its name while it is written
    std::string path;       // the name it gets
};

static tmp_idx cur;

// Run by exit(), whatever ended the run: die(), the handler of a failed
// allocation, a return from main.
static void tmp_drop()
{
    if (cur.f == nullptr)
        return;
    std::fclose(cur.f);
    cur.f = nullptr;
    file_remove(cur.tmp);
}

std::FILE *open_idx_tmp(const std::string &path)
{
    static const bool at_exit = std::atexit(tmp_drop) == 0;
    if (!at_exit)
        return nullptr;
    // The process number keeps concurrent runs apart; the counter steps
    // past a file left by an earlier run that was killed with the same one.
    for (int n = 0; n < 100; ++n) {
        cur.tmp = path + ".tmp." + std::to_string(proc_id()) + "." +
                  std::to_string(n);
        bool taken = false;
        cur.f = file_new(cur.tmp, taken);
        if (cur.f != nullptr) {
            cur.path = path;
            return cur.f;
        }
        if (!taken)
            return nullptr;
    }
    return nullptr;
}

idx_put put_idx_tmp(const std::string &dat, const file_stamp &read)
{
    if (std::fflush(cur.f) != 0 || std::ferror(cur.f) != 0)
        return idx_put::failed;
    // Without the sync a crash soon after the rename could leave an index
    // of the right name and no contents.
    if (!file_sync(cur.f))
        return idx_put::failed;
    // An index put in place for rules that are no longer there would be
    // taken for theirs by the runs that follow: it serves this run alone.
    if (!same_file(stamp_at(dat), read)) {
        file_remove(cur.tmp);
        cur.f = nullptr;
        return idx_put::kept_out;
    }
    if (!file_replace(cur.tmp, cur.path))
        return idx_put::failed;
    cur.f = nullptr;
    return idx_put::put;
}
