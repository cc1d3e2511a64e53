// Black-box tests: the built program in a fresh installation, run from
// another directory, its status, messages, index and launched command
// checked exactly.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixture.h"

#include <gtest/gtest.h>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

const std::string head27 = "KORVO v0.1 IDX File Format\n";
const std::string hdr = idx_header();
const std::string none = "<none>";
const std::string no_match = "No rule for this file type";
const std::vector<std::string> not_run = {"<none>"};

std::string rec(std::uint32_t off, const std::string &sig, std::uint32_t act)
{
    return idx_rec_bytes(off, sig, act);
}

struct cli_row {
    std::string name;
    std::optional<std::string> dat; // bin/fileid.dat; absent if none
    std::optional<std::string> idx; // bin/fileid.idx before the run
    std::string target = "MZ";      // contents of work/<tname>
    std::string tname = "t";        // the target's file name
    std::vector<std::string> args = {"t"};
    int status = 0;
    std::string err; // standard error after the banner
    std::optional<std::string>
        want_idx; // bin/fileid.idx after; unchecked if absent
    std::vector<std::string> launched = not_run; // what argv_dump received
    std::vector<std::string> env{};
};

// Shown by ctest and on failure: the row's name, not a dump of its bytes.
[[maybe_unused]] void PrintTo(const cli_row &r, std::ostream *os)
{
    *os << r.name;
}

std::string row_name(const testing::TestParamInfo<cli_row> &p)
{
    return p.param.name;
}

class Cli : public inst_test, public testing::WithParamInterface<cli_row> {};

TEST_P(Cli, Run)
{
    const cli_row &r = GetParam();
    if (r.dat)
        put_file(in.bin + "/fileid.dat", *r.dat);
    if (r.idx)
        put_file(in.bin + "/fileid.idx", *r.idx);
    put_file(in.work + "/" + r.tname, r.target);
    const run_res res = run_korvo(in, r.args, r.env);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.err, banner + r.err);
    EXPECT_EQ(res.out, "");
    // An index that the run built holds the stamp of its rule file; one
    // that stood there stays as it was.
    const std::string dat = in.bin + "/fileid.dat";
    if (r.want_idx && (r.idx || *r.want_idx == none)) {
        EXPECT_EQ(get_file(in.bin + "/fileid.idx"), *r.want_idx);
    } else if (r.want_idx) {
        EXPECT_EQ(get_file(in.bin + "/fileid.idx"),
                  with_stamp(*r.want_idx, dat));
    }
    EXPECT_EQ(dumped_args(in), r.launched);
    expect_clean_bin(in);
}

const std::string rule_mz = "0@4D5A@argv_dump %f\n";
const std::string idx_mz = hdr + rec(0, "MZ", 7);
const std::string sig20 = "0102030405060708090A0B0C0D0E0F1011121314";

