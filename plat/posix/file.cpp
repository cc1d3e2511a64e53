// Files as the program uses them.
#include "plat/file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/sys_file.h"

void std_open()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one that was closed.
        if (open("/dev/null", O_RDWR) != fd)
            std::exit(255);
    }
}

// Whether the file open at `fd` can be read at any offset. Regular files
// (those of /proc and /sys too, which report a size of 0) and block devices
// can, and O_NONBLOCK means nothing to their reads; a character device can
// only when it can be positioned, and it then reads blocking as usual. A
// pipe, a FIFO, a socket, a terminal and a directory cannot.
static bool readable_at(int fd, const struct stat &st)
{
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return true;
    return S_ISCHR(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0 &&
           fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
}

std::FILE *open_rd(const std::string &path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat st {};

    if (fstat(fd, &st) != 0 || !readable_at(fd, st)) {
        close(fd);
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "rb");
    if (f == nullptr)
        close(fd);
    return f;
}

std::FILE *open_mem(const std::string &bytes)
{
    // A stream in memory cannot be of size 0: an empty file stands in.
    if (bytes.empty())
        return open_scratch();
    // Opened for reading only: the buffer is never written.
    return fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
}

std::FILE *open_scratch()
{
    return std::tmpfile();
}

std::string scratch_dir()
{
    // Where the C library's tmpfile makes its files.
    return P_tmpdir;
}

bool seek_to(std::FILE *f, std::int64_t pos)
{
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0;
}

std::size_t read_at(std::FILE *f, std::int64_t off, std::span<std::uint8_t> buf)
{
    // One system call for each read, and none to move the stream.
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n =
            pread(fileno(f), buf.data() + got, buf.size() - got,
                  static_cast<off_t>(off) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

static file_stamp stamp(int got, const struct stat &st)
{
    file_stamp s;
    if (got != 0)
        return s;
    s.ok = true;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    s.csec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    s.cnsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return s;
}

file_stamp stamp_of(std::FILE *f)
{
    struct stat st {};

    const int got = fstat(fileno(f), &st);
    return stamp(got, st);
}

file_stamp stamp_at(const std::string &path)
{
    struct stat st {};

    const int got = stat(path.c_str(), &st);
    return stamp(got, st);
}

std::FILE *file_new(const std::string &path, bool &taken)
{
    // Mode 0666 less the umask, as for any file the user creates.
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return nullptr;
    std::FILE *f = fdopen(fd, "w+b");
    if (f == nullptr) {
        close(fd);
        unlink(path.c_str());
    }
    return f;
}

void file_remove(const std::string &path)
{
    unlink(path.c_str());
}

bool file_sync(std::FILE *f)
{
    return fsync(fileno(f)) == 0;
}

bool file_replace(const std::string &from, const std::string &to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

unsigned long proc_id()
{
    return static_cast<unsigned long>(getpid());
}
