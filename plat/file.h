// Files as the program uses them: read-only opens and an index that comes
// into being whole or not at all.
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

// Opens an existing file for reading in binary mode. A directory, a missing
// or an unreadable file gives nullptr.
std::FILE *open_rd(const std::string &path);

// Reads up to buf.size() bytes of `f` from position `off` on, whatever
// kind of stream it is (a file, one in memory); gives the number read,
// fewer only at the end of the file or on an error. The stream is left
// wherever the read ended.
std::size_t read_at(std::FILE *f, std::int64_t off,
                    std::span<std::uint8_t> buf);

// Creates a new, empty file beside `path` (same directory, so that it can be
// renamed onto `path`), open for reading and writing. Its name goes to
// `tmp`. Gives nullptr when the directory does not let it be created.
std::FILE *open_tmp(const std::string &path, std::string &tmp);

// Flushes `f` to the disk and renames `tmp` onto `path`, replacing whatever
// stood there in one step. False when any write, the flush or the rename
// failed; `tmp` is then still there for the caller to remove.
bool commit_tmp(std::FILE *f, const std::string &tmp, const std::string &path);