// Rule files and their indexes, the identification and the messages.
const cli_row idx_rows[] = {
    {.name = "UsageBuildsIndex",
     .dat = rule_mz,
     .args = {},
     .status = 255,
     .err = "Usage : KORVO <filename>\n",
     .want_idx = idx_mz},
    {.name = "UsageKeepsIndex",
     .dat = rule_mz,
     .idx = hdr + rec(0, "XY", 0),
     .args = {},
     .status = 255,
     .err = "Usage : KORVO <filename>\n",
     .want_idx = hdr + rec(0, "XY", 0)},
    {.name = "NoDataFiles",
     .status = 255,
     .err = "Cannot find fileid.dat !\n",
     .want_idx = none},
    {.name = "IndexWithoutRuleFile",
     .idx = idx_mz,
     .status = 255,
     .err = "Cannot find fileid.dat !\n",
     .want_idx = idx_mz},
    {.name = "MissingTarget",
     .dat = rule_mz,
     .args = {"nope"},
     .status = 255,
     .err = "Error Cannot find nope",
     .want_idx = idx_mz},
    {.name = "TargetIsDirectory",
     .dat = rule_mz,
     .args = {"."},
     .status = 255,
     .err = "Error Cannot find ."},
    {.name = "MatchRunsAction",
     .dat = rule_mz,
     .want_idx = idx_mz,
     .launched = {"t"}},
    {.name = "ThreeRulesTwoComments",
     .dat = "; types\n0@4D5A@argv_dump %f\n; more\n1FE@55AA\n"
            "0@504B0304@argv_dump zip %f ; zip\n",
     .target = "PK\3\4",
     .want_idx = hdr + rec(0, "MZ", 15) + rec(0x1FE, "\x55\xAA", 15) +
                 rec(0, "PK\3\4", 55),
     .launched = {"zip", "t"}},
    {.name = "EmptyRuleFile",
     .dat = "",
     .status = 26,
     .err = no_match,
     .want_idx = head27},
    {.name = "BlankLineEndsList",
     .dat = "0@5A@argv_dump a\n\n0@4D@argv_dump b\n",
     .status = 26,
     .err = no_match,
     .want_idx = hdr + rec(0, "Z", 5)},
    {.name = "IndentedCommentEndsList",
     .dat = "0@5A@argv_dump a\n ; c\n0@4D@argv_dump b\n",
     .status = 26,
     .err = no_match,
     .want_idx = hdr + rec(0, "Z", 5)},
    {.name = "CommentAfterRuleEndsNothing",
     .dat = "0@5A@argv_dump a ; z@z\n0@4D@argv_dump b ; m\n",
     .want_idx = hdr + rec(0, "Z", 5) + rec(0, "M", 28),
     .launched = {"b"}},
    {.name = "LongCommentLine",
     .dat = "; " + std::string(1000, '@') + "\n0@4D@argv_dump %f\n",
     .want_idx = hdr + rec(0, "M", 1008),
     .launched = {"t"}},
    {.name = "ActionShared",
     .dat = "0@5A@argv_dump shared %f\n0@4D\n0@4D@ own %f\n",
     .want_idx = hdr + rec(0, "Z", 5) + rec(0, "M", 5) + rec(0, "M", 5),
     .launched = {"shared", "t"}},
    {.name = "ActionAtZeroBeforeAnyAction",
     .dat = "0@4D\n0@5A@argv_dump\n",
     .status = 255,
     .want_idx = hdr + rec(0, "M", 0) + rec(0, "Z", 10)},
    {.name = "AtOnlyIsFirstArgError",
     .dat = "; c\n;d\n@@@\n",
     .status = 255,
     .err = "Error in first argument line 0 of fileid.dat !\n",
     .want_idx = none},
    {.name = "OneFieldIsSecondArgError",
     .dat = rule_mz + "; c\n5A@\n",
     .status = 255,
     .err = "Error in second argument line 1 of fileid.dat !\n",
     .want_idx = none},
    {.name = "SignatureOfTwentyBytes",
     .dat = "0@" + sig20 + "@argv_dump %f\n",
     .target = "\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\xF\x10\x11\x12\x13\x14",
     .want_idx = hdr + rec(0,
                           "\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\xF\x10\x11\x12"
                           "\x13\x14",
                           43),
     .launched = {"t"}},
    {.name = "SignatureOfTwentyBytesLastDiffers",
     .dat = "0@" + sig20 + "@argv_dump %f\n",
     .target = "\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\xF\x10\x11\x12\x13\x15",
     .status = 26,
     .err = no_match},
    {.name = "SignatureTooLong",
     .dat = rule_mz + "0@" + sig20 + "15@x\n",
     .status = 255,
     .err = "Signature too long line 1 of fileid.dat !\n",
     .want_idx = none},
    {.name = "CrLfRuleFile",
     .dat = "; c\r\n0@4D5A@argv_dump %f\r\n0@5A@argv_dump z %f\r\n",
     .target = "Z",
     .want_idx = hdr + rec(0, "MZ", 12) + rec(0, "Z", 31),
     .launched = {"z", "t"}},
    {.name = "CrBeforeActionKeepsPosition",
     .dat = "0\r@5A@argv_dump %f\r\n",
     .target = "Z",
     .want_idx = hdr + rec(0, "Z", 6),
     .launched = {"t"}},
    {.name = "CtrlZEndsRuleFile",
     .dat = "0@4D@argv_dump %f\n\x1A"
            "0@5A@argv_dump z\n",
     .target = "Z",
     .status = 26,
     .err = no_match,
     .want_idx = hdr + rec(0, "M", 5)},
    {.name = "CtrlZInAction",
     .dat = "0@4D@argv_dump %f\x1A more\n",
     .want_idx = hdr + rec(0, "M", 5),
     .launched = {"t"}},
    {.name = "FirstMatchWins",
     .dat = "0@4D@argv_dump one\n0@4D@argv_dump two\n",
     .launched = {"one"}},
    {.name = "OffsetAtEnd",
     .dat = "2@4D@argv_dump %f\n",
     .status = 26,
     .err = no_match},
    {.name = "OffsetInside", .dat = "1@5A@argv_dump %f\n", .launched = {"t"}},
    {.name = "ZeroByteInRange",
     .dat = "0@4D5A@argv_dump %f\n",
     .target = "M\0Z"s,
     .status = 26,
     .err = no_match},
    {.name = "EmptySignatureOnEmptyFile",
     .dat = "0@00@argv_dump any %f\n",
     .target = "",
     .launched = {"any", "t"}},
    {.name = "NegativeOffset",
     .dat = "FFFFFFFF@4D@argv_dump a\n0@00@argv_dump b\n",
     .launched = {"b"}},
    {.name = "IndexOnlyHeader",
     .dat = rule_mz,
     .idx = head27,
     .status = 26,
     .err = no_match,
     .want_idx = head27},
    {.name = "IndexOtherHeader",
     .dat = rule_mz,
     .idx = std::string(30, '#') + rec(0, "MZ", 7),
     .launched = {"t"}},
    {.name = "IndexTrailingPartialRecord",
     .dat = rule_mz,
     .idx = hdr + rec(0, "PK", 7) + rec(0, "MZ", 7).substr(0, 27),
     .status = 26,
     .err = no_match},
    // A comment line is read as text like any other: its 0x1A ends the file.
    {.name = "CtrlZInCommentLine",
     .dat = "0@5A@argv_dump a\n; c\x1A"
            "d\n0@4D@argv_dump %f\n",
     .status = 26,
     .err = no_match,
     .want_idx = hdr + rec(0, "Z", 5)},
    {.name = "CrAsLastByte",
     .dat = "0@4D@argv_dump %f\r",
     .want_idx = hdr + rec(0, "M", 5),
     .launched = {"t"}},
};

