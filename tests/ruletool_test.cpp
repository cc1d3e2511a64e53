// Black-box tests of korvo-rules: the check's findings and status for rule
// files with each trap, `which` against what korvo really runs, and `build`
// against korvo's own build.
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/fixture.h"

#include <gtest/gtest.h>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// How the index stands before the check.
enum class idx_state {
    built, // korvo built it from the rule file
    none,  // there is none
    old    // korvo built it from `old_dat`, then the rule file changed
};

struct chk_row {
    std::string name;
    std::string dat;
    std::string out; // standard output, whole
    int status = 0;
    idx_state idx = idx_state::built;
    std::string old_dat{};
    std::vector<std::pair<std::string, mode_t>> modes{}; // under bin/
    // The rule file moved to a directory real/ beside bin/ that everyone
    // may write, with a symbolic link to it left in its place.
    bool linked = false;
};

[[maybe_unused]] void PrintTo(const chk_row &r, std::ostream *os)
{
    *os << r.name;
}

std::string chk_name(const testing::TestParamInfo<chk_row> &p)
{
    return p.param.name;
}

class RulesTool : public inst_test {
  protected:
    void SetUp() override
    {
        inst_test::SetUp();
        fs::copy_file(KORVO_RULES_BIN, in.bin + "/korvo-rules");
    }

    run_res rules(const std::vector<std::string> &args,
                  const std::vector<std::string> &env = {})
    {
        return run_prog(in, in.bin + "/korvo-rules", in.bin + "/korvo-rules",
                        args, env);
    }

    // korvo builds its index: a run without a file ends after the build.
    void korvo_builds()
    {
        ASSERT_EQ(run_korvo(in, {}).status, 255);
    }
};

class Check : public RulesTool, public testing::WithParamInterface<chk_row> {};

TEST_P(Check, Findings)
{
    const chk_row &r = GetParam();
    const std::string dat = in.bin + "/fileid.dat";
    if (r.idx == idx_state::old) {
        put_file(dat, r.old_dat);
        korvo_builds();
    }
    put_file(dat, r.dat);
    if (r.idx == idx_state::built)
        korvo_builds();
    for (const auto &[name, mode] : r.modes)
        chmod((in.bin + name).c_str(), mode);
    const std::string real = fs::canonical(in.root).string() + "/real";
    if (r.linked) {
        fs::create_directory(real);
        chmod(real.c_str(), 0777);
        fs::rename(dat, real + "/fileid.dat");
        fs::create_symlink(real + "/fileid.dat", dat);
    }
    const run_res res = rules({"check"});
    std::string want = r.out;
    for (const auto &[tag, path] :
         {std::pair{"@BIN@"s, in.bin}, {"@REAL@", real}}) {
        const auto at = want.find(tag);
        if (at != std::string::npos)
            want.replace(at, tag.size(), path);
    }
    EXPECT_EQ(res.out, want);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, r.status);
    chmod(in.bin.c_str(), 0755);
    expect_clean_bin(in);
}

