// Files as the program uses them: the standard streams, read-only opens,
// scratch files and what tells a file's states apart.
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
// bytes read again without the file. nullptr, with errno telling why where
// the system says, when none can be made or the bytes cannot all be put in
// it (where it is a copy in a scratch file: Windows).
std::FILE *open_mem(const std::string &bytes);

// A scratch file (never a file replaced whole: that is plat/replace.h's): new,
// empty, of this run alone, open for reading and writing, removed when it is
// closed or the run ends. nullptr when none can be made.
std::FILE *open_scratch();

// The directory in which open_scratch makes its files, for a message.
std::string scratch_dir();

// Sets the position of the stream `f` (a file or one in memory) to byte
// `pos`, which may lie past what a long holds; false when it cannot.
bool seek_to(std::FILE *f, std::int64_t pos);

// Reads up to buf.size() bytes of the file open in `f` (one that open_rd
// gave, a temporary file) from position `off` on; gives the number read,
// fewer only at the end of the file or on an error. Where the stream stands
// afterwards is not to be relied on.
std::size_t read_at(std::FILE *f, std::int64_t off,
                    std::span<std::uint8_t> buf);

// What tells one state of a file from another: which file it is, its size,
// the time it was last written and the time it last changed in any way, its
// status included, to the nanosecond where the system keeps one.
// No copy and no setting of the times gives a file another's change time.
struct file_stamp {
    bool ok = false;        // the file could be asked
    std::uint64_t dev = 0;  // the device or volume that holds it
    std::uint64_t ino = 0;  // the file on that device
    std::int64_t size = 0;  // bytes
    std::int64_t sec = 0;   // last written: seconds since 1970
    std::int64_t nsec = 0;  // and nanoseconds within that second
    std::int64_t csec = 0;  // status changed (Windows: created): seconds
    std::int64_t cnsec = 0; // and nanoseconds within that second
};

// The stamp of the file open in `f`.
file_stamp stamp_of(std::FILE *f);

// The stamp of the file that `path` names now, links followed.
file_stamp stamp_at(const std::string &path);

// Both could be asked and are the same file, of the same size and times.
bool same_file(const file_stamp &a, const file_stamp &b);

// Both could be asked and `a` was last written before `b`.
bool older_than(const file_stamp &a, const file_stamp &b);