INSTANTIATE_TEST_SUITE_P(Index, Cli, testing::ValuesIn(idx_rows), row_name);

const std::string sp40 = [] {
    std::string s;
    for (int i = 1; i <= 40; ++i)
        s += " w" + std::to_string(i);
    return s;
}();

std::vector<std::string> words40()
{
    std::vector<std::string> v;
    for (int i = 1; i <= 40; ++i)
        v.push_back(std::string("w").append(std::to_string(i)));
    return v;
}

// The launch of the matching rule's action.
const cli_row act_rows[] = {
    {.name = "NameTwice",
     .dat = "0@4D@argv_dump %f %f.bak\n",
     .launched = {"t", "t.bak"}},
    {.name = "TrailingSpaceBeforeComment",
     .dat = "0@4D@argv_dump %f ; viewer\n",
     .launched = {"t"}},
    {.name = "TwoSpacesEndArguments",
     .dat = "0@4D@argv_dump a  b c\n",
     .launched = {"a"}},
    {.name = "LeadingSpaceNoProgram",
     .dat = "0@4D@x argv_dump %f\n",
     .idx = hdr + rec(0, "M", 6),
     .status = 255},
    {.name = "SecondArgument",
     .dat = "0@4D@argv_dump %f %d\n",
     .args = {"t", "two"},
     .launched = {"t", "two"}},
    {.name = "EmptySecondArgument",
     .dat = "0@4D@argv_dump %d %f\n",
     .args = {"t", ""},
     .launched = {"", "t"}},
    {.name = "MissingSecondArgument",
     .dat = "0@4D@argv_dump %f %d\n",
     .err = "Need a second argument\n",
     .launched = {"t", "%d"}},
    {.name = "ProgramNotFound",
     .dat = "0@4D@no_such_program %f\n",
     .status = 255},
    {.name = "ProgramNotFoundNoPath",
     .dat = "0@4D@argv_dump %f\n",
     .status = 255,
     .env = {"PATH=/nonexistent"}},
    {.name = "Status1",
     .dat = rule_mz,
     .status = 1,
     .launched = {"t"},
     .env = {"ARGV_DUMP_STATUS=1"}},
    {.name = "Status7",
     .dat = rule_mz,
     .status = 7,
     .launched = {"t"},
     .env = {"ARGV_DUMP_STATUS=7"}},
    {.name = "Status255",
     .dat = rule_mz,
     .status = 255,
     .launched = {"t"},
     .env = {"ARGV_DUMP_STATUS=255"}},
    {.name = "KilledBySignal",
     .dat = rule_mz,
     .status = 128 + 15,
     .launched = {"t"},
     .env = {"ARGV_DUMP_SIGNAL=15"}},
    {.name = "InterruptReachesOnlyTheCommand",
     .dat = rule_mz,
     .status = 7,
     .launched = {"t"},
     .env = {"ARGV_DUMP_PARENT_SIGNAL=2", "ARGV_DUMP_STATUS=7"}},
    {.name = "InterruptEndsTheCommand",
     .dat = rule_mz,
     .status = 128 + 2,
     .launched = {"t"},
     .env = {"ARGV_DUMP_PARENT_SIGNAL=3", "ARGV_DUMP_SIGNAL=2"}},
    {.name = "ActionStopsAtLineEnd",
     .dat = "0@4D@argv_dump %f\nnext line\n",
     .launched = {"t"}},
    {.name = "LongAction",
     .dat = "0@4D@argv_dump " + std::string(200, 'a') + " %f\n",
     .launched = {std::string(200, 'a'), "t"}},
    {.name = "FortyWords",
     .dat = "0@4D@argv_dump" + sp40 + "\n",
     .launched = words40()},
    {.name = "NameWithSpacesAndPlaceholders",
     .dat = "0@4D@argv_dump %f %d\n",
     .tname = "a b %d \"q\" 'r'.zip",
     .args = {"a b %d \"q\" 'r'.zip", "x y"},
     .launched = {"a b %d \"q\" 'r'.zip", "x y"}},
    {.name = "NameWithNewline",
     .dat = rule_mz,
     .tname = "a\nb",
     .args = {"a\nb"},
     .launched = {"a\nb"}},
    {.name = "NameStartingWithDash",
     .dat = "0@4D@argv_dump %f\n",
     .tname = "-rf",
     .args = {"-rf"},
     .launched = {"./-rf"}},
    {.name = "SecondArgumentStartingWithDash",
     .dat = "0@4D@argv_dump %d\n",
     .args = {"t", "-v"},
     .launched = {"-v"}},
    {.name = "ProgramWithSlash",
     .dat = "0@4D@../bin/argv_dump %f\n",
     .launched = {"t"},
     .env = {"PATH=/nonexistent"}},
};

