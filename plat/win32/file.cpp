// Files as the program uses them.
#include "plat/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "plat/sys_file.h"
#include "plat/win32/wide.h"

// Other runs may read, and put a new index in place of, a file we hold
// open: nothing we open stands in their way.
constexpr DWORD share_all =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor on a handle of our own; the handle is closed with it, or
// here when no descriptor comes of it.
static int handle_fd(HANDLE h, int flags)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

// A stream on a handle of our own, closed as handle_fd says.
static std::FILE *handle_stream(HANDLE h, int flags, const char *mode)
{
    const int fd = handle_fd(h, flags);
    if (fd < 0)
        return nullptr;
    std::FILE *f = _fdopen(fd, mode);
    if (f == nullptr)
        _close(fd);
    return f;
}

static HANDLE stream_handle(std::FILE *f)
{
    // The runtime hands its handles over as integers.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

void std_open()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // -2: the run was started without this stream at all.
        const intptr_t h = _get_osfhandle(fd);
        if (h != -1 && h != -2)
            continue;
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (nul == INVALID_HANDLE_VALUE)
            std::exit(255);
        const int got = handle_fd(nul, 0);
        if (got < 0)
            std::exit(255);
        if (got != fd) {
            const int res = _dup2(got, fd);
            _close(got);
            if (res != 0)
                std::exit(255);
        }
    }
}

// The C runtime has no stream over memory: a temporary file holds a copy.
std::FILE *open_mem(const std::string &bytes)
{
    std::FILE *f = open_scratch();
    if (f == nullptr)
        return nullptr;
    // The copy must be whole (a full temporary directory fails the write
    // or the flush): a stream cut short would read as other bytes.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fflush(f) != 0) {
        const int err = errno;
        std::fclose(f);
        errno = err;
        return nullptr;
    }
    std::rewind(f);
    return f;
}

// The user's temporary directory, with a "\\" at its end; "" when the
// system names none.
static std::wstring temp_dir()
{
    const DWORD need = GetTempPathW(0, nullptr);
    std::wstring dir(need, L'\0');
    const DWORD got = GetTempPathW(need, dir.data());
    if (got == 0 || got >= need)
        return {};
    dir.resize(got);
    return dir;
}

std::string scratch_dir()
{
    return utf8_of(temp_dir());
}

// Not the C runtime's tmpfile: the system's makes its file in the root of
// the current drive, where a user may not write, and Wine's under a name
// that another process may be given at the same moment.
std::FILE *open_scratch()
{
    const std::wstring dir = temp_dir();
    if (dir.empty())
        return nullptr;
    // The process id keeps concurrent runs apart, the counter the files of
    // one run; a name that is taken is passed over.
    static unsigned count = 0;
    for (int n = 0; n < 100; ++n) {
        const std::wstring name = dir + L"korvo-" +
                                  std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(count++) + L".tmp";
        HANDLE h = CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
            nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return handle_stream(h, _O_RDWR | _O_BINARY, "w+b");
        // A name of a file being removed is refused as denied.
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ACCESS_DENIED)
            return nullptr;
    }
    return nullptr;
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
    // A pipe, a console or a device has no positions to read at.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return nullptr;
    }
    return handle_stream(h, _O_RDONLY | _O_BINARY, "rb");
}

bool seek_to(std::FILE *f, std::int64_t pos)
{
    return _fseeki64(f, pos, SEEK_SET) == 0;
}

std::size_t read_at(std::FILE *f, std::int64_t off, std::span<std::uint8_t> buf)
{
    if (_fseeki64(f, off, SEEK_SET) != 0)
        return 0;
    return std::fread(buf.data(), 1, buf.size(), f);
}

// A time as the system keeps it (100 ns from 1601) in seconds and
// nanoseconds since 1970. Wraps for times before 1970; only equality and
// the order of two stamps count.
static void unix_time(std::uint64_t ticks, std::int64_t &sec,
                      std::int64_t &nsec)
{
    constexpr std::uint64_t ticks_1970 = 116444736000000000;
    constexpr std::uint64_t ticks_sec = 10000000;
    const std::uint64_t t = ticks - ticks_1970;
    sec = static_cast<std::int64_t>(t / ticks_sec);
    nsec = static_cast<std::int64_t>(t % ticks_sec * 100);
}