const chk_row chk_rows[] = {
    {.name = "Clean",
     .dat = "; rules\n0@4D5A@argv_dump %f ; exe\n0@504B@argv_dump -l %f \n"
            "0@00@argv_dump %f ; default\n"},
    // The rule errors that stop korvo's builder, with its own message.
    {.name = "OnlyAtIsFirstArgError",
     .dat = "; c\n0@4D@argv_dump a\n@@\n0@5A@argv_dump b\n",
     .out = "fileid.dat:3: error: Error in first argument line 1 of "
            "fileid.dat !\n",
     .status = 255,
     .idx = idx_state::none},
    {.name = "OneFieldIsSecondArgError",
     .dat = "5A@\n",
     .out = "fileid.dat:1: error: Error in second argument line 0 of "
            "fileid.dat !\n",
     .status = 255,
     .idx = idx_state::none},
    {.name = "SignatureTooLong",
     .dat = "0@0102030405060708090A0B0C0D0E0F101112131415@argv_dump\n",
     .out = "fileid.dat:1: error: Signature too long line 0 of fileid.dat !\n",
     .status = 255,
     .idx = idx_state::none},
    // The fields as the decoders read them.
    {.name = "ZeroPairCutsSignature",
     .dat = "0@4D005A@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"4D005A\" is cut short by the "
            "00 pair at digit 3: it keeps 4D, and \"5A\" after it is lost\n",
     .status = 1},
    {.name = "ZeroPairFirstMeetsEveryFile",
     .dat = "0@00FF@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"00FF\" is cut short by the "
            "00 pair at digit 1: it keeps no byte, so the rule meets every "
            "file, and \"FF\" after it is lost\n",
     .status = 1},
    {.name = "OddDigits",
     .dat = "0@4D5@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"4D5\" has an odd number of "
            "digits: the last, \"5\", is ignored\n",
     .status = 1},
    {.name = "SingleDigit",
     .dat = "0@5@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"5\" is a single digit: it "
            "becomes the high half of the byte, giving 50\n",
     .status = 1},
    {.name = "NotHexInOffset",
     .dat = "0x1FE@55AA@argv_dump %f\n1FE @55AA@argv_dump %f\n",
     .out = "fileid.dat:1: warning: offset \"0x1FE\": \"x\" is not a "
            "hexadecimal digit and counts as 0, giving offset 1FE (510)\n"
            "fileid.dat:2: warning: offset \"1FE \": \" \" is not a "
            "hexadecimal digit and counts as 0, giving offset 1FE0 (8160)\n",
     .status = 1},
    // A blank before the comment changes no byte of the signature.
    {.name = "NotHexInSignature",
     .dat = "0@4D 5A@argv_dump %f\n0@5A4D ; c\n0@4D4D   ; c\n",
     .out = "fileid.dat:1: warning: signature \"4D 5A\": \" \" is not a "
            "hexadecimal digit and counts as 0, giving the bytes 4D 05\n"
            "fileid.dat:1: warning: signature \"4D 5A\" has an odd number of "
            "digits: the last, \"A\", is ignored\n"
            "fileid.dat:2: note: no command of its own: the rule runs the "
            "command of line 1\n"
            "fileid.dat:3: note: no command of its own: the rule runs the "
            "command of line 1\n",
     .status = 1},
    // Not digits where a 00 pair would stand: a catch-all by mistake.
    {.name = "NotHexGivesNoByte",
     .dat = "0@ZZ@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"ZZ\": \"Z\" is not a "
            "hexadecimal digit and counts as 0, giving no byte, so the rule "
            "meets every file\n",
     .status = 1},
    {.name = "OffsetOfNineDigitsWraps",
     .dat = "123456789@4D@argv_dump %f\n",
     .out = "fileid.dat:1: warning: offset \"123456789\" has more than 8 "
            "digits: only the last 8 count, giving offset 23456789 "
            "(591751049)\n",
     .status = 1},
    // An empty signature matches whatever the offset.
    {.name = "NegativeOffsetNeverMatches",
     .dat = "80000000@4D@argv_dump %f\nFFFFFFFF@00@argv_dump %f\n",
     .out = "fileid.dat:1: warning: offset 80000000 is 80000000 or more, a "
            "negative position to korvo: the rule never matches\n",
     .status = 1},
    // Rules that an earlier rule keeps from ever being met.
    {.name = "AfterCatchAllOnce",
     .dat = "0@4D@argv_dump a\n7@00@argv_dump any\n0@4D@argv_dump\n"
            "0@5A@argv_dump\n0@5B@argv_dump\n",
     .out = "fileid.dat:3: warning: never met, nor the 2 rules after it: "
            "line 2 has an empty signature and meets every file\n",
     .status = 1},
    {.name = "EarlierSignatureInside",
     .dat = "2@4344@argv_dump a\n0@41424344@argv_dump b\n0@4142@argv_dump c\n"
            "1@4243@argv_dump d\n",
     .out = "fileid.dat:2: warning: never met: line 1 (43 44 at offset 2) "
            "meets every file that this rule meets\n",
     .status = 1},
    // Lines after the end of the rule list.
    {.name = "BlankLineEndsList",
     .dat = "0@4D@argv_dump a\n\n0@5A@argv_dump b\n; c\n0@5B@argv_dump c\n",
     .out = "fileid.dat:3: warning: line 2, a blank line, ended the rule "
            "list: korvo never reads this rule nor the 1 more below it that "
            "looks like a rule\n",
     .status = 1},
    {.name = "IndentedCommentEndsList",
     .dat = "0@4D@argv_dump a\n  ; indented\nno rule\n0@5A@argv_dump b\n",
     .out = "fileid.dat:4: warning: line 2, an indented comment, ended the "
            "rule list: korvo never reads this rule\n",
     .status = 1},
    {.name = "ByteOrderMark",
     .dat = "\xEF\xBB\xBF; rules\n0@4D@argv_dump\n",
     .out = "fileid.dat:1: warning: the bytes EF BB BF (a UTF-8 byte-order "
            "mark) stand before the text of the first line: korvo reads "
            "them as text, so the line holds no \"@\" and ends the rule list "
            "at once\n"
            "fileid.dat:2: warning: line 1, a line without \"@\", ended the "
            "rule list: korvo never reads this rule\n",
     .status = 1},
    {.name = "OtherBytesBeforeFirstRule",
     .dat = "\x01\xA0"
            "0@4D@argv_dump\n",
     .out = "fileid.dat:1: warning: the bytes 01 A0 stand before the text of "
            "the first line: korvo reads them as text, so they are part of "
            "the first field\n"
            "fileid.dat:1: warning: offset \"\\x01\\xA00\": \"\\x01\", "
            "\"\\xA0\" are not hexadecimal digits and count as 0, giving "
            "offset 0 (0)\n",
     .status = 1},
    {.name = "TabsForSpaces",
     .dat = "0@4D@argv_dump\t%f\n0@5A@argv_dump %f\t; c\n",
     .out = "fileid.dat:1: warning: the command holds a tab, which "
            "separates no words: korvo passes \"argv_dump\\t%f\" as one "
            "word\n"
            "fileid.dat:2: warning: the command holds a tab, which "
            "separates no words: korvo passes \"%f\\t\" as one word\n",
     .status = 1},
    {.name = "StrayCr",
     .dat = "; c\r\n0@4D@argv\r_dump %f\r\n",
     .out = "fileid.dat:2: warning: a CR that ends no line: korvo leaves it "
            "out, so the text on either side of it joins\n",
     .status = 1},
    {.name = "CtrlZBeforeTheEnd",
     .dat = "0@4D@argv_dump a\n\x1A"
            "0@5A@argv_dump b\n",
     .out = "fileid.dat:2: warning: a 0x1A byte ends the rule file here: "
            "korvo never reads the rules after it\n",
     .status = 1},
    {.name = "CtrlZAtTheStart",
     .dat = "\x1A"
            "0@4D@argv_dump a\n",
     .out = "fileid.dat:1: warning: a 0x1A byte ends the rule file here: "
            "korvo never reads the rules after it\n",
     .status = 1},
    {.name = "NulCutsLine",
     .dat = "0@4D@argv_dump a\0 ; 0@5A@argv_dump b\n0@5A@argv_dump\x1A"s,
     .out = "fileid.dat:1: warning: a NUL byte cuts the line: korvo reads "
            "nothing of it after the NUL\n",
     .status = 1},
    // Commands.
    {.name = "FirstRuleWithoutCommand",
     .dat = "; top\n0@4D\n0@5A@argv_dump\n",
     .out = "fileid.dat:2: warning: no command of its own: the rule runs the "
            "text at the start of the file, which is empty, as no rule "
            "before it has a command: nothing runs and korvo ends with "
            "status 255\n",
     .status = 1},
    {.name = "FirstRuleWithoutCommandRunsItself",
     .dat = "0@4D\n",
     .out = "fileid.dat:1: warning: no command of its own: the rule runs the "
            "text at the start of the file, \"0@4D\", as no rule before it "
            "has a command\n",
     .status = 1},
    {.name = "CommandAfterSpaceIsNotRun",
     .dat = "0@4D@argv_dump a\n0@5A@ argv_dump b\n",
     .out = "fileid.dat:2: warning: the command \" argv_dump b\" starts with "
            "a space, so korvo never runs it: the rule runs the command of "
            "line 1\n",
     .status = 1},
    {.name = "TwoSpacesDropWords",
     .dat = "0@4D@argv_dump a  b\n0@5A@argv_dump a ; c\n"
            "0@5B@argv_dump a  ; c\n",
     .out = "fileid.dat:1: warning: two spaces in a row after \"argv_dump "
            "a\": they end the arguments, so \"b\" is never passed\n",
     .status = 1},
    {.name = "ProgramNotFound",
     .dat = "0@4D@nosuch %f\n0@5A@/nosuch/x\n0@5B@%f\n0@5C@./x\n",
     .out = "fileid.dat:1: note: the program \"nosuch\" is not found along "
            "PATH (as this check sees it)\n"
            "fileid.dat:2: note: the program \"/nosuch/x\" is not found (as "
            "this check sees it)\n"},
    {.name = "SecondArgument",
     .dat = "0@4D@argv_dump %d\n",
     .out = "fileid.dat:1: note: the command uses %d: without a second "
            "argument korvo warns \"Need a second argument\" and passes %d "
            "as it stands\n"},
    // The index.
    {.name = "WordLongerThanLaunched",
     .dat = "0@4D@argv_dump " + std::string(200000, 'x') + "\n",
     .out = "fileid.dat:1: warning: the system refuses to launch the "
            "command: a word or the whole is longer than it takes (with the "
            "environment of this check), so korvo ends with status 255\n",
     .status = 1},
    {.name = "NoIndex",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: note: there is no index yet: korvo builds it on its "
            "next run, and korvo-rules build builds it now\n",
     .idx = idx_state::none},
    {.name = "StaleIndex",
     .dat = "; new\n0@4D@argv_dump a\n0@5B@argv_dump b\n0@5C@argv_dump c\n",
     .out = "fileid.idx: warning: the index is stale: korvo picks rules by "
            "it, and it differs from what the rule file gives now; "
            "korvo-rules build makes it anew\n"
            "fileid.dat:2: note: the index holds signature 4D at offset 0, "
            "command at position 5 for this rule, which gives signature 4D "
            "at offset 0, command at position 11\n"
            "fileid.dat:3: note: the index holds signature 5A at offset 0, "
            "command at position 22 for this rule, which gives signature 5B "
            "at offset 0, command at position 28\n"
            "fileid.idx: note: it holds 2 records, the rule file 3 rules\n",
     .status = 1,
     .idx = idx_state::old,
     .old_dat = "0@4D@argv_dump a\n0@5A@argv_dump b\n"},
    {.name = "UnreadableIndex",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: warning: the index cannot be read: each run of "
            "korvo builds it anew, or fails with \"Cannot create fileid.idx "
            "!\" where it may not write\n",
     .status = 1,
     .modes = {{"/fileid.idx", 0200}}},
    {.name = "IndexCannotBeBuilt",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: warning: the index cannot be read, and korvo cannot "
            "build it in its place: each run of korvo fails with \"Cannot "
            "create fileid.idx !\"\n",
     .status = 1,
     .idx = idx_state::none,
     .modes = {{"", 0555}}},
    // Who may change what runs.
    {.name = "RulesWritableByOthers",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.dat: warning: its group or everyone may write it (mode "
            "664): whoever may write the rules chooses the command that "
            "every user of this installation runs\n"
            "fileid.idx: warning: its group or everyone may write it (mode "
            "606): whoever may write the index chooses the command that "
            "every user of this installation runs\n",
     .status = 1,
     .modes = {{"/fileid.dat", 0664}, {"/fileid.idx", 0606}}},
    {.name = "DirectoryWritableByOthers",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.dat: warning: its group or everyone may write its "
            "directory @BIN@/ (mode 777, no sticky bit): whoever may write "
            "there can replace the rules and the index and chooses the "
            "command that every user of this installation runs\n",
     .status = 1,
     .modes = {{"", 0777}}},
    {.name = "RulesLinkedIntoWritableDirectory",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.dat: warning: its group or everyone may write the "
            "directory @REAL@ on the way to it (mode 777, no sticky bit): "
            "whoever may write there can replace the rules and chooses the "
            "command that every user of this installation runs\n",
     .status = 1,
     .linked = true},
    {.name = "StickyDirectory",
     .dat = "0@4D@argv_dump\n",
     .modes = {{"", 01777}}},
};

INSTANTIATE_TEST_SUITE_P(Rules, Check, testing::ValuesIn(chk_rows), chk_name);

const std::string agree_dat = "; rules\n"
                              "0@4D5A@argv_dump exe %f %d x%fy ; exe: MZ\n"
                              "0@504B@argv_dump zip -l %f ; zip\n"
                              "0@5A5A\n"
                              "0@2321@%f x ; script\n"
                              "0@00@argv_dump any %f ; default\n";

// The block's line that says what runs, from its words on.
std::string runs_words(const std::string &out)
{
    const auto at = out.find("    runs");
    if (at == std::string::npos)
        return "<none>";
    const auto from = out.find(": ", at) + 2;
    return out.substr(from, out.find('\n', from) - from);
}

struct agree_row {
    const char *name;
    std::string target;
    std::string tname;
    std::optional<std::string> arg;
    int line; // the rule's line
};

// For each file, the rule that which names is the one whose command korvo
// runs, and the words it shows, run by a POSIX shell, reach the command
// exactly as korvo passes them.
TEST_F(RulesTool, WhichAgreesWithKorvo)
{
    put_file(in.bin + "/fileid.dat", agree_dat);
    const agree_row rows[] = {
        {"Spaces", "MZ", "a b.exe", std::nullopt, 2},
        {"Quotes", "MZ", "it's \"q\" $x*.exe", "o'k \"y\"", 2},
        {"PercentD", "MZ", "%d %f.exe", "%f", 2},
        {"LeadingDash", "PK", "-rf", std::nullopt, 3},
        {"SharedCommand", "ZZ", "-", std::nullopt, 4},
        {"FileIsTheProgram", "#!/bin/sh\nexec argv_dump s \"$@\"\n", "run me",
         std::nullopt, 5},
        {"Default", "", "empty", std::nullopt, 6},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        put_file(in.work + "/" + row.tname, row.target);
        chmod((in.work + "/" + row.tname).c_str(), 0755);
        std::vector<std::string> args = {row.tname};
        std::vector<std::string> wargs = {"which"};
        if (row.arg) {
            args.push_back(*row.arg);
            wargs.insert(wargs.end(), {"--arg", *row.arg});
        }
        wargs.insert(wargs.end(), {"--", row.tname});
        ASSERT_EQ(run_korvo(in, args).status, 0);
        const auto want = dumped_args(in);
        const run_res res = rules(wargs);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        const std::string rule =
            "\nfileid.dat:" + std::to_string(row.line) + ": ";
        EXPECT_NE(res.out.find(rule), std::string::npos) << res.out;
        std::filesystem::remove(in.work + "/args.out");
        const run_res sh = run_prog(in, "/bin/sh", "sh",
                                    {"-c", "exec " + runs_words(res.out)});
        EXPECT_EQ(sh.status, 0) << sh.err;
        EXPECT_EQ(dumped_args(in), want) << res.out;
    }
}

TEST_F(RulesTool, WhichBlocks)
{
    put_file(in.bin + "/fileid.dat", agree_dat);
    put_file(in.work + "/photo one.exe", "MZ");
    put_file(in.work + "/z", "ZZ");
    korvo_builds();
    const run_res res = rules({"which", "-v", "photo one.exe", "z"});
    EXPECT_EQ(res.out,
              "'photo one.exe'\n"
              "fileid.dat:2: 0@4D5A@argv_dump exe %f %d x%fy ; exe: MZ\n"
              "    format: exe: MZ\n"
              "    runs: argv_dump exe 'photo one.exe' %d 'xphoto one.exey'\n"
              "    korvo warns \"Need a second argument\" and passes %d as "
              "it stands\n"
              "\n"
              "z\n"
              "    tried fileid.dat:2: offset 0 holds 5A, not 4D\n"
              "    tried fileid.dat:3: offset 0 holds 5A, not 50\n"
              "fileid.dat:4: 0@5A5A\n"
              "    runs the command of line 3: argv_dump zip -l z\n");
    EXPECT_EQ(res.status, 0);
}

// A rule before any rule with a command runs what stands at the start of
// the file.
TEST_F(RulesTool, WhichTextAtStart)
{
    put_file(in.bin + "/fileid.dat", "0@4D\n0@5A@argv_dump z\n");
    put_file(in.work + "/t", "M");
    const run_res res = rules({"which", "t"});
    EXPECT_EQ(res.out, "t\nfileid.dat:1: 0@4D\n    runs the text at the start "
                       "of the file: 0@4D\n");
    EXPECT_EQ(res.status, 0);
}

TEST_F(RulesTool, WhichNoRule)
{
    put_file(in.bin + "/fileid.dat",
             "0@4D5A@argv_dump\n1@5A@argv_dump\n10@4D@argv_dump\n"
             "80000000@4D@argv_dump\n");
    put_file(in.work + "/t", "M");
    const run_res res = rules({"which", "-v", "t", "nope"});
    EXPECT_EQ(res.out, "t\n"
                       "    tried fileid.dat:1: the file ends at offset 1, "
                       "before the signature does\n"
                       "    tried fileid.dat:2: the file ends at offset 1, "
                       "before the signature does\n"
                       "    tried fileid.dat:3: the file ends at offset 1, "
                       "before the signature does\n"
                       "    tried fileid.dat:4: offset 80000000 is 80000000 "
                       "or more: never matches\n"
                       "    no rule\n"
                       "\n"
                       "nope\n"
                       "    cannot be read: korvo says \"Error Cannot find "
                       "nope\"\n");
    EXPECT_EQ(res.status, 26);
}

// With a stale index korvo picks by the index: both picks are shown, and
// the one by the index is what korvo really runs.
TEST_F(RulesTool, WhichStaleIndexShowsBoth)
{
    put_file(in.bin + "/fileid.dat", "0@4D5A@argv_dump x %f\n");
    korvo_builds();
    put_file(in.bin + "/fileid.dat",
             "0@5A5A@argv_dump z %f\n0@4D@argv_dump y %f\n");
    // Newer than the rules (as a copy may be), it is used as it stands.
    fs::last_write_time(in.bin + "/fileid.idx",
                        fs::last_write_time(in.bin + "/fileid.dat") +
                            std::chrono::seconds(1));
    put_file(in.work + "/t", "MZ");
    const run_res res = rules({"which", "t"});
    EXPECT_EQ(res.out, "fileid.idx: warning: the index is stale: korvo picks "
                       "rules by it; korvo-rules build makes it anew\n"
                       "t\n"
                       "fileid.dat:2: 0@4D@argv_dump y %f\n"
                       "    runs: argv_dump y t\n"
                       "    the index is stale: by it korvo picks its record "
                       "1 and runs: argv_dump z t\n");
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    EXPECT_EQ(dumped_args(in), (std::vector<std::string>{"z", "t"}));
}

// Where korvo can neither read the index nor build it, it runs nothing and
// ends with its message: which says so.
TEST_F(RulesTool, WhichIndexCannotBeBuilt)
{
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump a\n");
    put_file(in.work + "/t", "M");

    const struct {
        const char *name;
        bool dir_in_place; // a directory stands where the index would
    } rows[] = {{"DirectoryInPlace", true}, {"ReadOnlyDirectory", false}};

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.dir_in_place)
            fs::create_directory(in.bin + "/fileid.idx");
        else
            chmod(in.bin.c_str(), 0555);
        const run_res korvo = run_korvo(in, {"t"});
        ASSERT_EQ(korvo.status, 255);
        ASSERT_EQ(korvo.err, banner + "Cannot create fileid.idx !\n");
        const run_res res = rules({"which", "t"});
        EXPECT_EQ(res.out,
                  "fileid.idx: error: the index cannot be read, and korvo "
                  "cannot build it in its place: korvo ends with \"Cannot "
                  "create fileid.idx !\" and status 255\n"
                  "t\n"
                  "fileid.dat:1: 0@4D@argv_dump a\n"
                  "    runs: argv_dump a\n"
                  "    but korvo runs nothing: it ends first with \"Cannot "
                  "create fileid.idx !\" and status 255\n");
        EXPECT_EQ(res.status, 255);
        chmod(in.bin.c_str(), 0755);
        fs::remove(in.bin + "/fileid.idx");
    }
}

