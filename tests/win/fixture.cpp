// Black-box runs of the built program on Windows: the fixture of
// tests/fixture.h with the system's own calls, every name in UTF-16.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include <windows.h>

#include "tests/win/win_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// The fixture converts with the system's converter, not the program's.
std::wstring wide(const std::string &s)
{
    // The first call only measures. The length is passed instead of -1, so no closing NUL is
    // counted or stored, and an empty string gives a count of 0 and so an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(),
                                      static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                        w.data(), n);
    return w;
}

// The way back from wide(), with the same measure-then-convert pair of calls; names that the
// system hands out go through it before they are stored in an inst or compared.
static std::string narrow(const std::wstring &w)
{
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()),
                            nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()),
                        s.data(), n, nullptr, nullptr);
    return s;
}

inst make_inst()
{
    static int serial = 0;
    const fs::path tmp = fs::temp_directory_path();
    fs::path root;
    // create_directory returns false when the directory is already there, such as one kept by an
    // earlier process with the same id; the next serial is then tried, so no test works in
    // another's tree. Other errors throw.
    do {
        root = tmp / ("korvo." + std::to_string(GetCurrentProcessId()) + "." +
                      std::to_string(serial++));
    } while (!fs::create_directory(root));
    const std::string r = narrow(root.wstring());
    inst in{r, r + "\\bin", r + "\\work"};
    fs::create_directory(wide(in.bin));
    fs::create_directory(wide(in.work));
    // Found along PATH as bare names, both are looked for with .EXE added.
    fs::copy_file(KORVO_BIN, wide(in.bin + "\\korvo.exe"));
    fs::copy_file(ARGV_DUMP_BIN, wide(in.bin + "\\argv_dump.exe"));
    return in;
}

// Rows of the shared black-box table that need what Windows does not have:
// signals, and file names and permissions beyond its own.
static const char *posix_only(std::string_view test)
{
    static const std::pair<std::string_view, const char *> rows[] = {
        {"NameWithSpacesAndPlaceholders", "a file name cannot hold a quote"},
        {"NameWithNewline", "a file name cannot hold a line feed"},
        {"KilledBySignal", "no signals"},
        {"InterruptReachesOnlyTheCommand", "no signals"},
        {"InterruptEndsTheCommand", "no signals"},
        {"UnreadableFiles", "a file's mode cannot deny reading"},
        {"ReadOnlyDirectoryWithoutIndex", "a directory's mode denies nothing"},
        {"ReadOnlyDirectoryWithStaleIndex",
         "a directory's mode denies nothing"},
    };
    for (const auto &[name, why] : rows) {
        // Only the end is compared because a parameterized test's name has its row last, as in
        // "Runs/NameWithNewline".
        if (test.ends_with(name))
            return why;
    }
    return nullptr;
}

// Whole suites that run korvo through bash, with POSIX limits and files.
static const char *posix_suite(std::string_view suite)
{
    return suite == "Around" ? "run through bash" : nullptr;
}

void inst_test::SetUp()
{
    const auto *t = testing::UnitTest::GetInstance()->current_test_info();
    const char *why = posix_suite(t->test_suite_name());
    if (why == nullptr)
        why = posix_only(t->name());
    // The skip returns from here before make_inst(), so no tree is made; TearDown() still runs and
    // tells this case by the empty root.
    if (why != nullptr)
        GTEST_SKIP() << why;
    in = make_inst();
}

void inst_test::TearDown()
{
    if (in.root.empty())
        return;
    if (HasFailure() && keep_asked())
        std::fprintf(stderr, "kept %s\n", in.root.c_str());
    else
        drop_inst(in);
}

void expect_clean_bin(const inst &in)
{
    // Whatever a run leaves in bin/ beyond the programs, the rules and their index fails the test,
    // so a forgotten temporary file shows up by name.
    for (const auto &e : fs::directory_iterator(wide(in.bin))) {
        const auto n = narrow(e.path().filename().wstring());
        EXPECT_TRUE(n == "korvo.exe" || n == "argv_dump.exe" ||
                    n == "fileid.dat" || n == "fileid.idx")
            << "left behind: " << n;
    }
}

