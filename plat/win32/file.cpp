// Files as the program uses them.
#include "plat/file.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "plat/win32/wide.h"

// Other runs may read, and put a new index in place of, a file we hold
// open: nothing we open stands in their way.
constexpr DWORD share_all =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A stream on a handle of our own; the handle is closed with it, or here
// when no stream comes of it.
static std::FILE *handle_stream(HANDLE h, int flags, const char *mode)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE *f = _fdopen(fd, mode);
    if (f == nullptr)
        _close(fd);
    return f;
}

static HANDLE stream_handle(std::FILE *f)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

std::FILE *open_rd(const std::string &path)
{
    // A directory cannot be opened this way at all. The handle is not
    // inherited by the launched command.
    HANDLE h =
        CreateFileW(utf16_of(path).c_str(), GENERIC_READ, share_all, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    return handle_stream(h, _O_RDONLY | _O_BINARY, "rb");
}

// Reads at `off` through the handle, which then stands where it stood, so
// that the stream never sees the read.
static std::size_t read_handle(HANDLE h, std::int64_t off,
                               std::span<std::uint8_t> buf)
{
    LARGE_INTEGER here{};
    if (SetFilePointerEx(h, LARGE_INTEGER{}, &here, FILE_CURRENT) == 0)
        return 0;
    std::size_t got = 0;
    while (got < buf.size()) {
        const auto at = static_cast<std::uint64_t>(off) + got;
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto want = static_cast<DWORD>(
            std::min<std::size_t>(buf.size() - got, 1 << 30));
        DWORD n = 0;
        if (ReadFile(h, buf.data() + got, want, &n, &ov) == 0 || n == 0)
            break;
        got += n;
    }
    SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    return got;
}

std::size_t read_at(std::FILE *f, std::int64_t off, std::span<std::uint8_t> buf)
{
    if (_fileno(f) < 0) {
        if (std::fseek(f, static_cast<long>(off), SEEK_SET) != 0)
            return 0;
        return std::fread(buf.data(), 1, buf.size(), f);
    }
    HANDLE h = stream_handle(f);
    // A pipe or a console has no positions: nothing stands at an offset.
    if (GetFileType(h) != FILE_TYPE_DISK)
        return 0;
    return read_handle(h, off, buf);
}

std::FILE *open_tmp(const std::string &path, std::string &tmp)
{
    // The process id keeps concurrent runs apart; the counter steps past a
    // file left by an earlier run that was ended with the same id.
    for (int n = 0; n < 100; ++n) {
        tmp = path + ".tmp." + std::to_string(GetCurrentProcessId()) + "." +
              std::to_string(n);
        // Shared for deletion, so that it can be renamed (and removed)
        // while it is open.
        HANDLE h =
            CreateFileW(utf16_of(tmp).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return handle_stream(h, _O_RDWR | _O_BINARY, "w+b");
        if (GetLastError() != ERROR_FILE_EXISTS)
            return nullptr;
    }
    return nullptr;
}

// An index that another run put in place while we built ours: a file that
// opens for reading (a directory does not).
static bool index_there(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool commit_tmp(std::FILE *f, const std::string &tmp, const std::string &path)
{
    if (std::fflush(f) != 0 || std::ferror(f) != 0)
        return false;
    // Without the flush a crash soon after the rename could leave an index
    // of the right name and no contents.
    if (FlushFileBuffers(stream_handle(f)) == 0)
        return false;
    const std::wstring wtmp = utf16_of(tmp);
    const std::wstring wpath = utf16_of(path);
    if (MoveFileExW(wtmp.c_str(), wpath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    // A concurrent first run got there first, and its index, open in that
    // run, cannot be replaced. Built from the same rules the same way, it
    // holds our bytes: ours goes (it stays readable while open).
    if (!index_there(wpath))
        return false;
    DeleteFileW(wtmp.c_str());
    return true;
}
