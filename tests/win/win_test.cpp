// Black-box tests of what is Windows' own: arguments in UTF-16, the quoting
// of the command line, the search for the program, the status of 32 bits,
// first runs at the same moment.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <aclapi.h>
#include <windows.h>

#include "plat/file.h"
#include "plat/perm.h"
#include "plat/proc.h"
#include "plat/where.h"
#include "plat/win32/ansi.h"
#include "tests/win/win_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string no_match = "No rule for this file type";
const std::vector<std::string> not_run = {"<none>"};

void copy_to(const std::string &from, const std::string &to)
{
    fs::copy_file(wide(from), wide(to), fs::copy_options::overwrite_existing);
}

struct win_row {
    std::string name;
    std::string act;         // the action of the one rule, for target "MZ"
    std::string tname = "t"; // the target's file name in work/
    std::vector<std::string> args = {"t"};
    int status = 0;
    std::string err; // standard error after the banner
    std::vector<std::string> launched = not_run;
    std::vector<std::string> env{};
};

[[maybe_unused]] void PrintTo(const win_row &r, std::ostream *os)
{
    *os << r.name;
}

std::string row_name(const testing::TestParamInfo<win_row> &p)
{
    return p.param.name;
}

class Win : public inst_test, public testing::WithParamInterface<win_row> {};

TEST_P(Win, Run)
{
    const win_row &r = GetParam();
    put_file(in.bin + "\\fileid.dat", "0@4D@" + r.act + "\r\n");
    put_file(in.work + "\\" + r.tname, "MZ");
    const run_res res = run_korvo(in, r.args, r.env);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.err, banner + r.err);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(dumped_args(in), r.launched);
    expect_clean_bin(in);
}

win_row arg2(const std::string &name, const std::string &a)
{
    return {
        .name = name, .act = "argv_dump %d", .args = {"t", a}, .launched = {a}};
}