static std::uint64_t wide(DWORD hi, DWORD lo)
{
    return std::uint64_t{hi} << 32 | lo;
}

// A file's identity, size and times, as the system keeps them.
static file_stamp stamp(HANDLE h)
{
    file_stamp s;
    BY_HANDLE_FILE_INFORMATION fi{};
    if (GetFileInformationByHandle(h, &fi) == 0)
        return s;
    s.ok = true;
    s.dev = fi.dwVolumeSerialNumber;
    s.ino = wide(fi.nFileIndexHigh, fi.nFileIndexLow);
    s.size = static_cast<std::int64_t>(wide(fi.nFileSizeHigh, fi.nFileSizeLow));
    unix_time(wide(fi.ftLastWriteTime.dwHighDateTime,
                   fi.ftLastWriteTime.dwLowDateTime),
              s.sec, s.nsec);
    // The time of the last change of any kind, as a change time elsewhere;
    // where the file system keeps none, the creation time, which a copy
    // gets anew.
    FILE_BASIC_INFO bi{};
    const std::uint64_t changed =
        GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi) != 0 &&
                bi.ChangeTime.QuadPart != 0
            ? static_cast<std::uint64_t>(bi.ChangeTime.QuadPart)
            : wide(fi.ftCreationTime.dwHighDateTime,
                   fi.ftCreationTime.dwLowDateTime);
    unix_time(changed, s.csec, s.cnsec);
    return s;
}

file_stamp stamp_of(std::FILE *f)
{
    return stamp(stream_handle(f));
}

file_stamp stamp_at(const std::string &path)
{
    // Its attributes only: a file that is being written opens too.
    HANDLE h =
        CreateFileW(utf16_of(path).c_str(), FILE_READ_ATTRIBUTES, share_all,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    const file_stamp s = stamp(h);
    CloseHandle(h);
    return s;
}

std::FILE *file_new(const std::string &path, bool &taken)
{
    // Shared for deletion, so that it can be renamed (and removed) while it
    // is open.
    HANDLE h = CreateFileW(utf16_of(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    taken = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    std::FILE *f = handle_stream(h, _O_RDWR | _O_BINARY, "w+b");
    if (f == nullptr)
        DeleteFileW(utf16_of(path).c_str());
    return f;
}

void file_remove(const std::string &path)
{
    DeleteFileW(utf16_of(path).c_str());
}

bool file_sync(std::FILE *f)
{
    return FlushFileBuffers(stream_handle(f)) != 0;
}

// Whether the files at `a` and `b` hold the same bytes; false when either
// does not open for reading (a directory does not).
static bool same_bytes(const std::string &a, const std::string &b)
{
    const file_ptr fa(open_rd(a));
    const file_ptr fb(open_rd(b));
    if (!fa || !fb)
        return false;
    constexpr std::size_t chunk = 1 << 16;
    std::vector<char> ba(chunk);
    std::vector<char> bb(chunk);
    for (;;) {
        const std::size_t na = std::fread(ba.data(), 1, chunk, fa.get());
        const std::size_t nb = std::fread(bb.data(), 1, chunk, fb.get());
        if (na != nb || !std::equal(ba.data(), ba.data() + na, bb.data()))
            return false;
        if (na < chunk)
            return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
    }
}

bool file_replace(const std::string &from, const std::string &to)
{
    const std::wstring f = utf16_of(from);
    const std::wstring t = utf16_of(to);
    if (MoveFileExW(f.c_str(), t.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    // The index in place cannot be replaced: it is read-only, or open in a
    // program that does not share its removal (a run that got there first,
    // a viewer, a backup). It stands for ours only when it holds the very
    // bytes just built: with others, its commands would run for rules that
    // are no longer there. Ours goes, and stays readable while it is open;
    // an index left older than its rules is built anew by a later run.
    if (!same_bytes(from, to))
        return false;
    DeleteFileW(f.c_str());
    return true;
}

unsigned long proc_id()
{
    return GetCurrentProcessId();
}