INSTANTIATE_TEST_SUITE_P(Action, Cli, testing::ValuesIn(act_rows), row_name);

const std::string mib(1 << 20, 'a');

// Input that no user means to give: each is refused with its message or
// handled, and nothing is half-written.
const cli_row bad_rows[] = {
    {.name = "MiBCommentLine",
     .dat = "; " + mib + "\n0@4D@argv_dump %f\n",
     .want_idx = hdr + rec(0, "M", (1 << 20) + 3 + 5),
     .launched = {"t"}},
    {.name = "MiBArgumentCannotStart",
     .dat = "0@4D@argv_dump " + mib + "\n",
     .status = 255,
     .want_idx = hdr + rec(0, "M", 5)},
    {.name = "NulEndsAction",
     .dat = "0@4D@argv_dump a\0b c\n"s,
     .want_idx = hdr + rec(0, "M", 5),
     .launched = {"a"}},
    {.name = "NulEndsRuleLine",
     .dat = "0@4D\0"
            "5A@argv_dump x\n"s,
     .status = 255,
     .want_idx = hdr + rec(0, "M", 0)},
    {.name = "CtrlZInSignature",
     .dat = "0@4D\x1A"
            "5A@argv_dump x\n",
     .status = 255,
     .want_idx = hdr + rec(0, "M", 0)},
    {.name = "OnlyAt",
     .dat = "@",
     .status = 255,
     .err = "Error in first argument line 0 of fileid.dat !\n",
     .want_idx = none},
    {.name = "OnlySemicolon",
     .dat = ";",
     .status = 26,
     .err = no_match,
     .want_idx = head27},
    {.name = "NineDigitOffsetWraps",
     .dat = "100000000@4D@argv_dump %f\n",
     .want_idx = hdr + rec(0, "M", 13),
     .launched = {"t"}},
    {.name = "NineDigitNegativeOffset",
     .dat = "1FFFFFFFF@4D@argv_dump %f\n",
     .status = 26,
     .err = no_match,
     .want_idx = hdr + rec(0xFFFFFFFF, "M", 13)},
    {.name = "Signature41Digits",
     .dat = "0@" + sig20 + "5@argv_dump\n",
     .status = 26,
     .err = no_match,
     .want_idx = hdr + rec(0,
                           "\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\xF\x10\x11\x12"
                           "\x13\x14",
                           44)},
    {.name = "Signature200Digits",
     .dat = "0@4D@argv_dump\n0@" + std::string(200, 'A') + "@x\n",
     .status = 255,
     .err = "Signature too long line 1 of fileid.dat !\n",
     .want_idx = none},
    {.name = "Index29Bytes",
     .dat = rule_mz,
     .idx = hdr.substr(0, 29),
     .status = 26,
     .err = no_match},
    {.name = "Index30Bytes",
     .dat = rule_mz,
     .idx = hdr,
     .status = 26,
     .err = no_match},
    {.name = "Index31Bytes",
     .dat = rule_mz,
     .idx = hdr + "M",
     .status = 26,
     .err = no_match},
    {.name = "IndexOffsets2To31And2To32",
     .dat = rule_mz,
     .idx = hdr + rec(0x7FFFFFFF, "M", 7) + rec(0x80000000, "M", 7) +
            rec(0xFFFFFFFF, "M", 7) + rec(0xFFFFFFFF, "", 7),
     .launched = {"t"}},
    {.name = "IndexActionPastEnd",
     .dat = rule_mz,
     .idx = hdr + rec(0, "M", 1000),
     .status = 255},
    {.name = "IndexNegativeAction",
     .dat = rule_mz,
     .idx = hdr + rec(0, "M", 0xFFFFFFFF),
     .status = 255},
    {.name = "TargetOfOneByte",
     .dat = "0@4D5A@argv_dump a\n0@4D@argv_dump b\n",
     .target = "M",
     .launched = {"b"}},
    {.name = "EmptyPath", .dat = rule_mz, .status = 255, .env = {"PATH="}},
    {.name = "NoPath", .dat = rule_mz, .status = 255, .env = {"-PATH"}},
};

INSTANTIATE_TEST_SUITE_P(Bad, Cli, testing::ValuesIn(bad_rows), row_name);

class Place : public inst_test {};