// Every second argument reaches the command as exactly the one argument.
const win_row quote_rows[] = {
    arg2("Space", "a b"),
    arg2("Tab", "a\tb"),
    arg2("LineFeed", "a\nb"),
    arg2("Quote", "a\"b"),
    arg2("OnlyQuote", "\""),
    arg2("TwoQuotes", "\"\""),
    arg2("QuotedWord", "\"a b\""),
    arg2("Backslash", "\\"),
    arg2("BackslashAtEnd", "a\\"),
    arg2("TwoBackslashesAtEnd", "a\\\\"),
    arg2("BackslashAtEndWithSpace", "a b\\"),
    arg2("BackslashBeforeQuote", "a\\\"b"),
    arg2("TwoBackslashesBeforeQuote", "a\\\\\"b"),
    arg2("BackslashesInside", "\\\\server\\share\\x y\\"),
    arg2("Percent", "%PATH% %1 %%"),
    arg2("Caret", "a^b^^"),
    arg2("Ampersand", "a&b && c"),
    arg2("Pipe", "a|b"),
    arg2("Less", "<in"),
    arg2("Greater", ">out 2>&1"),
    arg2("Bang", "!PATH! !"),
    arg2("Parens", "(a) @b"),
    arg2("Latin", "caf\xC3\xA9"),
    arg2("Cyrillic", "\xD0\x96"),
    arg2("Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),
    arg2("Emoji", "\xF0\x9F\x98\x80"),
    arg2("AllAtOnce", "\"\\ %^&|<>! \xC3\xA9\xF0\x9F\x98\x80\\"),
    arg2("Empty", ""),
    arg2("OnlySpace", " "),
    {.name = "EmptyAmongOthers",
     .act = "argv_dump %d %f",
     .args = {"t", ""},
     .launched = {"", "t"}},
};

INSTANTIATE_TEST_SUITE_P(Quote, Win, testing::ValuesIn(quote_rows), row_name);

const std::string uni_name =
    "\xC3\xA9 \xD0\x96 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
    "\xF0\x9F\x98\x80.bin";

// Names of every script, and the rule file's own text in UTF-8.
const win_row name_rows[] = {
    {.name = "UnicodeTarget",
     .act = "argv_dump %f",
     .tname = uni_name,
     .args = {uni_name},
     .launched = {uni_name}},
    {.name = "UnicodeMissingTarget",
     .act = "argv_dump %f",
     .args = {uni_name},
     .status = 255,
     .err = "Error Cannot find " + uni_name},
    {.name = "UnicodeInAction",
     .act = "argv_dump \xD0\x96-%f \xE6\x97\xA5",
     .launched = {"\xD0\x96-t", "\xE6\x97\xA5"}},
    {.name = "SpacesAndPercentInTarget",
     .act = "argv_dump %f",
     .tname = "a b %d & c!.x",
     .args = {"a b %d & c!.x", "two"},
     .launched = {"a b %d & c!.x"}},
    {.name = "BackslashPath",
     .act = "argv_dump %f",
     .tname = "t",
     .args = {"..\\work\\t"},
     .launched = {"..\\work\\t"}},
    {.name = "ProgramWithBackslash",
     .act = "..\\bin\\argv_dump %f",
     .launched = {"t"},
     .env = {"PATH=C:\\nonexistent"}},
    {.name = "ProgramWithExtension",
     .act = "argv_dump.exe %f",
     .launched = {"t"}},
    {.name = "ProgramExtensionOtherCase",
     .act = "ARGV_DUMP.Exe %f",
     .launched = {"t"}},
    {.name = "ProgramOtherExtensionNotAdded",
     .act = "argv_dump.x %f",
     .status = 255},
    {.name = "Status32Bits",
     .act = "argv_dump",
     .status = 0x12345678,
     .launched = {},
     .env = {"ARGV_DUMP_STATUS=0x12345678"}},
    {.name = "StatusOfAnException",
     .act = "argv_dump",
     .status = static_cast<int>(0xC0000005u),
     .launched = {},
     .env = {"ARGV_DUMP_STATUS=0xC0000005"}},
    {.name = "Status256",
     .act = "argv_dump",
     .status = 256,
     .launched = {},
     .env = {"ARGV_DUMP_STATUS=256"}},
};

INSTANTIATE_TEST_SUITE_P(Name, Win, testing::ValuesIn(name_rows), row_name);

class WinPlace : public inst_test {
  protected:
    // A rule running `act` on target t, in work/.
    void rule(const std::string &act)
    {
        put_file(in.bin + "\\fileid.dat", "0@4D@" + act + "\r\n");
        put_file(in.work + "\\t", "MZ");
    }

    std::string dump() const
    {
        return in.bin + "\\argv_dump.exe";
    }
};

// A bare name is looked for along PATH: in each place the name itself,
// then with .COM, then with .EXE.
TEST_F(WinPlace, SearchOrder)
{
    const std::string a = in.root + "\\a";
    const std::string b = in.root + "\\b";
    fs::create_directory(wide(a));
    fs::create_directory(wide(b));
    rule("rec %f");
    const std::vector<std::string> path = {"PATH=" + a + ";" + b};
    copy_to(dump(), b + "\\rec.exe");
    run_res res = run_korvo(in, {"t"}, path);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(dumped_all(in), (std::vector<std::string>{b + "\\rec.EXE", "t"}));

    copy_to(dump(), b + "\\rec.com");
    res = run_korvo(in, {"t"}, path);
    EXPECT_EQ(dumped_all(in), (std::vector<std::string>{b + "\\rec.COM", "t"}));

    copy_to(dump(), b + "\\rec");
    res = run_korvo(in, {"t"}, path);
    EXPECT_EQ(dumped_all(in), (std::vector<std::string>{b + "\\rec", "t"}));

    // An earlier place wins over a better name in a later one.
    copy_to(dump(), a + "\\rec.exe");
    res = run_korvo(in, {"t"}, path);
    EXPECT_EQ(dumped_all(in), (std::vector<std::string>{a + "\\rec.EXE", "t"}));
    EXPECT_EQ(res.err, banner);

    // Empty entries name no place; an entry may stand in quotes.
    res =
        run_korvo(in, {"t"}, {"PATH=;;" + in.root + "\\none;;\"" + b + "\";"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(dumped_all(in), (std::vector<std::string>{b + "\\rec", "t"}));
}

// A program in the current directory is never run by a bare name.
TEST_F(WinPlace, CurrentDirectoryNeverSearched)
{
    rule("rec %f");
    copy_to(dump(), in.work + "\\rec.exe");
    copy_to(dump(), in.work + "\\rec.com");
    copy_to(dump(), in.work + "\\rec");
    run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_all(in), not_run);

    // Nor by entries of PATH that are the current directory again.
    const std::vector<std::string> paths = {".", "..\\work", "C:.",
                                            ".;" + in.bin};
    for (const auto &path : paths) {
        SCOPED_TRACE(path);
        res = run_korvo(in, {"t"}, {"PATH=" + path});
        EXPECT_EQ(res.status, 255);
        EXPECT_EQ(dumped_all(in), not_run);
    }

    // With a directory part, the current directory is where it is.
    rule(".\\rec %f");
    res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(dumped_all(in).at(0), in.work + "\\rec");
}

// A batch file would run through the command interpreter: it is refused
// however it is named, and never looked for.
TEST_F(WinPlace, BatchFilesRefused)
{
    put_file(in.bin + "\\rec.bat", "@argv_dump.exe bat\r\n");
    put_file(in.bin + "\\rec.cmd", "@argv_dump.exe cmd\r\n");
    put_file(in.work + "\\t", "MZ");
    for (const std::string act :
         {"rec", "rec.bat", "rec.cmd", "REC.BAT", "rec.Cmd", "rec.bat.",
          "..\\bin\\rec.bat", "..\\bin\\rec.bat::$DATA"}) {
        SCOPED_TRACE(act);
        put_file(in.bin + "\\fileid.dat", "0@4D@" + act + " %f\r\n");
        DeleteFileW(wide(in.bin + "\\fileid.idx").c_str());
        const run_res res = run_korvo(in, {"t"});
        EXPECT_EQ(res.status, 255);
        EXPECT_EQ(res.err, banner);
        EXPECT_EQ(dumped_all(in), not_run);
    }
}

// The longest command line the system takes, and one character more (the
// word comes from the rule file, so that korvo's own line stays short).
TEST_F(WinPlace, CommandLineLimit)
{
    rule("argv_dump x");
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    const std::string app = dumped_all(in).at(0);
    // "app" word, and the closing NUL: 32767 characters in all.
    const std::string fits(32767 - 1 - (app.size() + 3), 'x');
    rule("argv_dump " + fits);
    DeleteFileW(wide(in.bin + "\\fileid.idx").c_str());
    run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{fits});
    DeleteFileW(wide(in.work + "\\args.out").c_str());
    rule("argv_dump " + fits + "x");
    DeleteFileW(wide(in.bin + "\\fileid.idx").c_str());
    res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), not_run);
}

