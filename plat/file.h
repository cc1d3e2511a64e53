// Files as the program uses them: the standard streams, read-only opens and
// an index that comes into being whole or not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

struct file_close {
    void operator()(std::FILE *f) const
    {
        std::fclose(f);
    }
};

// A stream that closes itself; reset() closes it at a chosen moment.
using file_ptr = std::unique_ptr<std::FILE, file_close>;

// Makes sure that standard input, output and error are open, on the null
// device where they were closed, so that no file the run opens later takes
// their place and receives what is meant for them. Called before anything
// is opened; ends the run with 255 when even that fails.
void std_open();

// Opens an existing file for reading in binary mode, without waiting for a
// writer. A directory, a missing or an unreadable file, and a file whose
// position cannot be set (a pipe, a FIFO, a socket, a terminal) give
// nullptr.
std::FILE *open_rd(const std::string &path);

// A stream open for reading over `bytes`, which must outlive it: the same
// bytes read again without the file. nullptr when none can be made.
std::FILE *open_mem(const std::string &bytes);

// A new empty temporary file of this run alone, open for reading and
// writing, removed when it is closed or the run ends. nullptr when none can
// be made.
std::FILE *open_scratch();

// Reads up to buf.size() bytes of the file open in `f` (one that open_rd
// gave, a temporary file) from position `off` on; gives the number read,
// fewer only at the end of the file or on an error. Where the stream stands
// afterwards is not to be relied on.
std::size_t read_at(std::FILE *f, std::int64_t off,
                    std::span<std::uint8_t> buf);

// The index while it is written: a new, empty file beside `path` (same
// directory, so that it can be renamed onto `path`), open for reading and
// writing. From here on the file is removed on every way out of the run
// (any failure, memory running out) until commit_tmp puts it in place.
// nullptr when the directory does not let it be created. One at a time.
std::FILE *open_tmp(const std::string &path);

// Flushes the file that open_tmp gave to the disk and renames it onto its
// path, replacing whatever stood there in one step; the stream stays open.
// False when any write, the flush or the rename failed: the file is then
// still there, and is removed when the run ends.
bool commit_tmp();