// The data files are found beside the program file, never in the directory
// where the user happens to be.
TEST_F(Place, DataBesideProgramFoundAlongPath)
{
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump bin\n");
    put_file(in.work + "/fileid.dat", "0@4D@argv_dump work\n");
    put_file(in.work + "/t", "MZ");
    const run_res res = run_prog(in, in.bin + "/korvo", "korvo", {"t"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"bin"});
    EXPECT_FALSE(file_exists(in.work + "/fileid.idx"));
    EXPECT_TRUE(file_exists(in.bin + "/fileid.idx"));
}

TEST_F(Place, RelativeProgramPath)
{
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump bin\n");
    put_file(in.work + "/t", "MZ");
    const run_res res = run_prog(in, in.bin + "/korvo", "../bin/korvo", {"t"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"bin"});
}

// File permissions: reading is all the program needs.
TEST_F(Place, ReadOnlyFilesWork)
{
    put_file(in.bin + "/fileid.dat", rule_mz);
    put_file(in.work + "/t", "MZ");
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    chmod((in.bin + "/fileid.dat").c_str(), 0444);
    chmod((in.bin + "/fileid.idx").c_str(), 0444);
    chmod((in.work + "/t").c_str(), 0444);
    chmod(in.bin.c_str(), 0555);
    const run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"t"});
}

TEST_F(Place, UnreadableFiles)
{
    put_file(in.bin + "/fileid.dat", rule_mz);
    put_file(in.work + "/t", "MZ");
    chmod((in.work + "/t").c_str(), 0200);
    run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Error Cannot find t");

    // An index that cannot be read is built anew.
    put_file(in.bin + "/fileid.idx", hdr + rec(0, "XY", 0));
    chmod((in.bin + "/fileid.idx").c_str(), 0200);
    res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(get_file(in.bin + "/fileid.idx"),
              with_stamp(idx_mz, in.bin + "/fileid.dat"));

    chmod((in.bin + "/fileid.dat").c_str(), 0200);
    res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot find fileid.dat !\n");
}

TEST_F(Place, ReadOnlyDirectoryWithoutIndex)
{
    put_file(in.bin + "/fileid.dat", rule_mz);
    put_file(in.work + "/t", "MZ");
    chmod(in.bin.c_str(), 0555);
    const run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot create fileid.idx !\n");
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    expect_clean_bin(in);
}

TEST_F(Place, IndexPathIsDirectory)
{
    put_file(in.bin + "/fileid.dat", rule_mz);
    put_file(in.work + "/t", "MZ");
    fs::create_directory(in.bin + "/fileid.idx");
    const run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot create fileid.idx !\n");
    expect_clean_bin(in);
}

// An index that korvo built holds the stamp of its rule file: it is used
// as it stands only while the rule file has the size, times and identity
// stamped and is older than the index, or else holds the bytes stamped;
// otherwise it is built anew. An index without a stamp (one made by hand or
// by an older korvo) is judged by its time alone: built anew when it is
// older than its rules, to the nanosecond.
TEST_F(Place, IndexTrust)
{
    using ms = std::chrono::milliseconds;
    // Of the same size as rule_mz, 20 bytes.
    const std::string same_size = "0@4D@argv_dump n %f\n";
    const std::string edited = "; a comment\n0@4D5A@argv_dump new %f\n";
    const std::vector<std::string> ran_mz = {"t"};

    const struct {
        const char *name;
        bool stamped;            // the index keeps the stamp korvo wrote
        std::string now;         // the rule file afterwards
        bool swap;               // a new file renamed over the rule file
        std::optional<ms> moved; // its time: the index's moved by this;
                                 // none: the time it had before
        std::optional<std::string> rebuilt; // the records then; none: kept
        int status;
        std::vector<std::string> launched;
    } rows[] = {
        {"EditedLater",
         true,
         edited,
         false,
         ms(1000),
         hdr + rec(0, "MZ", 19),
         0,
         {"new", "t"}},
        // Saved within the second of the build, where times are whole
        // seconds, or its time set by hand.
        {"EditedSameTime",
         true,
         edited,
         false,
         ms(0),
         hdr + rec(0, "MZ", 19),
         0,
         {"new", "t"}},
        {"EditedTimeBeforeIndex",
         true,
         edited,
         false,
         ms(-1000),
         hdr + rec(0, "MZ", 19),
         0,
         {"new", "t"}},
        {"EditKeepsSizeAndTime",
         true,
         same_size,
         false,
         std::nullopt,
         hdr + rec(0, "M", 5),
         0,
         {"n", "t"}},
        {"SwappedSameSizeAndTime",
         true,
         same_size,
         true,
         std::nullopt,
         hdr + rec(0, "M", 5),
         0,
         {"n", "t"}},
        // The same bytes: only the times or the file changed, as a copy
        // does; the index stays as it was.
        {"SameBytesTimeSet", true, rule_mz, false, ms(-1000), std::nullopt, 0,
         ran_mz},
        {"SameBytesSwapped", true, rule_mz, true, std::nullopt, std::nullopt, 0,
         ran_mz},
        {"NoStampOlder",
         false,
         edited,
         false,
         ms(1000),
         hdr + rec(0, "MZ", 19),
         0,
         {"new", "t"}},
        // Position 7 of the edited file: "comment".
        {"NoStampSameTime", false, edited, false, ms(0), std::nullopt, 255,
         not_run},
        {"NoStampNewer", false, edited, false, ms(-1000), std::nullopt, 255,
         not_run},
        // Within one second: a comparison of whole seconds keeps it.
        {"NoStampFourTenthsNewer",
         false,
         edited,
         false,
         ms(400),
         hdr + rec(0, "MZ", 19),
         0,
         {"new", "t"}},
    };

    const std::string dat = in.bin + "/fileid.dat";
    const std::string idx = in.bin + "/fileid.idx";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(idx);
        put_file(dat, rule_mz);
        put_file(in.work + "/t", "MZ");
        ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
        ASSERT_EQ(get_file(idx), with_stamp(idx_mz, dat));
        if (!row.stamped)
            fs::resize_file(idx, idx_mz.size());
        // A whole second: the 400 ms fall within it.
        fs::last_write_time(idx, std::chrono::floor<std::chrono::seconds>(
                                     fs::last_write_time(idx)));
        const auto before = fs::last_write_time(dat);
        if (row.swap) {
            put_file(dat + ".new", row.now);
            fs::rename(dat + ".new", dat);
        } else {
            put_file(dat, row.now);
        }
        const auto when =
            row.moved ? fs::last_write_time(idx) + *row.moved : before;
        fs::last_write_time(dat, when);
        // Where the standard library sets whole seconds only (its Windows
        // build), the row cannot be made.
        if (fs::last_write_time(dat) != when) {
            std::printf("note: %s: this system sets no time within a second\n",
                        row.name);
            continue;
        }
        const std::string kept = get_file(idx);
        fs::remove(in.work + "/args.out");
        const run_res res = run_korvo(in, {"t"});
        EXPECT_EQ(res.status, row.status);
        EXPECT_EQ(res.err, banner);
        EXPECT_EQ(dumped_args(in), row.launched);
        EXPECT_EQ(get_file(idx),
                  row.rebuilt ? with_stamp(*row.rebuilt, dat) : kept);
        expect_clean_bin(in);
    }
}

