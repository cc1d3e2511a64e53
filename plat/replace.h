// A file replaced whole: its new contents come into being beside it and
// take its place in one step, only while a file that was read is still as
// it was read; else nothing is put in place. The index and the rule file
// are both written so.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "plat/file.h"

// A file that must still be as it was read: where it is, and its stamp
// then.
struct read_as {
    std::string path;
    file_stamp stamp;
};

enum class replaced {
    put,      // in place
    kept_out, // the file read changed meanwhile: nothing was put in place
    not_made, // no new file beside the path (the directory may not be
              // written), or `write` gave false
    failed,   // a write, the flush or the rename failed
};

struct replace_res {
    replaced st = replaced::failed;
    // After put and kept_out: the new contents, open for reading at their
    // start, the caller's to close (kept out, they are gone from the
    // directory but still read); else nullptr.
    std::FILE *f = nullptr;
};

// Replaces the file at `path` whole with what `write` writes to the stream
// it is handed, in this order: holds the signals that would end the run
// (plat/signals.h), opens a new file beside `path`, runs `write`, flushes
// the file to the disk, renames it onto `path` if the file `was` is still
// as it was read, and releases the signals. From its creation on the new
// file is removed on every way out of the run that leaves it out of place:
// a failure here, a die() in `write`, memory running out. After not_made
// and failed the signals stay held, for the caller ends the run with its
// own message. One at a time.
replace_res replace_with(const std::string &path, const read_as &was,
                         const std::function<bool(std::FILE *)> &write);