// A command that the system refuses to launch: korvo ends with 255, and
// which says so.
TEST_F(RulesTool, WhichLaunchRefused)
{
    const std::string word(200000, 'x');
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump " + word + "\n");
    put_file(in.work + "/t", "M");
    EXPECT_EQ(run_korvo(in, {"t"}).status, 255);
    const run_res res = rules({"which", "t"});
    EXPECT_EQ(res.out.substr(res.out.rfind("\n    runs:")),
              "\n    runs: argv_dump " + word +
                  "\n    but the system refuses to launch it: a word or the "
                  "whole is longer than it takes, so korvo ends with status "
                  "255\n");
    EXPECT_EQ(res.status, 0);
}

// Under a rule error which stops as korvo would, at the rule's line.
TEST_F(RulesTool, WhichRuleError)
{
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump a\n; c\n5A@\n");
    put_file(in.work + "/t", "M");
    const run_res res = rules({"which", "t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, "fileid.dat:3: error: Error in second argument line 1 "
                       "of fileid.dat !\n");
    EXPECT_EQ(res.out, "");
}

TEST_F(RulesTool, BuildAfterEditAsKorvo)
{
    const std::string dat = in.bin + "/fileid.dat";
    const std::string idx = in.bin + "/fileid.idx";
    put_file(dat, "0@4D@argv_dump a\n");
    korvo_builds();
    put_file(dat, "; c\r\n0@4D5A@argv_dump a\r\n1FE@55AA\n0@00@x\n");
    const run_res res = rules({"build"});
    EXPECT_EQ(res.out, "fileid.idx: built anew, 3 rules\n");
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 0);
    const std::string built = get_file(idx);
    std::filesystem::remove(idx);
    korvo_builds();
    EXPECT_EQ(built, get_file(idx));
    EXPECT_EQ(rules({"check"}).status, 0);
    expect_clean_bin(in);
}

