// Files as the program uses them.
#include "plat/file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE *open_rd(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat st {};

    // Opening a directory succeeds here, but it holds no bytes to read.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "rb");
    if (f == nullptr)
        close(fd);
    return f;
}

std::size_t read_at(std::FILE *f, std::int64_t off, std::span<std::uint8_t> buf)
{
    if (fseeko(f, static_cast<off_t>(off), SEEK_SET) != 0)
        return 0;
    return std::fread(buf.data(), 1, buf.size(), f);
}

std::FILE *open_tmp(const std::string &path, std::string &tmp)
{
    // The pid keeps concurrent runs apart; the counter steps past a file
    // left by an earlier run that was killed with the same pid.
    for (int n = 0; n < 100; ++n) {
        tmp =
            path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n);
        // Mode 0666 less the umask, as for any file the user creates.
        const int fd =
            open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE *f = fdopen(fd, "w+b");
            if (f != nullptr)
                return f;
            close(fd);
            unlink(tmp.c_str());
            return nullptr;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

bool commit_tmp(std::FILE *f, const std::string &tmp, const std::string &path)
{
    if (std::fflush(f) != 0 || std::ferror(f) != 0)
        return false;
    // Without the sync a crash soon after the rename could leave an index
    // of the right name and no contents.
    if (fsync(fileno(f)) != 0)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}
