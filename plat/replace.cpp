// A file replaced whole: its name while it is written, its removal on the
// way out and the order in which it is put in place, the same on every
// system.
#include "plat/replace.h"

#include <cstdlib>

#include "plat/signals.h"
#include "plat/sys_file.h"

// The file being written: everything about it is kept here, so that its
// removal on the way out cannot be missed by any path.
struct new_file {
    std::FILE *f = nullptr; // open until put in place, else nullptr
    std::string tmp;        // its name while it is written
};

static new_file cur;

// Run by exit(), whatever ended the run: die(), the handler of a failed
// allocation, a return from main.
static void drop_new()
{
    if (cur.f == nullptr)
        return;
    std::fclose(cur.f);
    cur.f = nullptr;
    file_remove(cur.tmp);
}

// A new, empty file beside `path` (same directory, so that it can be
// renamed onto `path`), open for reading and writing; nullptr when the
// directory does not let it be created.
static std::FILE *open_beside(const std::string &path)
{
    static const bool at_exit = std::atexit(drop_new) == 0;
    if (!at_exit)
        return nullptr;
    // The process number keeps concurrent runs apart; the counter steps
    // past a file left by an earlier run that was killed with the same one.
    for (int n = 0; n < 100; ++n) {
        cur.tmp = path + ".tmp." + std::to_string(proc_id()) + "." +
                  std::to_string(n);
        bool taken = false;
        cur.f = file_new(cur.tmp, taken);
        if (cur.f != nullptr || !taken)
            return cur.f;
    }
    return nullptr;
}

// Flushes the new file to the disk and renames it onto `path` if `was` is
// still as it was read.
static replaced put_in_place(const std::string &path, const read_as &was)
{
    if (std::fflush(cur.f) != 0 || std::ferror(cur.f) != 0)
        return replaced::failed;
    // Without the sync a crash soon after the rename could leave a file of
    // the right name and no contents.
    if (!file_sync(cur.f))
        return replaced::failed;
    // Contents made from a file that is no longer as it was read would be
    // taken for its own by the runs that follow (an index for rules that
    // are no longer there): they serve this run alone.
    if (!same_file(stamp_at(was.path), was.stamp)) {
        file_remove(cur.tmp);
        return replaced::kept_out;
    }
    if (!file_replace(cur.tmp, path))
        return replaced::failed;
    return replaced::put;
}

replace_res replace_with(const std::string &path, const read_as &was,
                         const std::function<bool(std::FILE *)> &write)
{
    // From the new file's creation to its rename nothing may end the run
    // but our own failures, and the new file goes with those.
    hold_signals();
    replace_res res;
    const bool made = open_beside(path) != nullptr && write(cur.f);
    res.st = made ? put_in_place(path, was) : replaced::not_made;
    if (res.st != replaced::put && res.st != replaced::kept_out) {
        // Still held: a signal that waited (the file-size limit's, met by
        // a write) would end the run before the caller's message.
        drop_new();
        return res;
    }
    res.f = cur.f;
    std::rewind(res.f);
    cur.f = nullptr;
    release_signals();
    return res;
}