// Arguments drawn from everything the command line's rule treats apart.
TEST_F(WinPlace, RandomSecondArguments)
{
    static const std::vector<std::string> alpha = {" ",
                                                   "\t",
                                                   "\"",
                                                   "\\",
                                                   "\\",
                                                   "%",
                                                   "^",
                                                   "&",
                                                   "|",
                                                   "<",
                                                   ">",
                                                   "!",
                                                   "a",
                                                   "'",
                                                   "*",
                                                   "?",
                                                   "\n",
                                                   "(",
                                                   ";",
                                                   "\xC3\xA9",
                                                   "\xD0\x96",
                                                   "\xE6\x97\xA5",
                                                   "\xF0\x9F\x98\x80"};
    rule("argv_dump %f %d");
    std::mt19937 rng(12);
    for (int i = 0; i < 300; ++i) {
        std::string a;
        for (std::size_t n = rng() % 12; n > 0; --n)
            a += alpha[rng() % alpha.size()];
        SCOPED_TRACE(a);
        const run_res res = run_korvo(in, {"t", a});
        ASSERT_EQ(res.status, 0);
        ASSERT_EQ(dumped_args(in), (std::vector<std::string>{"t", a}));
    }
}

// The rule file, its index and the target in a directory of any name.
TEST_F(WinPlace, UnicodeDirectories)
{
    const std::string dir =
        in.root +
        "\\\xC3\xA9 \xD0\x96 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    fs::create_directory(wide(dir));
    copy_to(in.bin + "\\korvo.exe", dir + "\\korvo.exe");
    put_file(dir + "\\fileid.dat", "0@4D@argv_dump %f\r\n");
    put_file(dir + "\\t", "MZ");
    const run_res res =
        run_prog(in, dir + "\\korvo.exe", "korvo", {dir + "\\t"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{dir + "\\t"});
    EXPECT_EQ(get_file(dir + "\\fileid.idx"),
              with_stamp(idx_header() + idx_rec_bytes(0, "M", 5),
                         dir + "\\fileid.dat"));

    // A rule error there leaves nothing behind.
    DeleteFileW(wide(dir + "\\fileid.idx").c_str());
    put_file(dir + "\\fileid.dat", "0@4D@argv_dump %f\r\n5A@\r\n");
    const run_res bad = run_prog(in, dir + "\\korvo.exe", "korvo", {"t"});
    EXPECT_EQ(bad.status, 255);
    EXPECT_EQ(bad.err,
              banner + "Error in second argument line 1 of fileid.dat !\n");
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(wide(dir)))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fileid.dat", "korvo.exe", "t"}));
}

// Many first runs at once: each ends with a whole index of its own or the
// one another run put in place; one index is left, no temporary file.
TEST_F(WinPlace, ConcurrentFirstRuns)
{
    std::string dat = "; rules\r\n";
    for (int i = 0; i < 2000; ++i)
        dat += "0@5A5A@argv_dump z\r\n";
    put_file(in.bin + "\\fileid.dat", dat + "0@4D@argv_dump %f\r\n");
    put_file(in.work + "\\t", "MZ");
    std::string want = idx_header();
    for (int i = 0; i < 2000; ++i)
        want +=
            idx_rec_bytes(0, "ZZ", 9 + 20 * static_cast<std::uint32_t>(i) + 7);
    want += idx_rec_bytes(0, "M", 9 + 20 * 2000 + 5);
    std::vector<int> pids;
    for (int i = 0; i < 16; ++i)
        pids.push_back(start_prog(in, in.bin + "\\korvo.exe", "korvo", {"t"},
                                  {}, std::to_string(i)));
    for (int i = 0; i < 16; ++i) {
        const run_res res =
            wait_prog(in, pids[static_cast<std::size_t>(i)], std::to_string(i));
        EXPECT_EQ(res.status, 0) << i;
        EXPECT_EQ(res.err, banner) << i;
    }
    EXPECT_EQ(get_file(in.bin + "\\fileid.idx"),
              with_stamp(want, in.bin + "\\fileid.dat"));
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"t"});
    expect_clean_bin(in);
}