// A copy of the rules and their index that keeps their times (as cp -p,
// tar and rsync -t make) is another file: korvo finds the rules' bytes
// those of the stamp and uses the index as it stands, without building it,
// in a directory where it may not write.
TEST_F(Place, CopyKeepingTimes)
{
    put_file(in.bin + "/fileid.dat", rule_mz);
    put_file(in.work + "/t", "MZ");
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    const std::string built = get_file(in.bin + "/fileid.idx");
    // The fixture's own separator, and the program's name on this system.
    const std::string cp = in.root + in.bin[in.root.size()] + "copy";
    fs::copy(in.bin, cp);
    for (const char *name : {"/fileid.dat", "/fileid.idx"}) {
        fs::last_write_time(cp + name, fs::last_write_time(in.bin + name));
        chmod((cp + name).c_str(), 0444);
    }
    chmod(cp.c_str(), 0555);
    const std::string exe =
        file_exists(in.bin + "/korvo.exe") ? "/korvo.exe" : "/korvo";
    fs::remove(in.work + "/args.out");
    const run_res res = run_prog(in, cp + exe, cp + exe, {"t"});
    chmod(cp.c_str(), 0755);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"t"});
    EXPECT_EQ(get_file(cp + "/fileid.idx"), built);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(cp))
        ++files;
    EXPECT_EQ(files, std::size_t{4}) << "a file left in the copy";
}

// A stale index that cannot be replaced is not used: nothing runs.
TEST_F(Place, ReadOnlyDirectoryWithStaleIndex)
{
    const std::string dat = in.bin + "/fileid.dat";
    put_file(dat, rule_mz);
    put_file(in.work + "/t", "MZ");
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    const std::string built = get_file(in.bin + "/fileid.idx");
    ASSERT_EQ(built, with_stamp(idx_mz, dat));
    fs::remove(in.work + "/args.out");
    put_file(dat, "; a comment\n" + rule_mz);
    fs::last_write_time(dat, fs::last_write_time(in.bin + "/fileid.idx") +
                                 std::chrono::seconds(1));
    chmod(in.bin.c_str(), 0555);
    const run_res res = run_korvo(in, {"t"});
    chmod(in.bin.c_str(), 0755);
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot create fileid.idx !\n");
    EXPECT_EQ(dumped_args(in), not_run);
    EXPECT_EQ(get_file(in.bin + "/fileid.idx"), built);
    expect_clean_bin(in);
}

