// The index while it is written: it comes into being beside its path,
// whole, or not at all.
#pragma once

#include <cstdio>
#include <string>

#include "plat/file.h"

// A new, empty file beside `path` (same directory, so that it can be
// renamed onto `path`), open for reading and writing. From here on the file
// is removed on every way out of the run (any failure, memory running out)
// until put_idx_tmp is done with it. nullptr when the directory does not
// let it be created. One at a time.
std::FILE *open_idx_tmp(const std::string &path);

enum class idx_put {
    put,      // renamed onto its path
    kept_out, // the rules changed while they were read: the file is gone
              // from the directory, its stream still reads
    failed,   // a write, the flush or the rename failed
};

// Flushes the file that open_idx_tmp gave to the disk, then, if the rule
// file at `dat` is still the file `read` describes (the same file, its size
// and time unchanged), renames it onto its path, replacing whatever stood
// there in one step. After put and kept_out the stream is the caller's to
// close; after failed the file stays, and is removed when the run ends.
idx_put put_idx_tmp(const std::string &dat, const file_stamp &read);