// A first run that finds, when its index is ready, another run's index in
// place and held open (which keeps it from being replaced) uses that one
// where it holds the same bytes (an index of the very bytes korvo would
// build, its stamp included, korvo uses without a build; korvo-rules build
// meets it).
TEST_F(WinPlace, IndexPutInPlaceMeanwhile)
{
    std::string dat;
    std::string want = idx_header();
    for (int i = 0; i < 400000; ++i) {
        dat += "0@5A5A@argv_dump z\r\n";
        want += idx_rec_bytes(0, "ZZ", 20 * static_cast<std::uint32_t>(i) + 7);
    }
    want += idx_rec_bytes(0, "M", 20 * 400000 + 5);
    put_file(in.bin + "\\fileid.dat", dat + "0@4D@argv_dump %f\r\n");
    put_file(in.work + "\\t", "MZ");
    // The very bytes that the run builds, its stamp of the rules included.
    want = with_stamp(want, in.bin + "\\fileid.dat");
    const int pid =
        start_prog(in, in.bin + "\\korvo.exe", "korvo", {"t"}, {}, "");
    // Once its temporary index is there, the run has found no index.
    const auto building = [&] {
        for (const auto &e : fs::directory_iterator(wide(in.bin))) {
            if (e.path().filename().string().starts_with("fileid.idx.tmp."))
                return true;
        }
        return false;
    };
    for (int ms = 0; !building(); ++ms) {
        ASSERT_LT(ms, 20000) << "no temporary index came";
        Sleep(1);
    }
    const std::string other = in.bin + "\\fileid.idx";
    HANDLE h = CreateFileW(wide(other).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_NE(WriteFile(h, want.data(), static_cast<DWORD>(want.size()), &put,
                        nullptr),
              0);
    const run_res res = wait_prog(in, pid, "");
    CloseHandle(h);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"t"});
    EXPECT_EQ(get_file(other), want);
    expect_clean_bin(in);
}

// Whether the system refuses to rename a file onto a read-only one, as
// Windows does; Wine lets the rename through.
bool read_only_kept(const std::string &dir)
{
    const std::wstring from = wide(dir + "\\ro-from");
    const std::wstring to = wide(dir + "\\ro-to");
    put_file(dir + "\\ro-from", "a");
    put_file(dir + "\\ro-to", "b");
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_READONLY);
    const bool kept =
        MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0;
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(from.c_str());
    DeleteFileW(to.c_str());
    return kept;
}