// --help and --version, alone, answer on standard output and do nothing
// else; a file of that name is still reached by its path, and with a second
// argument the name is a file's as always.
TEST_F(Place, HelpAndVersion)
{
    const std::string help =
        "Usage: korvo FILE [ARG]\n"
        "Finds the first rule of fileid.dat whose signature bytes stand in "
        "FILE\n"
        "at the rule's offset and runs that rule's command, with FILE in "
        "place\n"
        "of %f and ARG in place of %d; the command's status is korvo's.\n"
        "The rules, fileid.dat, and their index, fileid.idx, lie beside the\n"
        "program file; an index is built anew unless it holds the size, "
        "times\n"
        "and identity of its rule file, older than the index, or its "
        "bytes.\n"
        "A file named --help or --version is reached as ./--help.\n"
        "korvo-rules checks the rules, shows which one a file meets and "
        "builds\n"
        "the index.\n";

    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::vector<std::string> launched;
    } rows[] = {
        {"Help", {"--help"}, 0, help, "", not_run},
        {"Version", {"--version"}, 0, "korvo 0.1\n", "", not_run},
        {"FileNamedHelp", {"./--help"}, 0, "", banner, {"./--help"}},
        {"HelpWithSecondArgument",
         {"--help", "x"},
         0,
         "",
         banner,
         {"./--help"}},
    };

    put_file(in.bin + "/fileid.dat", rule_mz);
    put_file(in.work + "/--help", "MZ");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(in.work + "/args.out");
        const run_res res = run_korvo(in, row.args);
        EXPECT_EQ(res.status, row.status);
        EXPECT_EQ(res.out, row.out);
        EXPECT_EQ(res.err, row.err);
        EXPECT_EQ(dumped_args(in), row.launched);
    }
}

// A rule error leaves no index, so the corrected rule file is used next.
TEST_F(Place, RuleErrorThenFixed)
{
    put_file(in.bin + "/fileid.dat", rule_mz + "5A@\n");
    put_file(in.work + "/t", "MZ");
    run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err,
              banner + "Error in second argument line 1 of fileid.dat !\n");
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    put_file(in.bin + "/fileid.dat", rule_mz + "0@5A@argv_dump z\n");
    res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(get_file(in.bin + "/fileid.idx"),
              with_stamp(idx_mz + rec(0, "Z", 25), in.bin + "/fileid.dat"));
}

} // namespace

// The run's surroundings: closed standard streams, limits, signals and
// files that are not what they seem. Each is run by bash, whose script
// starts korvo as "$0".
namespace {

class Around : public inst_test {
  protected:
    run_res run_sh(const std::string &script,
                   const std::vector<std::string> &env = {})
    {
        return run_prog(in, "/bin/bash", "bash",
                        {"-c", script, in.bin + "/korvo"}, env);
    }

