// Files as the program uses them.
#include "plat/file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    unlink(cur.tmp.c_str());
}

static int make_tmp(const std::string &path)
{
    // The pid keeps concurrent runs apart; the counter steps past a file
    // left by an earlier run that was killed with the same pid.
    for (int n = 0; n < 100; ++n) {
        cur.tmp =
            path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n);
        // Mode 0666 less the umask, as for any file the user creates.
        const int fd =
            open(cur.tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

std::FILE *open_tmp(const std::string &path)
{
    static const bool at_exit = std::atexit(tmp_drop) == 0;
    if (!at_exit)
        return nullptr;
    const int fd = make_tmp(path);
    if (fd < 0)
        return nullptr;
    cur.f = fdopen(fd, "w+b");
    if (cur.f == nullptr) {
        close(fd);
        unlink(cur.tmp.c_str());
        return nullptr;
    }
    cur.path = path;
    return cur.f;
}

bool commit_tmp()
{
    if (std::fflush(cur.f) != 0 || std::ferror(cur.f) != 0)
        return false;
    // Without the sync a crash soon after the rename could leave an index
    // of the right name and no contents.
    if (fsync(fileno(cur.f)) != 0)
        return false;
    if (std::rename(cur.tmp.c_str(), cur.path.c_str()) != 0)
        return false;
    cur.f = nullptr;
    return true;
}