// An index older than its rules that cannot be replaced (read-only, or held
// open by another program that does not share its removal) may stand only
// when it holds the very bytes just built: else its commands would run for
// rules that are no longer there. The build then fails, for korvo and for
// korvo-rules build alike, and leaves the old index as it was.
TEST_F(WinPlace, IndexInPlaceNotReplaced)
{
    const std::string dat = in.bin + "\\fileid.dat";
    const std::string idx = in.bin + "\\fileid.idx";
    const std::string built = idx_header() + idx_rec_bytes(0, "M", 5);
    // The rule of an earlier rule file: it ran argv_dump for "MZ".
    const std::string old = idx_header() + idx_rec_bytes(0, "MZ", 5);
    const std::string failed = "Cannot create fileid.idx !\n";
    // Where a read-only file is replaced like any other, the read-only rows
    // see the build put in place.
    const bool ro_kept = read_only_kept(in.root);
    if (!ro_kept)
        std::printf("note: this system replaces read-only files\n");

    const struct {
        const char *name;
        bool read_only; // else held open
        std::string bytes;
        std::string err; // after the banner
    } rows[] = {
        {"ReadOnlyOtherBytes", true, old, failed},
        {"HeldOpenOtherBytes", false, old, failed},
        {"ReadOnlySameBytes", true, built, ""},
        {"HeldOpenSameBytes", false, built, ""},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SetFileAttributesW(wide(idx).c_str(), FILE_ATTRIBUTE_NORMAL);
        put_file(dat, "0@4D@argv_dump %f\r\n");
        // The build's bytes end in the stamp of this rule file: an index of
        // them is one that korvo uses, by the rules' bytes, and one that
        // korvo-rules build finds in its place.
        const std::string stamped = with_stamp(built, dat);
        const std::string bytes = row.bytes == built ? stamped : row.bytes;
        const bool kept = ro_kept || !row.read_only;
        const std::string err = kept ? row.err : "";
        const std::string left = kept ? bytes : stamped;
        put_file(idx, bytes);
        put_file(in.work + "\\t", "MZ");
        fs::last_write_time(wide(idx), fs::last_write_time(wide(dat)) -
                                           std::chrono::hours(1));
        HANDLE h = INVALID_HANDLE_VALUE;
        if (row.read_only) {
            ASSERT_NE(
                SetFileAttributesW(wide(idx).c_str(), FILE_ATTRIBUTE_READONLY),
                0);
        } else {
            h = CreateFileW(wide(idx).c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
        }
        DeleteFileW(wide(in.work + "\\args.out").c_str());
        const run_res res = run_korvo(in, {"t"});
        EXPECT_EQ(res.status, err.empty() ? 0 : 255);
        EXPECT_EQ(res.err, banner + err);
        EXPECT_EQ(dumped_args(in),
                  err.empty() ? std::vector<std::string>{"t"} : not_run);
        EXPECT_EQ(get_file(idx), left);
        expect_clean_bin(in);

        const run_res rb = run_prog(in, KORVO_RULES_BIN, "korvo-rules",
                                    {"--dir", in.bin, "build"});
        EXPECT_EQ(rb.status, err.empty() ? 0 : 255);
        EXPECT_EQ(rb.err, err);
        // Its lines name the data files in the directory given.
        if (err.empty())
            EXPECT_NE(rb.out.find("fileid.idx: built anew, 1 rule\n"),
                      std::string::npos)
                << rb.out;
        else
            EXPECT_EQ(rb.out, "");
        EXPECT_EQ(get_file(idx), left);
        expect_clean_bin(in);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    SetFileAttributesW(wide(idx).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Started with no standard streams: the messages of a first run never
// reach the index, whatever the files it opens are given.
TEST_F(WinPlace, StdStreamsAbsent)
{
    for (const std::string t : {"t", "nope"}) {
        SCOPED_TRACE(t);
        rule("argv_dump %f");
        DeleteFileW(wide(in.bin + "\\fileid.idx").c_str());
        const run_res res = run_korvo(in, {t}, {"-STDIO"});
        EXPECT_EQ(res.status, t == "t" ? 0 : 255);
        EXPECT_EQ(get_file(in.bin + "\\fileid.idx"),
                  with_stamp(idx_header() + idx_rec_bytes(0, "M", 5),
                             in.bin + "\\fileid.dat"));
        expect_clean_bin(in);
    }
}

// Names that are no files with positions: devices, a named pipe.
TEST_F(WinPlace, TargetsWithoutPositions)
{
    rule("argv_dump %f");
    for (const std::string t : {"NUL", "CON", "\\\\.\\NUL"}) {
        SCOPED_TRACE(t);
        const run_res res = run_korvo(in, {t});
        EXPECT_EQ(res.status, 255);
        EXPECT_EQ(res.err, banner + "Error Cannot find " + t);
        EXPECT_EQ(dumped_args(in), not_run);
    }
    // The pipe gets MZ once korvo holds it open: read, it would match.
    const std::string name =
        "\\\\.\\pipe\\korvo-" + std::to_string(GetCurrentProcessId());
    HANDLE pipe =
        CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const int pid =
        start_prog(in, in.bin + "\\korvo.exe", "korvo", {name}, {}, "");
    if (ConnectNamedPipe(pipe, nullptr) != 0 ||
        GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD put = 0;
        WriteFile(pipe, "MZ", 2, &put, nullptr);
    }
    CloseHandle(pipe);
    const run_res res = wait_prog(in, pid, "");
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Error Cannot find " + name);
    EXPECT_EQ(dumped_args(in), not_run);
}

// An action that stands 2 GiB into the rule file has no 32-bit position.
TEST_F(WinPlace, ActionPastTwoGiB)
{
    const std::string dat = in.bin + "\\fileid.dat";
    HANDLE h = CreateFileW(wide(dat).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // Sparse where the file system can, so that the gap takes no room.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr);
    const std::string line = "\r\n0@4D@argv_dump %f\r\n";
    WriteFile(h, ";", 1, &n, nullptr);
    LARGE_INTEGER at{};
    at.QuadPart = 0x7FFFFFFF;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ASSERT_NE(
        WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &n, nullptr),
        0);
    CloseHandle(h);
    put_file(in.work + "\\t", "MZ");
    const run_res res = run_korvo(in, {"t"});
    DeleteFileW(wide(dat).c_str());
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot create fileid.idx !\n");
    EXPECT_FALSE(file_exists(in.bin + "\\fileid.idx"));
    expect_clean_bin(in);
    EXPECT_EQ(dumped_args(in), not_run);
}

// "%f" as the program runs the target itself, never a program of that
// name along PATH; as an argument the name stays as typed.
TEST_F(WinPlace, NameAsProgram)
{
    put_file(in.bin + "\\fileid.dat", "0@4D5A@%f %f\r\n");
    copy_to(dump(), in.work + "\\argv_dump.exe");
    const run_res res = run_korvo(in, {"argv_dump.exe"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_all(in),
              (std::vector<std::string>{in.work + "\\argv_dump.exe",
                                        "argv_dump.exe"}));
}

} // namespace

namespace {

// Everyone allowed to write `path`, by an entry added to its access list.
bool let_everyone_write(const std::string &path)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD n = sizeof sid;
    if (CreateWellKnownSid(WinWorldSid, nullptr, sid, &n) == 0)
        return false;
    EXPLICIT_ACCESSW ea{};
    ea.grfAccessPermissions = GENERIC_WRITE;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    ea.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL acl = nullptr;
    if (SetEntriesInAclW(1, &ea, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    std::wstring w = wide(path);
    const DWORD res = SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, acl, nullptr);
    LocalFree(acl);
    return res == ERROR_SUCCESS;
}

// What korvo-rules warns of: a rule file that every user may write.
TEST_F(WinPlace, WritePermission)
{
    const std::string f = in.bin + "\\fileid.dat";
    EXPECT_FALSE(write_perm(f).exists);
    put_file(f, "0@4D@argv_dump %f\r\n");
    const wr_perm own = write_perm(f);
    EXPECT_TRUE(own.exists);
    EXPECT_FALSE(own.others);
    ASSERT_TRUE(let_everyone_write(f));
    EXPECT_TRUE(write_perm(f).others);
}

// What korvo-rules asks of a command: whether the launch would find it.
TEST_F(WinPlace, ProgFound)
{
    put_file(in.bin + "\\rec.bat", "@echo\r\n");
    const std::wstring old = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
    SetEnvironmentVariableW(L"PATH", wide(in.bin).c_str());
    EXPECT_TRUE(prog_found("argv_dump"));
    EXPECT_TRUE(prog_found(in.bin + "\\argv_dump"));
    EXPECT_FALSE(prog_found("rec.bat"));
    EXPECT_FALSE(prog_found("rec"));
    EXPECT_FALSE(prog_found("nope"));
    EXPECT_FALSE(prog_found(""));
    SetEnvironmentVariableW(L"PATH", old.c_str());
}

// The temporary files of korvo-rules and of the streams over memory: in the
// user's temporary directory, under names of this run that no other file
// holds, and gone when closed.
TEST_F(WinPlace, ScratchFiles)
{
    const std::string tmp = in.root + "\\tmp";
    ASSERT_TRUE(CreateDirectoryW(wide(tmp).c_str(), nullptr));
    const std::wstring old = _wgetenv(L"TMP") ? _wgetenv(L"TMP") : L"";
    SetEnvironmentVariableW(L"TMP", wide(tmp + "\\").c_str());
    // Files of another run that had this process id.
    const std::string pid = std::to_string(GetCurrentProcessId());
    std::vector<std::string> taken;
    for (int n = 0; n < 3; ++n) {
        taken.push_back(tmp + "\\korvo-" + pid + "-" + std::to_string(n) +
                        ".tmp");
        put_file(taken.back(), "keep");
    }
    std::FILE *f = open_scratch();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fputs("mine", f), 0);
    ASSERT_EQ(std::fflush(f), 0);
    std::FILE *g = open_scratch();
    ASSERT_NE(g, nullptr);
    std::rewind(f);
    char got[8] = {};
    EXPECT_EQ(std::fread(got, 1, sizeof got, f), 4U);
    EXPECT_STREQ(got, "mine");
    const auto count = [&] {
        return std::distance(fs::directory_iterator(wide(tmp)),
                             fs::directory_iterator());
    };
    EXPECT_EQ(count(), 5);
    std::fclose(f);
    std::fclose(g);
    EXPECT_EQ(count(), 3);
    for (const auto &t : taken)
        EXPECT_EQ(get_file(t), "keep");
    SetEnvironmentVariableW(L"TMP", old.empty() ? nullptr : old.c_str());
}

} // namespace

namespace {

// Characters that the ANSI code page may lack, each with what the system's
// nearest form makes of it in the code pages 1252 and 932 ("" when it has
// an exact form there or becomes nothing that splits a command line).
struct turn_row {
    std::string name;
    std::string ch; // UTF-8
    std::string in1252;
    std::string in932;
};

const turn_row turn_rows[] = {
    {"FullwidthQuote", "\xEF\xBC\x82", "\"", ""},
    {"FullwidthBackslash", "\xEF\xBC\xBC", "\\", ""},
    {"ModifierDoublePrime", "\xCA\xBA", "\"", ""},
    {"CombiningDoubleLine", "\xCC\x8E", "\"", ""},
    {"SetMinus", "\xE2\x88\x96", "\\", ""},
    {"IdeographicSpace", "\xE3\x80\x80", " ", ""},
    {"EnSpace", "\xE2\x80\x82", " ", ""},
    {"Yen", "\xC2\xA5", "", "\\"},
    {"CurlyQuote", "\xE2\x80\x9C", "", ""},
    {"Accented", "\xC3\xA9", "", ""},
    {"Emoji", "\xF0\x9F\x98\x80", "", ""},
};

std::uint32_t code_of(const std::string &ch)
{
    const std::wstring w = wide(ch);
    if (w.size() == 2)
        return 0x10000 + ((static_cast<std::uint32_t>(w[0]) - 0xD800) << 10) +
               (static_cast<std::uint32_t>(w[1]) - 0xDC00);
    return w.at(0);
}

// The command line's characters as each code page has them.
TEST(LineTurn, CodePages)
{
    for (const auto &r : turn_rows) {
        SCOPED_TRACE(r.name);
        const std::wstring line =
            L"\"C:\\bin\\tar.exe\" -tvf \"a" + wide(r.ch) + L" b.zip\"";
        for (const unsigned cp : {1252U, 932U}) {
            SCOPED_TRACE(cp);
            const std::string &want = cp == 1252 ? r.in1252 : r.in932;
            const arg_turn t = line_turn(line, cp);
            EXPECT_EQ(t.ch, want.empty() ? 0 : code_of(r.ch));
            EXPECT_EQ(std::string(t.as == 0 ? 0 : 1, t.as), want);
        }
        EXPECT_EQ(line_turn(line, CP_UTF8).ch, 0U);
    }
}

// A target whose name the ANSI code page would turn into a quote, a
// backslash or a space is never launched: a program with a narrow main
// would get other arguments (an option, say) than korvo passed. This
// table runs under the code page of the run, 1252, and once more under
// 932 (tests.cmake).
TEST_F(WinPlace, BestFitRefused)
{
    const UINT acp = GetACP();
    // The run under another code page says which it asked for.
    const char *asked = std::getenv("KORVO_TEST_ACP");
    if (asked != nullptr) {
        ASSERT_EQ(std::to_string(acp), asked);
    }
    if (acp != 1252 && acp != 932)
        GTEST_SKIP() << "ANSI code page " << acp;
    put_file(in.bin + "\\fileid.dat", "0@4D@argv_dump %f %d\r\n");
    put_file(in.work + "\\t", "MZ");
    for (const auto &r : turn_rows) {
        SCOPED_TRACE(r.name);
        const bool refused = !(acp == 1252 ? r.in1252 : r.in932).empty();
        const std::string a = "a" + r.ch + " --x " + r.ch + "b";
        DeleteFileW(wide(in.work + "\\args.out").c_str());
        run_res res = run_korvo(in, {"t", a});
        EXPECT_EQ(res.status, refused ? 255 : 0);
        EXPECT_EQ(res.err, banner);
        EXPECT_EQ(dumped_args(in),
                  refused ? not_run : (std::vector<std::string>{"t", a}));
        // The same as the target's name (Wine spells the names of files
        // on the host in UTF-8 only in the run's own locale).
        if (acp != 1252)
            continue;
        put_file(in.work + "\\" + a, "MZ");
        DeleteFileW(wide(in.work + "\\args.out").c_str());
        res = run_korvo(in, {a, "y"});
        EXPECT_EQ(res.status, refused ? 255 : 0);
        EXPECT_EQ(dumped_args(in),
                  refused ? not_run : (std::vector<std::string>{a, "y"}));
        DeleteFileW(wide(in.work + "\\" + a).c_str());
    }
}

} // namespace

namespace {

// A target named with a directory part, run as the program, is run there:
// a drive, a "\" or a "/" is a directory part.
TEST_F(WinPlace, NameWithDirectoryAsProgram)
{
    put_file(in.bin + "\\fileid.dat", "0@4D5A@%f x\r\n");
    copy_to(dump(), in.work + "\\argv_dump.exe");
    const std::string at = in.work + "\\argv_dump.exe";
    std::string slashed = at;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    for (const std::string &t :
         {at, slashed, std::string("..\\work\\argv_dump.exe"),
          std::string("C:argv_dump.exe")}) {
        SCOPED_TRACE(t);
        DeleteFileW(wide(in.work + "\\args.out").c_str());
        const run_res res = run_korvo(in, {t});
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, banner);
        EXPECT_EQ(dumped_all(in), (std::vector<std::string>{at, "x"}));
    }
}

// A directory of PATH with a ";" in its name stands in quotes, and is
// searched as the one directory.
TEST_F(WinPlace, QuotedPathEntry)
{
    const std::string d = in.root + "\\a;b";
    ASSERT_TRUE(CreateDirectoryW(wide(d).c_str(), nullptr));
    copy_to(dump(), d + "\\rec.exe");
    rule("rec %f");
    for (const std::string &path :
         {"\"" + d + "\"", "C:\\none;\"" + d + "\";C:\\none",
          "\"" + in.root + "\\a;\"b"}) {
        SCOPED_TRACE(path);
        const run_res res = run_korvo(in, {"t"}, {"PATH=" + path});
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(dumped_all(in),
                  (std::vector<std::string>{d + "\\rec.EXE", "t"}));
    }
}

class WinRules : public WinPlace {
  protected:
    void SetUp() override
    {
        WinPlace::SetUp();
        copy_to(KORVO_RULES_BIN, in.bin + "\\korvo-rules.exe");
    }

    run_res rules(const std::vector<std::string> &args)
    {
        return run_prog(in, in.bin + "\\korvo-rules.exe", "korvo-rules", args,
                        {});
    }
};

// which shows the command line that the program gets, as the program
// reads it, with the path it is found at.
TEST_F(WinRules, WhichShowsCommandLine)
{
    rule("argv_dump %f %d");
    const run_res res = rules({"which", "--arg", "a \"b\"\\", "t"});
    EXPECT_EQ(res.out, in.bin +
                           "\\fileid.dat: 1 rule\n"
                           "t\nfileid.dat:1: 0@4D@argv_dump %f %d\n"
                           "    runs: \"" +
                           in.bin +
                           "\\argv_dump.EXE\" t \"a \\\"b\\\"\\\\\"\n");
    EXPECT_EQ(res.status, 0);
}

// What the ANSI code page would turn into a quote: korvo refuses the
// launch, and which and check say why.
TEST_F(WinRules, BestFitTold)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    rule("argv_dump %f %d");
    const std::string why =
        " has no exact form in the ANSI code page 1252, which puts a double "
        "quote in its place: a program that reads its command line in that "
        "code page would get other arguments, so korvo refuses to launch it "
        "and ends with status 255";
    const run_res res = rules({"which", "--arg", "a\xEF\xBC\x82 b", "t"});
    EXPECT_EQ(res.out, in.bin +
                           "\\fileid.dat: 1 rule\n"
                           "t\nfileid.dat:1: 0@4D@argv_dump %f %d\n"
                           "    runs: \"" +
                           in.bin +
                           "\\argv_dump.EXE\" t \"a\xEF\xBC\x82 b\"\n" +
                           "    but U+FF02" + why + "\n");
    put_file(in.bin + "\\fileid.dat", "0@4D@argv_dump \xEF\xBC\x82 %f\r\n");
    const run_res chk = rules({"check"});
    EXPECT_NE(chk.out.find("fileid.dat:1: warning: in the command, U+FF02" +
                           why + " [best-fit]\n"),
              std::string::npos)
        << chk.out;
    EXPECT_EQ(chk.status, 1);
}

// which tells a batch file that korvo never starts from a program that is
// not found.
TEST_F(WinRules, WhichRefusedBatch)
{
    put_file(in.bin + "\\rec.bat", "@echo\r\n");
    rule("rec.bat %f");
    const run_res res = rules({"which", "t"});
    EXPECT_EQ(res.out, in.bin +
                           "\\fileid.dat: 1 rule\n"
                           "t\nfileid.dat:1: 0@4D@rec.bat %f\n"
                           "    runs: \"rec.bat\" t\n"
                           "    but korvo never starts it: \"rec.bat\" is a "
                           "batch file or a file's stream (the command "
                           "interpreter would read the arguments again), "
                           "so korvo would end with status 255\n");
    EXPECT_EQ(res.status, 0);
}

// which holds the index image in a scratch file: where none can be
// written, it says so, naming the temporary directory, and gives no
// answer.
TEST_F(WinRules, ImageWriteFails)
{
    rule("argv_dump %f");
    const std::string tmp = in.root + "\\none";
    const run_res res =
        run_prog(in, in.bin + "\\korvo-rules.exe", "korvo-rules",
                 {"which", "t"}, {"TMP=" + tmp, "TEMP=" + tmp});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, "korvo-rules: cannot write the index image to a "
                       "temporary file in " +
                           tmp + "\\\n");
    EXPECT_EQ(res.out, "");
}

// check on Windows: a batch file is refused, not missing; a program given
// with a "\" directory part is not looked for along PATH; directories are
// written with the system's separator; who may write is told by the
// access list.
TEST_F(WinRules, CheckSpeaksWindows)
{
    put_file(in.bin + "\\rec.bat", "@echo\r\n");
    put_file(in.bin + "\\fileid.dat",
             "0@4D@rec.bat %f\r\n0@5A@C:\\none\\x %f\r\n"
             "0@4E@..\\bin\\argv_dump %f\r\n0@4F@argv_dump %f\r\n");
    ASSERT_EQ(run_korvo(in, {}).status, 255);
    ASSERT_TRUE(let_everyone_write(in.bin));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"check"},
          std::vector<std::string>{"--dir", in.bin, "check"}}) {
        SCOPED_TRACE(args.size());
        const run_res res = rules(args);
        EXPECT_EQ(
            res.out,
            "fileid.dat:1: warning: the program \"rec.bat\" is a batch file or "
            "a file's stream, which korvo never starts (the command "
            "interpreter would read the arguments again): korvo ends with "
            "status 255 [prog-refused]\n"
            "fileid.dat:2: note: the program \"C:\\\\none\\\\x\" is not found "
            "(as this check sees it) [prog-missing]\n"
            "fileid.dat: warning: its group or everyone may write its "
            "directory " +
                in.bin +
                "\\ (its access list lets every user write it): whoever may "
                "write there can replace the rules and the index and chooses "
                "the command that every user of this installation runs "
                "[dir-writable]\n" +
                in.bin +
                "\\fileid.dat: 4 rules, 2 warnings, 1 note, 1 command's "
                "program is not on PATH\n");
        EXPECT_EQ(res.status, 1);
    }
}

} // namespace