    void put_rules(const std::string &dat)
    {
        put_file(in.bin + "/fileid.dat", dat);
        put_file(in.work + "/t", "MZ");
    }
};

// Closed standard streams: the messages of a first run never reach the
// index, whatever descriptor it gets.
TEST_F(Around, StdStreamsClosed)
{
    struct row {
        const char *name;
        const char *script;
        int status;
    };

    const row rows[] = {
        {"0 and 2, a missing target", "exec \"$0\" nope <&- 2>&-", 255},
        {"1 and 2, no rule", "exec \"$0\" t >&- 2>&-", 26},
        {"all three, no target", "exec \"$0\" <&- >&- 2>&-", 255},
        {"2 only, a match", "exec \"$0\" t 2>&-", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        put_rules("0@4D5A@argv_dump %f\n0@5A@x\n");
        put_file(in.work + "/t", r.status == 26 ? "PK" : "MZ");
        unlink((in.bin + "/fileid.idx").c_str());
        const run_res res = run_sh(r.script);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(get_file(in.bin + "/fileid.idx"),
                  with_stamp(hdr + rec(0, "MZ", 7) + rec(0, "Z", 25),
                             in.bin + "/fileid.dat"));
        expect_clean_bin(in);
    }
}

// A standard stream closed when korvo starts is open again for the command
// it launches: a program that writes to it must not write to a file that
// happens to get its descriptor.
TEST_F(Around, StdStreamsClosedForCommand)
{
    const std::string prog = in.bin + "/fds";
    put_file(prog, "#!/bin/sh\nexec 9>fds.out\nfor n in 0 1 2; do\n"
                   "    if [ -e /proc/$$/fd/$n ]; then echo $n >&9; fi\n"
                   "done\n");
    chmod(prog.c_str(), 0755);
    put_rules("0@4D5A@fds %f\n");

    const struct {
        const char *name;
        const char *script;
    } rows[] = {
        {"Stdin", "exec \"$0\" t <&-"},
        {"Stdout", "exec \"$0\" t >&-"},
        {"Stderr", "exec \"$0\" t 2>&-"},
        {"AllThree", "exec \"$0\" t <&- >&- 2>&-"},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        unlink((in.work + "/fds.out").c_str());
        EXPECT_EQ(run_sh(row.script).status, 0);
        EXPECT_EQ(get_file(in.work + "/fds.out"), "0\n1\n2\n");
    }
}

// A rule file that fails to read (here the run's own memory, whose first
// page cannot be read) is not a rule file that ends.
TEST_F(Around, RuleFileReadError)
{
    put_file(in.work + "/t", "MZ");
    ASSERT_EQ(symlink("/proc/self/mem", (in.bin + "/fileid.dat").c_str()), 0);
    const run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot find fileid.dat !\n");
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    expect_clean_bin(in);
}

// An action that stands 2 GiB into the rule file (a sparse comment line
// before it) has no 32-bit position.
TEST_F(Around, ActionPastTwoGiB)
{
    const std::string dat = in.bin + "/fileid.dat";
    const int fd = open(dat.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string rule = "\n0@4D@argv_dump %f\n";
    ASSERT_EQ(pwrite(fd, ";", 1, 0), 1);
    ASSERT_EQ(pwrite(fd, rule.data(), rule.size(), 0x7FFFFFFF),
              static_cast<ssize_t>(rule.size()));
    close(fd);
    put_file(in.work + "/t", "MZ");
    const run_res res = run_korvo(in, {"t"});
    unlink(dat.c_str());
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot create fileid.idx !\n");
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    expect_clean_bin(in);
    EXPECT_EQ(dumped_args(in), not_run);
}

// A file-size limit makes the index's write fail like any other.
TEST_F(Around, FileSizeLimit)
{
    std::string dat;
    for (int i = 0; i < 300; ++i)
        dat += "0@5A5A@argv_dump z\n";
    put_rules(dat + rule_mz);
    const run_res res = run_sh("ulimit -f 4; exec \"$0\" t");
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot create fileid.idx !\n");
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    expect_clean_bin(in);
}

// Memory running out during the build leaves no temporary index.
TEST_F(Around, OutOfMemoryDuringBuild)
{
#ifdef KORVO_SANITIZED
    GTEST_SKIP() << "a sanitized program needs more address space";
#endif
    put_rules("0@4D@argv_dump " + std::string(std::size_t{32} << 20, 'a') +
              "\n");
    const run_res res = run_sh("ulimit -v 16384; exec \"$0\" t");
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Not Enough Memory, short of 255 bytes\n");
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    expect_clean_bin(in);
}

// Started by a parent that ignores the ends of its children, the run still
// gets its command's status.
TEST_F(Around, ChildEndsIgnored)
{
    put_rules(rule_mz);
    const run_res res =
        run_sh("trap '' CHLD; exec \"$0\" t", {"ARGV_DUMP_STATUS=1"});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"t"});
}

// "%f" as the program runs the target itself, never a program of the same
// name along PATH; as an argument the name stays as typed.
TEST_F(Around, NameAsProgram)
{
    put_file(in.bin + "/fileid.dat", "0@2321@%f %f\n");
    const std::string t = in.work + "/argv_dump";
    put_file(t, "#!/bin/sh\nprintf '%s\\0' x \"$0\" \"$@\" >args.out\n");
    chmod(t.c_str(), 0755);
    const run_res res = run_korvo(in, {"argv_dump"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in),
              (std::vector<std::string>{"./argv_dump", "argv_dump"}));
}

// Files that cannot be read at an offset are refused at once, without
// waiting for a writer; files of /proc, of size 0, are read as any other.
TEST_F(Around, TargetsWithoutPositions)
{
    put_file(in.bin + "/fileid.dat",
             "0@4D5A@argv_dump %f\n0@4C696E7578@argv_dump linux %f\n");
    ASSERT_EQ(mkfifo((in.work + "/fifo").c_str(), 0644), 0);

    struct row {
        const char *name;
        const char *script;
        std::string err;
    };

    const row rows[] = {
        {"pipe", "printf MZ | \"$0\" /dev/stdin",
         "Error Cannot find /dev/stdin"},
        {"FIFO without a writer", "exec /usr/bin/timeout 20 \"$0\" fifo",
         "Error Cannot find fifo"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const run_res res = run_sh(r.script);
        EXPECT_EQ(res.status, 255);
        EXPECT_EQ(res.err, banner + r.err);
        EXPECT_EQ(dumped_args(in), not_run);
    }
    const run_res res = run_korvo(in, {"/proc/version"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(dumped_args(in),
              (std::vector<std::string>{"linux", "/proc/version"}));
}

// The index is read in blocks of records: a match far into it, and a
// mismatch over several blocks.
const std::string many_z = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i)
        s += "0@5A@argv_dump z\n";
    return s;
}();

const cli_row block_rows[] = {
    {.name = "MatchAtRule2049",
     .dat = many_z.substr(0, 2048 * 17) + rule_mz,
     .launched = {"t"}},
    {.name = "MatchAtRule5001", .dat = many_z + rule_mz, .launched = {"t"}},
    {.name = "NoMatchOverBlocks", .dat = many_z, .status = 26, .err = no_match},
};

INSTANTIATE_TEST_SUITE_P(Blocks, Cli, testing::ValuesIn(block_rows), row_name);

} // namespace