// A build that fails leaves the old index as it was and nothing beside it,
// with korvo's own message.
TEST_F(RulesTool, BuildFailsWhole)
{
    const std::string dat = in.bin + "/fileid.dat";
    const std::string idx = in.bin + "/fileid.idx";
    put_file(dat, "0@4D@argv_dump a\n");
    korvo_builds();
    const std::string old = get_file(idx);

    const struct {
        const char *name;
        std::string dat;
        mode_t dir_mode;
        std::string err;
    } rows[] = {
        {"RuleError", "0@4D@argv_dump a\n5A@\n", 0755,
         "Error in second argument line 1 of fileid.dat !\n"},
        {"TooLong", "0@" + std::string(42, 'A') + "\n", 0755,
         "Signature too long line 0 of fileid.dat !\n"},
        {"ReadOnlyDirectory", "0@5A@argv_dump b\n", 0555,
         "Cannot create fileid.idx !\n"},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        chmod(in.bin.c_str(), 0755);
        put_file(dat, row.dat);
        chmod(in.bin.c_str(), row.dir_mode);
        const run_res res = rules({"build"});
        EXPECT_EQ(res.status, 255);
        EXPECT_EQ(res.err, row.err);
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(get_file(idx), old);
        expect_clean_bin(in);
    }
    chmod(in.bin.c_str(), 0755);
    std::filesystem::remove(dat);
    const run_res res = rules({"build"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, "Cannot find fileid.dat !\n");
    EXPECT_EQ(get_file(idx), old);
}

// The data files are korvo's own: beside the program file, also when it is
// found along PATH, or in the directory that --dir names.
TEST_F(RulesTool, DataFiles)
{
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump bin\n");
    put_file(in.work + "/fileid.dat", "0@4D@argv_dump work\n");
    put_file(in.work + "/t", "M");
    run_res res =
        run_prog(in, in.bin + "/korvo-rules", "korvo-rules", {"which", "t"});
    EXPECT_EQ(res.out, "t\nfileid.dat:1: 0@4D@argv_dump bin\n    runs: "
                       "argv_dump bin\n");
    res = rules({"--dir", ".", "which", "t"});
    EXPECT_EQ(res.out, "t\nfileid.dat:1: 0@4D@argv_dump work\n    runs: "
                       "argv_dump work\n");
    res = rules({"--dir=.", "which", "t"});
    EXPECT_EQ(res.out, "t\nfileid.dat:1: 0@4D@argv_dump work\n    runs: "
                       "argv_dump work\n");
    res = rules({"--dir", in.work, "build"});
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(file_exists(in.work + "/fileid.idx"));
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
}

TEST_F(RulesTool, Options)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string err_start;
    } rows[] = {
        {"Version", {"--version"}, 0, "korvo-rules 0.1\n", ""},
        {"Help", {"--help"}, 0, "Usage: korvo-rules [--dir DIR] check\n", ""},
        {"NoCommand", {}, 255, "", "korvo-rules: no command given\nUsage:"},
        {"UnknownCommand",
         {"run"},
         255,
         "",
         "korvo-rules: unknown command run\nUsage:"},
        {"CheckTakesNoFile",
         {"check", "x"},
         255,
         "",
         "korvo-rules: check takes no arguments\nUsage:"},
        {"WhichNeedsFile",
         {"which", "-v"},
         255,
         "",
         "korvo-rules: which needs a file\nUsage:"},
        {"WhichUnknownOption",
         {"which", "-x"},
         255,
         "",
         "korvo-rules: unknown option -x (a file whose name starts with "
         "\"-\" goes after --)\nUsage:"},
        {"ArgNeedsValue",
         {"which", "t", "--arg"},
         255,
         "",
         "korvo-rules: --arg needs a value\nUsage:"},
        {"DirNeedsValue",
         {"--dir"},
         255,
         "",
         "korvo-rules: --dir needs a directory\nUsage:"},
        {"DirEqualsNeedsValue",
         {"--dir=", "check"},
         255,
         "",
         "korvo-rules: --dir needs a directory\nUsage:"},
        {"NoRuleFile", {"check"}, 255, "", "Cannot find fileid.dat !\n"},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const run_res res = rules(row.args);
        EXPECT_EQ(res.status, row.status);
        EXPECT_EQ(res.out.substr(0, row.out_start.size()), row.out_start);
        EXPECT_EQ(res.err.substr(0, row.err_start.size()), row.err_start);
        EXPECT_EQ(res.out.empty(), row.out_start.empty());
    }
}

} // namespace