void drop_inst(const inst &in)
{
    // With an error code the removal does not throw: a file that is still in use stays behind
    // without failing the test.
    std::error_code ec;
    fs::remove_all(wide(in.root), ec);
}

void put_file(const std::string &path, const std::string &bytes)
{
    std::FILE *f = _wfopen(wide(path).c_str(), L"wb");
    // A failed assertion leaves only this function; the caller goes on unless it checks for the
    // failure itself.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string get_file(const std::string &path)
{
    std::FILE *f = _wfopen(wide(path).c_str(), L"rb");
    if (f == nullptr)
        return "<none>";
    std::string s;
    char buf[4096];
    for (std::size_t n = 0; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

bool file_exists(const std::string &path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every argument in quotes, whatever it holds: written another way than the
// launcher's own rule, so that one cannot hide a fault of the other.
static std::wstring quoted(const std::wstring &a)
{
    std::wstring q = L"\"";
    std::wstring bs;
    for (const wchar_t c : a) {
        if (c == L'\\') {
            bs += c;
            continue;
        }
        if (c == L'"')
            q += bs + bs + L"\\\"";
        else
            q += bs + c;
        bs.clear();
    }
    return q + bs + bs + L"\"";
}

// Whether the "NAME=value" in `entry` has this name, in any case, as Windows compares them: Path=x
// matches PATH, but PATHEXT=x does not, as its fifth character is no equals sign. The size test
// comes first to keep that index in range.
static bool same_name(const std::wstring &entry, const std::wstring &name)
{
    return entry.size() > name.size() && entry[name.size()] == L'=' &&
           _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

// Our environment with PATH set to bin/ (or removed) and `env` put in;
// "-STDIO" is no variable (see start_prog).
static std::wstring env_block(const inst &in,
                              const std::vector<std::string> &env)
{
    std::vector<std::wstring> put;
    bool path = true;
    for (const auto &e : env) {
        if (e == "-PATH")
            path = false;
        else if (e != "-STDIO")
            put.push_back(wide(e));
    }
    if (path)
        put.push_back(L"PATH=" + wide(in.bin));
    std::vector<std::wstring> vars;
    wchar_t *all = GetEnvironmentStringsW();
    // The block is a row of NUL-ended strings, closed by an empty one.
    for (const wchar_t *p = all; *p != L'\0'; p += wcslen(p) + 1) {
        const std::wstring v = p;
        const bool replaced = std::any_of(put.begin(), put.end(), [&](auto &n) {
            return same_name(v, n.substr(0, n.find(L'=')));
        });
        // The inherited PATH is dropped even when none is put in, which is how "-PATH" leaves the
        // program without one.
        if (!replaced && !same_name(v, L"PATH"))
            vars.push_back(v);
    }
    FreeEnvironmentStringsW(all);
    vars.insert(vars.end(), put.begin(), put.end());
    std::wstring block;
    for (const auto &v : vars)
        block += v + L'\0';
    return block + L'\0';
}

static HANDLE inheritable(const std::string &path, bool write)
{
    // CreateProcessW passes on only handles that are marked inheritable, so the mark is set as the
    // file is opened.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Process handles by process id, from start_prog() until wait_prog() takes them out. An open
// handle also keeps the system from giving the id to another process.
static std::map<int, HANDLE> running;

int start_prog(const inst &in, const std::string &exe, const std::string &argv0,
               const std::vector<std::string> &args,
               const std::vector<std::string> &env, const std::string &tag)
{
    std::wstring app = wide(exe);
    // CreateProcessW adds no extension to an application name given on its own, so a name without
    // .exe is completed here.
    if (GetFileAttributesW(app.c_str()) == INVALID_FILE_ATTRIBUTES)
        app += L".exe";
    // The first word needs no escaping: the C runtime takes backslashes in it literally.
    std::wstring line = L"\"" + wide(argv0) + L"\"";
    for (const auto &a : args)
        line += L" " + quoted(wide(a));
    std::wstring block = env_block(in, env);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inheritable("NUL", false);
    si.hStdOutput = inheritable(in.root + "\\stdout" + tag, true);
    si.hStdError = inheritable(in.root + "\\stderr" + tag, true);
    // "-STDIO" in `env`: started with no standard streams at all.
    if (std::find(env.begin(), env.end(), "-STDIO") != env.end()) {
        // The output files have been created by now, so wait_prog() finds them empty rather than
        // missing.
        for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
            CloseHandle(h);
        si.hStdInput = si.hStdOutput = si.hStdError = nullptr;
    }
    PROCESS_INFORMATION pi{};
    const BOOL ok =
        CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(),
                       wide(in.work).c_str(), &si, &pi);
    // The child has its own copies; ours would only keep the files open.
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
        if (h != nullptr)
            CloseHandle(h);
    }
    if (ok == 0) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", exe.c_str(),
                     GetLastError());
        std::abort();
    }
    CloseHandle(pi.hThread);
    running[static_cast<int>(pi.dwProcessId)] = pi.hProcess;
    return static_cast<int>(pi.dwProcessId);
}

// The C runtime writes a line feed as CR LF in text mode: the messages are
// compared as the program wrote them.
static std::string lf_only(std::string s)
{
    // The search goes on from the line feed, so one CR goes for each line end: "a\r\r\n" becomes
    // "a\r\n", and a CR that the program wrote itself still shows.
    for (auto at = s.find("\r\n"); at != std::string::npos;
         at = s.find("\r\n", at))
        s.erase(at, 1);
    return s;
}

run_res wait_prog(const inst &in, int pid, const std::string &tag)
{
    // Throws for an id that was not started here or has already been waited for. The output is
    // read only after the process has ended, and `tag` must be the one given to start_prog().
    HANDLE h = running.at(pid);
    running.erase(pid);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    run_res r;
    // A code above the range of int comes out negative: 0xFFFFFFFF is -1.
    r.status = static_cast<int>(code);
    r.out = lf_only(get_file(in.root + "\\stdout" + tag));
    r.err = lf_only(get_file(in.root + "\\stderr" + tag));
    return r;
}

run_res run_korvo(const inst &in, const std::vector<std::string> &args,
                  const std::vector<std::string> &env)
{
    return run_prog(in, in.bin + "\\korvo.exe", in.bin + "\\korvo.exe", args,
                    env);
}

// A system time (100 ns from 1601) as seconds and nanoseconds since 1970.
static void since_1970(std::uint64_t t, std::uint64_t &sec, std::uint64_t &ns)
{
    // The subtraction is unsigned, so t must not lie before 1970. A time 15000001 units after it
    // gives 1 second and 5000001 * 100 = 500000100 nanoseconds.
    t -= 116444736000000000ULL;
    sec = t / 10000000;
    ns = t % 10000000 * 100;
}

// Fills `f` with volume, file index, size, then last write and last change as seconds and
// nanoseconds each. On false, `f` is left as it was.
bool file_status(const std::string &path, std::array<std::uint64_t, 7> &f)
{
    HANDLE h =
        CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION fi{};
    FILE_BASIC_INFO bi{};
    // The second call is there for the change time, which the first structure lacks.
    const bool ok =
        GetFileInformationByHandle(h, &fi) != 0 &&
        GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi) != 0;
    CloseHandle(h);
    if (!ok)
        return false;
    const auto both = [](DWORD hi, DWORD lo) {
        // Widened before the shift, as a DWORD has only 32 bits: hi 1 and lo 5 give 4294967301.
        return std::uint64_t{hi} << 32 | lo;
    };
    f[0] = fi.dwVolumeSerialNumber;
    f[1] = both(fi.nFileIndexHigh, fi.nFileIndexLow);
    f[2] = both(fi.nFileSizeHigh, fi.nFileSizeLow);
    since_1970(both(fi.ftLastWriteTime.dwHighDateTime,
                    fi.ftLastWriteTime.dwLowDateTime),
               f[3], f[4]);
    since_1970(static_cast<std::uint64_t>(bi.ChangeTime.QuadPart), f[5], f[6]);
    return true;
}
