// Black-box tests of korvo-rules: the check's findings and status for rule
// files with each trap, `which` against what korvo really runs, and `build`
// against korvo's own build.
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixture.h"

#include <gtest/gtest.h>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// How the index stands before the check.
enum class idx_state {
    built, // korvo built it from the rule file
    none,  // there is none
    old,   // korvo built it from `old_dat`, then the rule file changed, and
           // the index was given a later time (as a copy may give it)
    older  // korvo built it from `old_dat`, then the rule file changed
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
    std::vector<std::string> ids{}; // each finding's, in order
    std::string summary{}; // the check's last line, after the rule file's path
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

    // The rule file saved a while before: rules saved in the clock tick of
    // their index's build are not older than it, and korvo then trusts the
    // index only by their bytes (which check notes).
    void rules_saved_before()
    {
        const std::string dat = in.bin + "/fileid.dat";
        fs::last_write_time(dat,
                            fs::last_write_time(dat) - std::chrono::seconds(2));
    }

    // korvo builds the index of the rules `old`, then the rule file becomes
    // `now`, and the index, without its stamp (as an older korvo wrote it,
    // judged by its time alone), gets the rule file's time moved by `by`:
    // set outright, as two writes may fall in one tick of the clock. A later
    // time (as a copy may give it) makes an index that korvo uses as it
    // stands; an earlier one, one that korvo builds anew.
    void rules_changed(const std::string &old, const std::string &now,
                       std::chrono::seconds by)
    {
        const std::string dat = in.bin + "/fileid.dat";
        fs::remove(in.bin + "/fileid.idx");
        put_file(dat, old);
        korvo_builds();
        const std::string idx = in.bin + "/fileid.idx";
        fs::resize_file(idx, fs::file_size(idx) - 20);
        put_file(dat, now);
        fs::last_write_time(in.bin + "/fileid.idx",
                            fs::last_write_time(dat) + by);
    }
};

// The lines of `out`, each with its finding's ID at its end.
std::string with_ids(const std::string &out,
                     const std::vector<std::string> &ids)
{
    std::string s;
    std::size_t at = 0;
    for (const auto &id : ids) {
        const auto nl = out.find('\n', at);
        if (nl == std::string::npos)
            return s + "<more IDs than lines>";
        s += out.substr(at, nl - at) + " [" + id + "]\n";
        at = nl + 1;
    }
    return s + out.substr(at);
}

class Check : public RulesTool, public testing::WithParamInterface<chk_row> {};

TEST_P(Check, Findings)
{
    const chk_row &r = GetParam();
    const std::string dat = in.bin + "/fileid.dat";
    if (r.idx == idx_state::old) {
        rules_changed(r.old_dat, r.dat, std::chrono::seconds(1));
    } else if (r.idx == idx_state::older) {
        rules_changed(r.old_dat, r.dat, -std::chrono::seconds(1));
    } else {
        put_file(dat, r.dat);
        if (r.idx == idx_state::built)
            korvo_builds();
    }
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
    // The findings, each with its ID, then the summary, which names the
    // rule file by its whole path.
    std::string want =
        with_ids(r.out, r.ids) + "@BIN@/fileid.dat: " + r.summary + "\n";
    for (const auto &[tag, path] :
         {std::pair{"@BIN@"s, in.bin}, {"@REAL@", real}}) {
        for (auto at = want.find(tag); at != std::string::npos;
             at = want.find(tag))
            want.replace(at, tag.size(), path);
    }
    EXPECT_EQ(res.out, want);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, r.status);
    chmod(in.bin.c_str(), 0755);
    expect_clean_bin(in);
}

// Eleven rules, and the eleven of an index built before each changed.
const std::string eleven_new =
    "0@41@argv_dump\n0@42@argv_dump\n0@43@argv_dump\n0@44@argv_dump\n"
    "0@45@argv_dump\n0@46@argv_dump\n0@47@argv_dump\n0@48@argv_dump\n"
    "0@49@argv_dump\n0@4A@argv_dump\n0@4B@argv_dump\n";
const std::string eleven_old =
    "0@61@argv_dump\n0@62@argv_dump\n0@63@argv_dump\n0@64@argv_dump\n"
    "0@65@argv_dump\n0@66@argv_dump\n0@67@argv_dump\n0@68@argv_dump\n"
    "0@69@argv_dump\n0@6A@argv_dump\n0@6B@argv_dump\n";

// The findings of an index whose first ten records differ from what the
// rule file gives: at most ten are shown, the rest counted.
const std::string stale_ten =
    "fileid.idx: warning: the index is stale: korvo picks rules by "
    "it, and it differs from what the rule file gives now; "
    "korvo-rules build makes it anew\n"
    "fileid.dat:1: note: the index holds signature 61 at offset 0, "
    "command at position 5 for this rule, which gives signature 41 "
    "at offset 0, command at position 5\n"
    "fileid.dat:2: note: the index holds signature 62 at offset 0, "
    "command at position 20 for this rule, which gives signature 42 "
    "at offset 0, command at position 20\n"
    "fileid.dat:3: note: the index holds signature 63 at offset 0, "
    "command at position 35 for this rule, which gives signature 43 "
    "at offset 0, command at position 35\n"
    "fileid.dat:4: note: the index holds signature 64 at offset 0, "
    "command at position 50 for this rule, which gives signature 44 "
    "at offset 0, command at position 50\n"
    "fileid.dat:5: note: the index holds signature 65 at offset 0, "
    "command at position 65 for this rule, which gives signature 45 "
    "at offset 0, command at position 65\n"
    "fileid.dat:6: note: the index holds signature 66 at offset 0, "
    "command at position 80 for this rule, which gives signature 46 "
    "at offset 0, command at position 80\n"
    "fileid.dat:7: note: the index holds signature 67 at offset 0, "
    "command at position 95 for this rule, which gives signature 47 "
    "at offset 0, command at position 95\n"
    "fileid.dat:8: note: the index holds signature 68 at offset 0, "
    "command at position 110 for this rule, which gives signature 48 "
    "at offset 0, command at position 110\n"
    "fileid.dat:9: note: the index holds signature 69 at offset 0, "
    "command at position 125 for this rule, which gives signature 49 "
    "at offset 0, command at position 125\n"
    "fileid.dat:10: note: the index holds signature 6A at offset 0, "
    "command at position 140 for this rule, which gives signature 4A "
    "at offset 0, command at position 140\n";

const chk_row chk_rows[] = {
    {.name = "Clean",
     .dat = "; rules\n0@4D5A@argv_dump %f ; exe\n0@504B@argv_dump -l %f \n"
            "0@00@argv_dump %f ; default\n",
     .summary = "3 rules, no findings"},
    // The rule errors that stop korvo's builder, with its own message.
    {.name = "OnlyAtIsFirstArgError",
     .dat = "; c\n0@4D@argv_dump a\n@@\n0@5A@argv_dump b\n",
     .out = "fileid.dat:3: error: Error in first argument line 1 of "
            "fileid.dat !\n",
     .status = 255,
     .idx = idx_state::none,
     .ids = {"rule-error"},
     .summary = "1 rule, 1 error"},
    {.name = "OneFieldIsSecondArgError",
     .dat = "5A@\n",
     .out = "fileid.dat:1: error: Error in second argument line 0 of "
            "fileid.dat !\n",
     .status = 255,
     .idx = idx_state::none,
     .ids = {"rule-error"},
     .summary = "0 rules, 1 error"},
    {.name = "SignatureTooLong",
     .dat = "0@0102030405060708090A0B0C0D0E0F101112131415@argv_dump\n",
     .out = "fileid.dat:1: error: Signature too long line 0 of fileid.dat !\n",
     .status = 255,
     .idx = idx_state::none,
     .ids = {"rule-error"},
     .summary = "0 rules, 1 error"},
    // The fields as the decoders read them.
    {.name = "ZeroPairCutsSignature",
     .dat = "0@4D005A@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"4D005A\" is cut short by the "
            "00 pair at digit 3: it keeps 4D, and \"5A\" after it is lost\n",
     .status = 1,
     .ids = {"sig-cut"},
     .summary = "1 rule, 1 warning"},
    {.name = "ZeroPairFirstMeetsEveryFile",
     .dat = "0@00FF@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"00FF\" is cut short by the "
            "00 pair at digit 1: it keeps no byte, so the rule meets every "
            "file, and \"FF\" after it is lost\n",
     .status = 1,
     .ids = {"sig-cut"},
     .summary = "1 rule, 1 warning"},
    {.name = "OddDigits",
     .dat = "0@4D5@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"4D5\" has an odd number of "
            "digits: the last, \"5\", is ignored\n",
     .status = 1,
     .ids = {"sig-odd"},
     .summary = "1 rule, 1 warning"},
    {.name = "SingleDigit",
     .dat = "0@5@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"5\" is a single digit: it "
            "becomes the high half of the byte, giving 50\n",
     .status = 1,
     .ids = {"sig-digit"},
     .summary = "1 rule, 1 warning"},
    {.name = "NotHexInOffset",
     .dat = "0x1FE@55AA@argv_dump %f\n1FE @55AA@argv_dump %f\n",
     .out = "fileid.dat:1: warning: offset \"0x1FE\": \"x\" is not a "
            "hexadecimal digit and counts as 0, giving offset 1FE (510)\n"
            "fileid.dat:2: warning: offset \"1FE \": \" \" is not a "
            "hexadecimal digit and counts as 0, giving offset 1FE0 (8160)\n",
     .status = 1,
     .ids = {"offset-hex", "offset-hex"},
     .summary = "2 rules, 2 warnings"},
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
     .status = 1,
     .ids = {"sig-hex", "sig-odd", "act-none", "act-none"},
     .summary = "3 rules, 2 warnings, 2 notes"},
    // Not digits where a 00 pair would stand: a catch-all by mistake.
    {.name = "NotHexGivesNoByte",
     .dat = "0@ZZ@argv_dump %f\n",
     .out = "fileid.dat:1: warning: signature \"ZZ\": \"Z\" is not a "
            "hexadecimal digit and counts as 0, giving no byte, so the rule "
            "meets every file\n",
     .status = 1,
     .ids = {"sig-hex"},
     .summary = "1 rule, 1 warning"},
    {.name = "OffsetOfNineDigitsWraps",
     .dat = "123456789@4D@argv_dump %f\n",
     .out = "fileid.dat:1: warning: offset \"123456789\" has more than 8 "
            "digits: only the last 8 count, giving offset 23456789 "
            "(591751049)\n",
     .status = 1,
     .ids = {"offset-long"},
     .summary = "1 rule, 1 warning"},
    // An empty signature matches whatever the offset.
    {.name = "NegativeOffsetNeverMatches",
     .dat = "80000000@4D@argv_dump %f\nFFFFFFFF@00@argv_dump %f\n",
     .out = "fileid.dat:1: warning: offset 80000000 is 80000000 or more, a "
            "negative position to korvo: the rule never matches\n",
     .status = 1,
     .ids = {"offset-negative"},
     .summary = "2 rules, 1 warning"},
    // Rules that an earlier rule keeps from ever being met.
    {.name = "AfterCatchAllOnce",
     .dat = "0@4D@argv_dump a\n7@00@argv_dump any\n0@4D@argv_dump\n"
            "0@5A@argv_dump\n0@5B@argv_dump\n",
     .out = "fileid.dat:3: warning: never met, nor the 2 rules after it: "
            "line 2 has an empty signature and meets every file\n",
     .status = 1,
     .ids = {"after-catch-all"},
     .summary = "5 rules, 1 warning"},
    {.name = "EarlierSignatureInside",
     .dat = "2@4344@argv_dump a\n0@41424344@argv_dump b\n0@4142@argv_dump c\n"
            "1@4243@argv_dump d\n",
     .out = "fileid.dat:2: warning: never met: line 1 (43 44 at offset 2) "
            "meets every file that this rule meets\n",
     .status = 1,
     .ids = {"shadow"},
     .summary = "4 rules, 1 warning"},
    // Lines after the end of the rule list.
    {.name = "BlankLineEndsList",
     .dat = "0@4D@argv_dump a\n\n0@5A@argv_dump b\n; c\n0@5B@argv_dump c\n",
     .out = "fileid.dat:3: warning: line 2, a blank line, ended the rule "
            "list: korvo never reads this rule nor the 1 more below it that "
            "looks like a rule\n",
     .status = 1,
     .ids = {"after-end"},
     .summary = "1 rule, 1 warning"},
    {.name = "IndentedCommentEndsList",
     .dat = "0@4D@argv_dump a\n  ; indented\nno rule\n0@5A@argv_dump b\n",
     .out = "fileid.dat:4: warning: line 2, an indented comment, ended the "
            "rule list: korvo never reads this rule\n",
     .status = 1,
     .ids = {"after-end"},
     .summary = "1 rule, 1 warning"},
    {.name = "ByteOrderMark",
     .dat = "\xEF\xBB\xBF; rules\n0@4D@argv_dump\n",
     .out = "fileid.dat:1: warning: the bytes EF BB BF (a UTF-8 byte-order "
            "mark) stand before the text of the first line: korvo reads "
            "them as text, so the line holds no \"@\" and ends the rule list "
            "at once\n"
            "fileid.dat:2: warning: line 1, a line without \"@\", ended the "
            "rule list: korvo never reads this rule\n",
     .status = 1,
     .ids = {"lead-bytes", "after-end"},
     .summary = "0 rules, 2 warnings"},
    {.name = "OtherBytesBeforeFirstRule",
     .dat = "\x01\xA0"
            "0@4D@argv_dump\n",
     .out = "fileid.dat:1: warning: the bytes 01 A0 stand before the text of "
            "the first line: korvo reads them as text, so they are part of "
            "the first field\n"
            "fileid.dat:1: warning: offset \"\\x01\\xA00\": \"\\x01\", "
            "\"\\xA0\" are not hexadecimal digits and count as 0, giving "
            "offset 0 (0)\n",
     .status = 1,
     .ids = {"lead-bytes", "offset-hex"},
     .summary = "1 rule, 2 warnings"},
    {.name = "TabsForSpaces",
     .dat = "0@4D@argv_dump\t%f\n0@5A@argv_dump %f\t; c\n",
     .out = "fileid.dat:1: warning: the command holds a tab, which "
            "separates no words: korvo passes \"argv_dump\\t%f\" as one "
            "word\n"
            "fileid.dat:2: warning: the command holds a tab, which "
            "separates no words: korvo passes \"%f\\t\" as one word\n",
     .status = 1,
     .ids = {"act-tab", "act-tab"},
     .summary = "2 rules, 2 warnings"},
    {.name = "StrayCr",
     .dat = "; c\r\n0@4D@argv\r_dump %f\r\n",
     .out = "fileid.dat:2: warning: a CR that ends no line: korvo leaves it "
            "out, so the text on either side of it joins\n",
     .status = 1,
     .ids = {"stray-cr"},
     .summary = "1 rule, 1 warning"},
    {.name = "CtrlZBeforeTheEnd",
     .dat = "0@4D@argv_dump a\n\x1A"
            "0@5A@argv_dump b\n",
     .out = "fileid.dat:2: warning: a 0x1A byte ends the rule file here: "
            "korvo never reads the rules after it\n",
     .status = 1,
     .ids = {"ctrl-z"},
     .summary = "1 rule, 1 warning"},
    {.name = "CtrlZAtTheStart",
     .dat = "\x1A"
            "0@4D@argv_dump a\n",
     .out = "fileid.dat:1: warning: a 0x1A byte ends the rule file here: "
            "korvo never reads the rules after it\n",
     .status = 1,
     .ids = {"ctrl-z"},
     .summary = "0 rules, 1 warning"},
    {.name = "NulCutsLine",
     .dat = "0@4D@argv_dump a\0 ; 0@5A@argv_dump b\n0@5A@argv_dump\x1A"s,
     .out = "fileid.dat:1: warning: a NUL byte cuts the line: korvo reads "
            "nothing of it after the NUL\n",
     .status = 1,
     .ids = {"nul-cut"},
     .summary = "2 rules, 1 warning"},
    // Commands.
    {.name = "FirstRuleWithoutCommand",
     .dat = "; top\n0@4D\n0@5A@argv_dump\n",
     .out = "fileid.dat:2: warning: no command of its own: the rule runs the "
            "text at the start of the file, which is empty, as no rule "
            "before it has a command: nothing runs and korvo ends with "
            "status 255\n",
     .status = 1,
     .ids = {"act-none"},
     .summary = "2 rules, 1 warning"},
    {.name = "FirstRuleWithoutCommandRunsItself",
     .dat = "0@4D\n",
     .out = "fileid.dat:1: warning: no command of its own: the rule runs the "
            "text at the start of the file, \"0@4D\", as no rule before it "
            "has a command\n",
     .status = 1,
     .ids = {"act-none"},
     .summary = "1 rule, 1 warning"},
    {.name = "CommandAfterSpaceIsNotRun",
     .dat = "0@4D@argv_dump a\n0@5A@ argv_dump b\n",
     .out = "fileid.dat:2: warning: the command \" argv_dump b\" starts with "
            "a space, so korvo never runs it: the rule runs the command of "
            "line 1\n",
     .status = 1,
     .ids = {"act-space"},
     .summary = "2 rules, 1 warning"},
    {.name = "TwoSpacesDropWords",
     .dat = "0@4D@argv_dump a  b\n0@5A@argv_dump a ; c\n"
            "0@5B@argv_dump a  ; c\n",
     .out = "fileid.dat:1: warning: two spaces in a row after \"argv_dump "
            "a\": they end the arguments, so \"b\" is never passed\n",
     .status = 1,
     .ids = {"act-spaces"},
     .summary = "3 rules, 1 warning"},
    {.name = "ProgramNotFound",
     .dat = "0@4D@nosuch %f\n0@5A@/nosuch/x\n0@5B@%f\n0@5C@./x\n",
     .out = "fileid.dat:1: note: the program \"nosuch\" is not found along "
            "PATH (as this check sees it)\n"
            "fileid.dat:2: note: the program \"/nosuch/x\" is not found (as "
            "this check sees it)\n",
     .ids = {"prog-missing", "prog-missing"},
     .summary = "4 rules, 2 notes, 2 commands' programs are not on PATH"},
    {.name = "SecondArgument",
     .dat = "0@4D@argv_dump %d\n",
     .out = "fileid.dat:1: note: the command uses %d: without a second "
            "argument korvo warns \"Need a second argument\" and passes %d "
            "as it stands\n",
     .ids = {"act-arg2"},
     .summary = "1 rule, 1 note"},
    // The index.
    {.name = "WordLongerThanLaunched",
     .dat = "0@4D@argv_dump " + std::string(200000, 'x') + "\n",
     .out = "fileid.dat:1: warning: the system refuses to launch the "
            "command: a word or the whole is longer than it takes (with the "
            "environment of this check), so korvo ends with status 255\n",
     .status = 1,
     .ids = {"act-too-long"},
     .summary = "1 rule, 1 warning"},
    {.name = "NoIndex",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: note: there is no index yet: korvo builds it on its "
            "next run, and korvo-rules build builds it now\n",
     .idx = idx_state::none,
     .ids = {"idx-none"},
     .summary = "1 rule, 1 note"},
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
     .old_dat = "0@4D@argv_dump a\n0@5A@argv_dump b\n",
     .ids = {"idx-stale", "idx-stale", "idx-stale", "idx-stale"},
     .summary = "3 rules, 1 warning, 3 notes"},
    {.name = "StaleIndexOfOneRecord",
     .dat = "0@4D@argv_dump a\n0@5B@argv_dump b\n",
     .out = "fileid.idx: warning: the index is stale: korvo picks rules by "
            "it, and it differs from what the rule file gives now; "
            "korvo-rules build makes it anew\n"
            "fileid.dat:1: note: the index holds signature 5A at offset 0, "
            "command at position 5 for this rule, which gives signature 4D "
            "at offset 0, command at position 5\n"
            "fileid.idx: note: it holds 1 record, the rule file 2 rules\n",
     .status = 1,
     .idx = idx_state::old,
     .old_dat = "0@5A@argv_dump a\n",
     .ids = {"idx-stale", "idx-stale", "idx-stale"},
     .summary = "2 rules, 1 warning, 2 notes"},
    // An index older than its rules is built anew by korvo's next run.
    {.name = "OlderIndex",
     .dat = "0@4D@argv_dump a\n0@5B@argv_dump b\n",
     .out = "fileid.idx: note: the index is older than the rule file: korvo "
            "builds it anew on its next run, and korvo-rules build builds it "
            "now\n",
     .idx = idx_state::older,
     .old_dat = "0@4D@argv_dump a\n",
     .ids = {"idx-old"},
     .summary = "2 rules, 1 note"},
    // ... but not where it may not write.
    {.name = "OlderIndexUnwritable",
     .dat = "0@4D@argv_dump a\n0@5B@argv_dump b\n",
     .out = "fileid.idx: warning: the index is older than the rule file, and "
            "korvo cannot build it anew in its place: each run of korvo "
            "fails with \"Cannot create fileid.idx !\"\n",
     .status = 1,
     .idx = idx_state::older,
     .old_dat = "0@4D@argv_dump a\n",
     .modes = {{"", 0555}},
     .ids = {"idx-unbuildable"},
     .summary = "2 rules, 1 warning"},
    {.name = "UnreadableIndex",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: warning: the index cannot be read: each run of "
            "korvo builds it anew, or fails with \"Cannot create fileid.idx "
            "!\" where it may not write\n",
     .status = 1,
     .modes = {{"/fileid.idx", 0200}},
     .ids = {"idx-unreadable"},
     .summary = "1 rule, 1 warning"},
    {.name = "IndexCannotBeBuilt",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: warning: the index cannot be read, and korvo cannot "
            "build it in its place: each run of korvo fails with \"Cannot "
            "create fileid.idx !\"\n",
     .status = 1,
     .idx = idx_state::none,
     .modes = {{"", 0555}},
     .ids = {"idx-unbuildable"},
     .summary = "1 rule, 1 warning"},
    // Who may change what runs.
    // A change of mode (or a move) changes the rule file's status time, and
    // korvo then compares its bytes with the index's stamp.
    {.name = "RulesWritableByOthers",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: note: the rule file's size, times or identity are not "
            "those the index was built from, or it is not older than the "
            "index, but its bytes are: korvo trusts the index after it has "
            "read the rule file whole, on each run; korvo-rules build stamps "
            "it anew\n"
            "fileid.dat: warning: its group or everyone may write it (mode "
            "664): whoever may write the rules chooses the command that "
            "every user of this installation runs\n"
            "fileid.idx: warning: its group or everyone may write it (mode "
            "606): whoever may write the index chooses the command that "
            "every user of this installation runs\n",
     .status = 1,
     .modes = {{"/fileid.dat", 0664}, {"/fileid.idx", 0606}},
     .ids = {"idx-hash", "writable", "writable"},
     .summary = "1 rule, 2 warnings, 1 note"},
    {.name = "DirectoryWritableByOthers",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.dat: warning: its group or everyone may write its "
            "directory @BIN@/ (mode 777, no sticky bit): whoever may write "
            "there can replace the rules and the index and chooses the "
            "command that every user of this installation runs\n",
     .status = 1,
     .modes = {{"", 0777}},
     .ids = {"dir-writable"},
     .summary = "1 rule, 1 warning"},
    {.name = "RulesLinkedIntoWritableDirectory",
     .dat = "0@4D@argv_dump\n",
     .out = "fileid.idx: note: the rule file's size, times or identity are not "
            "those the index was built from, or it is not older than the "
            "index, but its bytes are: korvo trusts the index after it has "
            "read the rule file whole, on each run; korvo-rules build stamps "
            "it anew\n"
            "fileid.dat: warning: its group or everyone may write the "
            "directory @REAL@ on the way to it (mode 777, no sticky bit): "
            "whoever may write there can replace the rules and chooses the "
            "command that every user of this installation runs\n",
     .status = 1,
     .linked = true,
     .ids = {"idx-hash", "way-writable"},
     .summary = "1 rule, 1 warning, 1 note"},
    {.name = "StickyDirectory",
     .dat = "0@4D@argv_dump\n",
     .modes = {{"", 01777}},
     .summary = "1 rule, no findings"},
    {.name = "Utf16BigEndianMark",
     .dat = "\xFE\xFF; rules\n0@4D@argv_dump\n",
     .out = "fileid.dat:1: warning: the bytes FE FF (a UTF-16 byte-order "
            "mark) stand before the text of the first line: korvo reads "
            "them as text, so the line holds no \"@\" and ends the rule list "
            "at once\n"
            "fileid.dat:2: warning: line 1, a line without \"@\", ended the "
            "rule list: korvo never reads this rule\n",
     .status = 1,
     .ids = {"lead-bytes", "after-end"},
     .summary = "0 rules, 2 warnings"},
    {.name = "Utf16LittleEndianMark",
     .dat = "\xFF\xFE; rules\n0@4D@argv_dump\n",
     .out = "fileid.dat:1: warning: the bytes FF FE (a UTF-16 byte-order "
            "mark) stand before the text of the first line: korvo reads "
            "them as text, so the line holds no \"@\" and ends the rule list "
            "at once\n"
            "fileid.dat:2: warning: line 1, a line without \"@\", ended the "
            "rule list: korvo never reads this rule\n",
     .status = 1,
     .ids = {"lead-bytes", "after-end"},
     .summary = "0 rules, 2 warnings"},
    // A long run of such bytes: the first 32 shown, then the count.
    {.name = "ThirtyTwoLeadingBytes",
     .dat = std::string(32, '\x01'),
     .out = "fileid.dat:1: warning: the bytes 01 01 01 01 01 01 01 01 01 01 "
            "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
            "01 stand before the text of the first line: korvo reads them "
            "as text, so the line holds no \"@\" and ends the rule list at "
            "once\n",
     .status = 1,
     .ids = {"lead-bytes"},
     .summary = "0 rules, 1 warning"},
    {.name = "MegabyteOfNul",
     .dat = std::string(std::size_t{1} << 20, '\0'),
     .out = "fileid.dat:1: warning: the bytes 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 and 1048544 more stand before the text of the first line: "
            "korvo reads them as text, so the line holds no \"@\" and ends "
            "the rule list at once\n",
     .status = 1,
     .ids = {"lead-bytes"},
     .summary = "0 rules, 1 warning"},
    {.name = "RuleErrorThenWarning",
     .dat = "0@4D@argv_dump\n5A@\n",
     .out = "fileid.dat:2: error: Error in second argument line 1 of "
            "fileid.dat !\n"
            "fileid.dat: warning: its group or everyone may write its "
            "directory @BIN@/ (mode 777, no sticky bit): whoever may write "
            "there can replace the rules and the index and chooses the "
            "command that every user of this installation runs\n",
     .status = 255,
     .modes = {{"", 0777}},
     .ids = {"rule-error", "dir-writable"},
     .summary = "1 rule, 1 error, 1 warning"},
    {.name = "ByteSevenFShownEscaped",
     .dat = "0@4D\x7F@argv_dump\n",
     .out = "fileid.dat:1: warning: signature \"4D\\x7F\" has an odd number "
            "of digits: the last, \"\\x7F\", is ignored\n",
     .status = 1,
     .ids = {"sig-odd"},
     .summary = "1 rule, 1 warning"},
    {.name = "CrAsLastByte",
     .dat = "0@4D@argv_dump %f\r",
     .out = "fileid.dat:1: warning: a CR that ends no line: korvo leaves it "
            "out, so the text on either side of it joins\n",
     .status = 1,
     .ids = {"stray-cr"},
     .summary = "1 rule, 1 warning"},
    {.name = "StaleInMoreThanTenRules",
     .dat = eleven_new + "0@4C@argv_dump\n",
     .out = stale_ten + "fileid.idx: note: and 2 more rules differ\n",
     .status = 1,
     .idx = idx_state::old,
     .old_dat = eleven_old + "0@6C@argv_dump\n",
     .ids = std::vector<std::string>(12, "idx-stale"),
     .summary = "12 rules, 1 warning, 11 notes"},
    {.name = "StaleInElevenRules",
     .dat = eleven_new,
     .out = stale_ten + "fileid.idx: note: and 1 more rule differs\n",
     .status = 1,
     .idx = idx_state::old,
     .old_dat = eleven_old,
     .ids = std::vector<std::string>(12, "idx-stale"),
     .summary = "11 rules, 1 warning, 11 notes"},
    // A finding that the author accepts, by its ID, on the rule's own line;
    // an ID that names another finding accepts nothing.
    {.name = "AcceptedOnItsLine",
     .dat = "2@4344@argv_dump a\n"
            "0@41424344@argv_dump b ; korvo-rules: ignore sig-odd,shadow\n"
            "2@434445@argv_dump c ; korvo-rules: ignore sig-cut\n",
     .out = "fileid.dat:3: warning: never met: line 1 (43 44 at offset 2) "
            "meets every file that this rule meets\n",
     .status = 1,
     .ids = {"shadow"},
     .summary = "3 rules, 1 warning"},
    // The same in a rule file of CR LF lines: the CR ends the last ID.
    {.name = "AcceptedOnItsLineCrLf",
     .dat = "2@4344@argv_dump a\r\n"
            "0@41424344@argv_dump b ; korvo-rules: ignore sig-odd,shadow\r\n"
            "2@434445@argv_dump c ; korvo-rules: ignore sig-cut\r\n",
     .out = "fileid.dat:3: warning: never met: line 1 (43 44 at offset 2) "
            "meets every file that this rule meets\n",
     .status = 1,
     .ids = {"shadow"},
     .summary = "3 rules, 1 warning"},
    // korvo-open takes a MIME type first.
    {.name = "KorvoOpenType",
     .dat = "0@4D@korvo-open image/png %f\n0@5A@korvo-open png %f\n"
            "0@5B@/nosuch/korvo-open\n0@5C@argv_dump png %f\n",
     .out = "fileid.dat:1: note: the program \"korvo-open\" is not found "
            "along PATH (as this check sees it)\n"
            "fileid.dat:2: note: the program \"korvo-open\" is not found "
            "along PATH (as this check sees it)\n"
            "fileid.dat:2: warning: korvo-open is given the type \"png\", "
            "which is not of the form type/subtype: it opens nothing and ends "
            "with status 2\n"
            "fileid.dat:3: note: the program \"/nosuch/korvo-open\" is not "
            "found (as this check sees it)\n"
            "fileid.dat:3: warning: korvo-open is given no type: it opens "
            "nothing and ends with status 2\n",
     .status = 1,
     .ids = {"prog-missing", "prog-missing", "open-type", "prog-missing",
             "open-type"},
     .summary = "4 rules, 2 warnings, 3 notes, 3 commands' programs are not "
                "on PATH"},
};

INSTANTIATE_TEST_SUITE_P(Rules, Check, testing::ValuesIn(chk_rows), chk_name);

const std::string agree_dat = "; rules\n"
                              "0@4D5A@argv_dump exe %f %d x%fy ; exe: MZ\n"
                              "0@504B@argv_dump zip -l %f ; zip\n"
                              "0@5A5A\n"
                              "0@2321@%f x ; script\n"
                              "0@00@argv_dump any %f ; default\n";

// The words of the block's "runs" line, up to its end outside quotes: a quoted
// line end belongs to a word.
std::string runs_words(const std::string &out)
{
    const auto at = out.find("    runs");
    if (at == std::string::npos)
        return "<none>";
    const auto from = out.find(": ", at) + 2;
    bool quoted = false;
    std::size_t i = from;
    for (; i < out.size() && (quoted || out[i] != '\n'); ++i) {
        if (out[i] == '\'')
            quoted = !quoted;
        else if (out[i] == '\\' && !quoted)
            ++i;
    }
    return out.substr(from, i - from);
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
        const run_res korvo = run_korvo(in, args);
        ASSERT_EQ(korvo.status, 0);
        const auto want = dumped_args(in);
        const run_res res = rules(wargs);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        // which tells of korvo's warning exactly when korvo gives it.
        const std::string need = "Need a second argument";
        EXPECT_EQ(res.out.find(need) != std::string::npos,
                  korvo.err.find(need) != std::string::npos)
            << res.out;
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

// A run of which: the rule file, the files in work/, the arguments after
// "which", what it prints and its status. @BIN@ stands for the directory of
// the programs and the rules.
struct which_row {
    std::string name;
    std::string dat;
    std::vector<std::pair<std::string, std::string>> files; // name, bytes
    std::vector<std::string> args;
    std::string out;
    int status = 0;
    std::string err{};
    bool built = false; // korvo builds the index first
    // korvo's status for each file of `files`, where the row checks that
    // which foretells it.
    std::optional<int> korvo{};
    // Programs put in bin/ beside korvo: name, contents, mode.
    std::vector<std::tuple<std::string, std::string, mode_t>> progs{};
};

[[maybe_unused]] void PrintTo(const which_row &r, std::ostream *os)
{
    *os << r.name;
}

class Which : public RulesTool,
              public testing::WithParamInterface<which_row> {};

// Every @BIN@ of `s` made the directory `bin`.
std::string with_bin(std::string s, const std::string &bin)
{
    for (auto at = s.find("@BIN@"); at != std::string::npos;
         at = s.find("@BIN@", at + bin.size()))
        s.replace(at, 5, bin);
    return s;
}

TEST_P(Which, Blocks)
{
    const which_row &row = GetParam();
    put_file(in.bin + "/fileid.dat", row.dat);
    for (const auto &[name, bytes] : row.files)
        put_file(in.work + "/" + name, bytes);
    for (const auto &[name, text, mode] : row.progs) {
        put_file(in.bin + "/" + name, text);
        chmod((in.bin + "/" + name).c_str(), mode);
    }
    if (row.built)
        korvo_builds();
    std::vector<std::string> args = {"which"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const run_res res = rules(args);
    EXPECT_EQ(res.out, with_bin(row.out, in.bin));
    EXPECT_EQ(res.err, row.err);
    EXPECT_EQ(res.status, row.status);
    for (const auto &f : row.files) {
        if (row.korvo) {
            EXPECT_EQ(run_korvo(in, {f.first}).status, *row.korvo) << f.first;
        }
    }
}

const std::string launch_word(200000, 'x');

const which_row which_rows[] = {
    {.name = "Blocks",
     .dat = agree_dat,
     .files = {{"photo one.exe", "MZ"}, {"z", "ZZ"}},
     .args = {"-v", "photo one.exe", "z"},
     .out = "@BIN@/fileid.dat: 5 rules\n"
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
            "    runs the command of line 3: argv_dump zip -l z\n",
     .built = true},
    // A rule before any rule with a command runs what stands at the start
    // of the file.
    {.name = "TextAtStart",
     .dat = "0@4D\n0@5A@argv_dump z\n",
     .files = {{"t", "M"}},
     .args = {"t"},
     .out = "@BIN@/fileid.dat: 2 rules\n"
            "t\nfileid.dat:1: 0@4D\n    runs the text at "
            "the start of the file: 0@4D\n"
            "    but korvo cannot start it: \"0@4D\" is "
            "not found along PATH (@BIN@) as a program it may run, so korvo "
            "would end with status 255\n"},
    // "-" alone is a file's name, as for korvo, not an option; a file that
    // korvo cannot read ends korvo with 255.
    {.name = "NoRule",
     .dat = "0@4D5A@argv_dump\n1@5A@argv_dump\n10@4D@argv_dump\n"
            "80000000@4D@argv_dump\n",
     .files = {{"t", "M"}},
     .args = {"-v", "t", "nope", "-"},
     .out = "@BIN@/fileid.dat: 4 rules\n"
            "t\n"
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
            "nope\"\n"
            "\n"
            "-\n"
            "    cannot be read: korvo says \"Error Cannot find "
            "-\"\n",
     .status = 255},
    {.name = "NoRuleMet",
     .dat = "0@4D5A@argv_dump\n1@5A@argv_dump\n10@4D@argv_dump\n"
            "80000000@4D@argv_dump\n",
     .files = {{"t", "M"}},
     .args = {"t"},
     .out = "@BIN@/fileid.dat: 4 rules\n"
            "t\n"
            "    no rule\n",
     .status = 26,
     .korvo = 26},
    // A command that the system refuses to launch: korvo ends with 255,
    // and which says so.
    {.name = "LaunchRefused",
     .dat = "0@4D@argv_dump " + launch_word + "\n",
     .files = {{"t", "M"}},
     .args = {"t"},
     .out = "@BIN@/fileid.dat: 1 rule\n"
            "t\n"
            "fileid.dat:1: 0@4D@argv_dump " +
            launch_word + "\n    runs: argv_dump " + launch_word +
            "\n    but the system refuses to launch it: a word or the "
            "whole is longer than it takes, so korvo ends with status "
            "255\n",
     .korvo = 255},
    // Under a rule error which stops as korvo would, at the rule's line.
    {.name = "RuleError",
     .dat = "0@4D@argv_dump a\n; c\n5A@\n",
     .files = {{"t", "M"}},
     .args = {"t"},
     .out = "",
     .status = 255,
     .err = "fileid.dat:3: error: Error in second argument line 1 "
            "of fileid.dat !\n"},
    // A command whose program korvo's launch cannot start: which says
    // where it was looked for and how korvo ends.
    {.name = "CannotStart",
     .dat = "0@4D@nosuch %f\n0@5A@noexec %f\n0@5B@/nosuch/x %f\n",
     .files = {{"m", "M"}, {"z", "Z"}, {"b", "["}},
     .args = {"m", "z", "b"},
     .out = "@BIN@/fileid.dat: 3 rules\n"
            "m\n"
            "fileid.dat:1: 0@4D@nosuch %f\n"
            "    runs: nosuch m\n"
            "    but korvo cannot start it: \"nosuch\" is "
            "not found along PATH (@BIN@) as a program it may run, so korvo "
            "would end with status 255\n"
            "\n"
            "z\n"
            "fileid.dat:2: 0@5A@noexec %f\n"
            "    runs: noexec z\n"
            "    but korvo cannot start it: \"noexec\" is "
            "not found along PATH (@BIN@) as a program it may run, so korvo "
            "would end with status 255\n"
            "\n"
            "b\n"
            "fileid.dat:3: 0@5B@/nosuch/x %f\n"
            "    runs: /nosuch/x b\n"
            "    but korvo cannot start it: \"/nosuch/x\" is "
            "not found as a program it may run, so korvo would end "
            "with status 255\n",
     .korvo = 255,
     .progs = {{"noexec", "#!/bin/sh\n", 0644}}},
    // A name of characters beyond ASCII is shown as itself in every line
    // of its block; a byte of no character is escaped in each of them
    // alike.
    {.name = "NameBeyondAscii",
     .dat = "0@4D@vid\xC3\xA9o %f\n",
     .files = {{"vid\xC3\xA9o", "M"}},
     .args = {"vid\xC3\xA9o", "vid\xC3\xA9o.gone", "vid\xE9o"},
     .out = "@BIN@/fileid.dat: 1 rule\n"
            "vid\xC3\xA9o\n"
            "fileid.dat:1: 0@4D@vid\xC3\xA9o %f\n"
            "    runs: vid\xC3\xA9o vid\xC3\xA9o\n"
            "    but korvo cannot start it: \"vid\xC3\xA9o\" "
            "is not found along PATH (@BIN@) as a program it may run, so "
            "korvo would end with status 255\n"
            "\n"
            "vid\xC3\xA9o.gone\n"
            "    cannot be read: korvo says \"Error Cannot find "
            "vid\xC3\xA9o.gone\"\n"
            "\n"
            "$'vid\\xE9o'\n"
            "    cannot be read: korvo says \"Error Cannot find "
            "$'vid\\xE9o'\"\n",
     .status = 255},
};

std::string which_name(const testing::TestParamInfo<which_row> &p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, Which, testing::ValuesIn(which_rows),
                         which_name);

// With a stale index (newer than the rules, as a copy may be) korvo picks
// by the index: both picks are shown, and the one by the index is what korvo
// really runs. Of as many records as the rule file has rules, one signature
// changed, it is still found stale.
TEST_F(RulesTool, WhichStaleIndexShowsBoth)
{
    const struct {
        const char *name;
        std::string old, now;
        std::string out; // after the rule file's line
        int status;
        std::vector<std::string> ran; // by korvo
    } rows[] = {
        {"OtherRules",
         "0@4D5A@argv_dump x %f\n",
         "0@5A5A@argv_dump z %f\n0@4D@argv_dump y %f\n",
         "fileid.idx: warning: the index is stale: korvo picks rules by it; "
         "korvo-rules build makes it anew\n"
         "t\n"
         "fileid.dat:2: 0@4D@argv_dump y %f\n"
         "    runs: argv_dump y t\n"
         "    the index is stale: by it korvo picks its record 1 and runs: "
         "argv_dump z t\n",
         0,
         {"z", "t"}},
        {"SameRecordCount",
         "0@5A@argv_dump z %f\n0@4D5A@argv_dump x %f\n",
         "0@5A@argv_dump z %f\n0@4D5B@argv_dump x %f\n",
         "fileid.idx: warning: the index is stale: korvo picks rules by it; "
         "korvo-rules build makes it anew\n"
         "t\n"
         "    no rule\n"
         "    the index is stale: by it korvo picks its record 2 and runs: "
         "argv_dump x t\n",
         26,
         {"x", "t"}},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        rules_changed(row.old, row.now, std::chrono::seconds(1));
        put_file(in.work + "/t", "MZ");
        const run_res res = rules({"which", "t"});
        EXPECT_EQ(res.out, in.bin + "/fileid.dat: 2 rules\n" + row.out);
        EXPECT_EQ(res.status, row.status);
        ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
        EXPECT_EQ(dumped_args(in), row.ran);
        fs::remove(in.work + "/args.out");
    }
}

// check and which on the index's stamp: silent where korvo trusts it by
// the stamp, a note where it trusts it only for the rules' bytes (a copy
// that kept the times), and a note where it builds it anew (the rules
// edited with their size and time kept); build stamps it anew.
TEST_F(RulesTool, StampVerdicts)
{
    const std::string dat = in.bin + "/fileid.dat";
    put_file(dat, "0@4D@argv_dump a %f\n");
    put_file(in.work + "/t", "MZ");
    korvo_builds();
    const std::string copy = in.root + "/copy";
    fs::create_directory(copy);
    for (const char *name : {"/fileid.dat", "/fileid.idx"}) {
        fs::copy_file(in.bin + name, copy + name);
        fs::last_write_time(copy + name, fs::last_write_time(in.bin + name));
    }
    const std::string by_hash =
        "fileid.idx: note: the rule file's size, times or identity are not "
        "those the index was built from, or it is not older than the index, "
        "but its bytes are: korvo trusts the index after it has read the "
        "rule file whole, on each run; korvo-rules build stamps it anew";
    const std::string picked = "t\nfileid.dat:1: 0@4D@argv_dump a %f\n"
                               "    runs: argv_dump a t\n";

    run_res res = rules({"check"});
    EXPECT_EQ(res.out, dat + ": 1 rule, no findings\n");
    res = rules({"which", "t"});
    EXPECT_EQ(res.out, dat + ": 1 rule\n" + picked);

    res = rules({"--dir", copy, "check"});
    EXPECT_EQ(res.out, by_hash + " [idx-hash]\n" + copy +
                           "/fileid.dat: 1 rule, 1 note\n");
    res = rules({"--dir", copy, "which", "t"});
    EXPECT_EQ(res.out,
              copy + "/fileid.dat: 1 rule\n" + by_hash + "\n" + picked);
    res = rules({"--dir", copy, "build"});
    EXPECT_EQ(res.status, 0);
    res = rules({"--dir", copy, "check"});
    EXPECT_EQ(res.out, copy + "/fileid.dat: 1 rule, no findings\n");

    // Of the same size, its time put back.
    const auto was = fs::last_write_time(dat);
    put_file(dat, "0@4D@argv_dump b %f\n");
    fs::last_write_time(dat, was);
    const std::string edited =
        "the rule file is not the one the index was built from (its bytes "
        "differ)";
    res = rules({"check"});
    EXPECT_EQ(res.out, "fileid.idx: note: " + edited +
                           ": korvo builds it anew on its next run, and "
                           "korvo-rules build builds it now [idx-old]\n" +
                           dat + ": 1 rule, 1 note\n");
    res = rules({"which", "t"});
    EXPECT_EQ(res.out, dat + ": 1 rule\nfileid.idx: note: " + edited +
                           ": korvo builds it anew and picks by the rules\n"
                           "t\nfileid.dat:1: 0@4D@argv_dump b %f\n"
                           "    runs: argv_dump b t\n");
}

// An index older than its rules is built anew by korvo, which then picks by
// the rules: which shows that pick alone; where korvo may not build it,
// that korvo runs nothing.
TEST_F(RulesTool, WhichOlderIndex)
{
    rules_changed("0@4D5A@argv_dump x %f\n",
                  "0@5A5A@argv_dump z %f\n0@4D@argv_dump y %f\n",
                  -std::chrono::seconds(1));
    put_file(in.work + "/t", "MZ");
    const std::string picked = in.bin + "/fileid.dat: 2 rules\n"
                                        "fileid.idx: note: the index is older "
                                        "than the rule file: korvo builds it "
                                        "anew and picks by the rules\n"
                                        "t\n"
                                        "fileid.dat:2: 0@4D@argv_dump y %f\n"
                                        "    runs: argv_dump y t\n";

    chmod(in.bin.c_str(), 0555);
    const run_res ro = rules({"which", "t"});
    EXPECT_EQ(ro.out.substr(ro.out.find('\n') + 1),
              "fileid.idx: error: the index is older than the rule file, and "
              "korvo cannot build it anew in its place: korvo ends with "
              "\"Cannot create fileid.idx !\" and status 255\n"
              "t\n"
              "fileid.dat:2: 0@4D@argv_dump y %f\n"
              "    runs: argv_dump y t\n"
              "    but korvo runs nothing: it ends first with \"Cannot create "
              "fileid.idx !\" and status 255\n");
    EXPECT_EQ(run_korvo(in, {"t"}).status, 255);

    chmod(in.bin.c_str(), 0755);
    const run_res res = rules({"which", "t"});
    EXPECT_EQ(res.out, picked);
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    EXPECT_EQ(dumped_args(in), (std::vector<std::string>{"y", "t"}));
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
                  in.bin +
                      "/fileid.dat: 1 rule\n"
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

// Notes of one kind are listed up to five; more are one line that counts
// them, after the warnings, and -v lists each. The last line counts them all.
TEST_F(RulesTool, CheckCountsManyNotes)
{
    const struct {
        const char *name;
        int programs;
        bool verbose;
        bool counted;
    } rows[] = {
        {"FiveListed", 5, false, false},
        {"SixCounted", 6, false, true},
        {"SixListedWithV", 6, true, false},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Rules of signatures 41, 42...; the last one, 41 42, never met.
        std::string dat;
        std::string each;
        for (int i = 1; i <= row.programs; ++i) {
            const std::string n = std::to_string(i);
            dat += "0@4" + n + "@no" + n + " %f\n";
            each += "fileid.dat:" + n + ": note: the program \"no" + n +
                    "\" is not found along PATH (as this check sees it) "
                    "[prog-missing]\n";
        }
        put_file(in.bin + "/fileid.dat", dat + "0@4142@argv_dump\n");
        rules_saved_before();
        fs::remove(in.bin + "/fileid.idx");
        korvo_builds();
        const std::string n = std::to_string(row.programs);
        const std::string shadow =
            "fileid.dat:" + std::to_string(row.programs + 1) +
            ": warning: never met: line 1 (41 at offset 0) meets every file "
            "that this rule meets [shadow]\n";
        const std::string listed =
            row.counted ? shadow + "fileid.dat: note: " + n +
                              " commands' programs are not on PATH "
                              "(korvo-rules check -v lists them) "
                              "[prog-missing]\n"
                        : each + shadow;
        const run_res res =
            rules(row.verbose ? std::vector<std::string>{"check", "-v"}
                              : std::vector<std::string>{"check"});
        EXPECT_EQ(res.out, listed + in.bin + "/fileid.dat: " +
                               std::to_string(row.programs + 1) +
                               " rules, 1 warning, " + n + " notes, " + n +
                               " commands' programs are not on PATH\n");
        EXPECT_EQ(res.status, 1);
    }
}

// check looks for a command's program as korvo's launch does: an empty
// entry of PATH, at either end or between two colons, is the current
// directory.
TEST_F(RulesTool, CheckSearchEmptyPathEntry)
{
    put_file(in.bin + "/fileid.dat", "0@4D@here_prog\n");
    fs::copy_file(in.bin + "/argv_dump", in.work + "/here_prog");
    const std::string missing =
        "fileid.dat:1: note: the program \"here_prog\" is not found along "
        "PATH (as this check sees it) [prog-missing]\n";

    const struct {
        const char *name;
        std::string path;
        bool found;
    } rows[] = {
        {"EmptyFirst", ":" + in.bin, true},
        {"EmptyBetween", in.bin + "::/nowhere", true},
        {"EmptyLast", in.bin + ":", true},
        {"EmptyAlone", "", true},
        {"NoneEmpty", in.bin + ":/nowhere", false},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const run_res res = rules({"check"}, {"-PATH", "PATH=" + row.path});
        const bool noted = res.out.find(missing) != std::string::npos;
        EXPECT_EQ(noted, !row.found) << res.out;
        // korvo agrees: it runs the program of the current directory.
        fs::remove(in.work + "/args.out");
        put_file(in.work + "/t", "M");
        fs::remove(in.bin + "/fileid.idx");
        const run_res korvo =
            run_korvo(in, {"t"}, {"-PATH", "PATH=" + row.path});
        EXPECT_EQ(korvo.status == 0, row.found);
    }
}

// A program named as a shell's own reserved word or built-in: the words
// which shows, pasted into sh, run the program that korvo runs, with the
// same arguments, and never what the shell would make of that name.
TEST_F(RulesTool, WhichShellOwnNamePasted)
{
    const struct {
        const char *name;
        std::string prog; // a recorder of that name in bin/; "" for none
        std::string act;
    } rows[] = {
        {"Exec", "exec", "exec argv_dump %f"},
        {"If", "if", "if argv_dump %f"},
        {"Eval", "eval", "eval argv_dump %f"},
        {"Cd", "cd", "cd %f"},
        {"Echo", "echo", "echo -n %f"},
        {"Brace", "{", "{ argv_dump %f"},
        // No program can be named ".": korvo runs nothing, and neither may
        // the pasted line (the shell would read ./x and run what it says).
        {"Dot", "", ". ./x %f"},
    };

    const std::vector<std::string> env = {"-PATH",
                                          "PATH=" + in.bin + ":/usr/bin:/bin"};
    put_file(in.work + "/victim", "M");
    put_file(in.work + "/x", "argv_dump sourced\n");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.prog.empty())
            fs::copy_file(in.bin + "/argv_dump", in.bin + "/" + row.prog);
        put_file(in.bin + "/fileid.dat", "0@4D@" + row.act + "\n");
        fs::remove(in.bin + "/fileid.idx");
        fs::remove(in.work + "/args.out");
        const int korvo = run_korvo(in, {"victim"}, env).status;
        EXPECT_EQ(korvo, row.prog.empty() ? 255 : 0);
        const auto want = dumped_all(in);
        const run_res res = rules({"which", "victim"}, env);
        fs::remove(in.work + "/args.out");
        const run_res sh =
            run_prog(in, "/bin/sh", "sh", {"-c", runs_words(res.out)}, env);
        EXPECT_EQ(sh.status == 0, korvo == 0) << sh.err;
        EXPECT_EQ(dumped_all(in), want) << res.out;
        if (!row.prog.empty())
            fs::remove(in.bin + "/" + row.prog);
    }
}

// The system's limit on a launch, met at its exact boundary, as korvo
// meets it: found by korvo's own runs, the longest command it can start is
// shown as runnable and one byte more as refused. The system counts the
// program's path with the words: a longer path moves the boundary. check
// says the same.
TEST_F(RulesTool, WhichLaunchBoundary)
{
    put_file(in.work + "/t", "M");
    // `n` bytes of words of 100,000 bytes after the program's name.
    const auto dat_of = [](std::size_t n) {
        std::string act = "argv_dump";
        for (std::size_t i = 0; i < n; i += 100000) {
            act += ' ';
            act.append(std::min<std::size_t>(100000, n - i), 'x');
        }
        return "0@4D@" + act + "\n";
    };
    const auto korvo_runs = [&](std::size_t n) {
        put_file(in.bin + "/fileid.dat", dat_of(n));
        fs::remove(in.bin + "/fileid.idx");
        return run_korvo(in, {"t"}).status == 0;
    };
    const auto refused = [&](std::size_t n) {
        put_file(in.bin + "/fileid.dat", dat_of(n));
        fs::remove(in.bin + "/fileid.idx");
        const run_res res = rules({"which", "t"});
        EXPECT_EQ(res.status, 0);
        const bool which_says =
            res.out.find("\n    but the system refuses to launch it") !=
            std::string::npos;
        // check says the same of the rule.
        const run_res chk = rules({"check"});
        EXPECT_EQ(chk.out.find("the system refuses to launch the command") !=
                      std::string::npos,
                  which_says)
            << n;
        return which_says;
    };
    std::size_t lo = 0;          // korvo starts it
    std::size_t hi = 64U << 20U; // korvo does not
    ASSERT_TRUE(korvo_runs(lo));
    ASSERT_FALSE(korvo_runs(hi));
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (korvo_runs(mid) ? lo : hi) = mid;
    }
    EXPECT_FALSE(refused(lo)) << lo;
    EXPECT_TRUE(refused(lo + 1)) << lo + 1;
}

// One word at the system's limit for a single word (on Linux 32 pages, its
// NUL counted): one byte shorter, korvo starts it and which shows it
// runnable; of the limit's length, the system refuses it, and which and
// check say so.
TEST_F(RulesTool, WhichWordAtItsLimit)
{
#ifndef __linux__
    GTEST_SKIP() << "the limit on a single word is Linux's";
#endif
    put_file(in.work + "/t", "M");
    // 32 pages: 131,072 bytes where pages are of 4 KiB.
    const auto limit = 32 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

    const struct {
        const char *name;
        std::size_t len;
        bool runs;
    } rows[] = {
        {"its NUL the limit's last byte", limit - 1, true},
        {"its NUL one byte past the limit", limit, false},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string word(row.len, 'w');
        put_file(in.bin + "/fileid.dat", "0@4D@argv_dump " + word + "\n");
        fs::remove(in.bin + "/fileid.idx");
        fs::remove(in.work + "/args.out");
        const run_res k = run_korvo(in, {"t"});
        EXPECT_EQ(k.status, row.runs ? 0 : 255);
        EXPECT_EQ(dumped_args(in),
                  std::vector<std::string>{row.runs ? word : "<none>"});
        const run_res w = rules({"which", "t"});
        EXPECT_EQ(w.out.find("\n    but the system refuses to launch it") !=
                      std::string::npos,
                  !row.runs);
        const run_res chk = rules({"check"});
        EXPECT_EQ(chk.out.find("the system refuses to launch the command") !=
                      std::string::npos,
                  !row.runs);
    }
}

TEST_F(RulesTool, BuildAfterEditAsKorvo)
{
    const std::string dat = in.bin + "/fileid.dat";
    const std::string idx = in.bin + "/fileid.idx";
    put_file(dat, "0@4D@argv_dump a\n");
    korvo_builds();
    put_file(dat, "; c\r\n0@4D5A@argv_dump a\r\n1FE@55AA\n0@00@x\n");
    const run_res res = rules({"build"});
    EXPECT_EQ(res.out, in.bin + "/fileid.idx: built anew, 3 rules\n");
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
    EXPECT_EQ(res.out, in.bin +
                           "/fileid.dat: 1 rule\n"
                           "t\nfileid.dat:1: 0@4D@argv_dump bin\n    runs: "
                           "argv_dump bin\n");
    const std::string work_dat = in.work + "/fileid.dat: 1 rule\n";
    res = rules({"--dir", ".", "which", "t"});
    EXPECT_EQ(res.out, work_dat +
                           "t\nfileid.dat:1: 0@4D@argv_dump work\n    runs: "
                           "argv_dump work\n");
    res = rules({"--dir=.", "which", "t"});
    EXPECT_EQ(res.out, work_dat +
                           "t\nfileid.dat:1: 0@4D@argv_dump work\n    runs: "
                           "argv_dump work\n");
    res = rules({"--dir", in.work, "build"});
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(file_exists(in.work + "/fileid.idx"));
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
}

// A rule that runs korvo-open: which asks the korvo-open that korvo would
// run which application it would start, and shows its answer.
TEST_F(RulesTool, WhichOpensWith)
{
    put_file(in.bin + "/fileid.dat",
             "0@4D@korvo-open image/png %f\n0@5A@korvo-open audio/flac %f\n"
             "0@5B@korvo-open image/gif %f\n0@5C@korvo-open png %f\n");
    // The fake answers for image/png alone, and records how it was asked.
    put_file(in.bin + "/korvo-open",
             "#!/bin/sh\n"
             "printf '%s|' \"$@\" >>\"$0.args\"\n"
             "[ \"$1\" = --query ] || exit 2\n"
             "case $2 in\n"
             "image/png) echo image/svg+xml; "
             "echo 'Image Viewer (org.gnome.eog.desktop)';;\n"
             "image/gif) echo image/gif; exit 3;;\n"
             "*) echo \"korvo-open: no application opens $2\" >&2; exit 3;;\n"
             "esac\n");
    chmod((in.bin + "/korvo-open").c_str(), 0755);
    put_file(in.work + "/m", "M");
    put_file(in.work + "/z", "Z");
    put_file(in.work + "/g", "[");
    put_file(in.work + "/p", "\\");
    const run_res res = rules({"which", "m", "z", "g", "p"});
    EXPECT_EQ(res.out,
              in.bin + "/fileid.dat: 4 rules\n"
                       "m\n"
                       "fileid.dat:1: 0@4D@korvo-open image/png %f\n"
                       "    runs: korvo-open image/png m\n"
                       "    opens as image/svg+xml with: Image Viewer "
                       "(org.gnome.eog.desktop)\n"
                       "\n"
                       "z\n"
                       "fileid.dat:2: 0@5A@korvo-open audio/flac %f\n"
                       "    runs: korvo-open audio/flac z\n"
                       "    opens with: nothing: no application opens "
                       "audio/flac\n"
                       "\n"
                       "g\n"
                       "fileid.dat:3: 0@5B@korvo-open image/gif %f\n"
                       "    runs: korvo-open image/gif g\n"
                       "    opens as image/gif with: nothing: korvo-open ended "
                       "with status 3\n"
                       "\n"
                       "p\n"
                       "fileid.dat:4: 0@5C@korvo-open png %f\n"
                       "    runs: korvo-open png p\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(get_file(in.bin + "/korvo-open.args"),
              "--query|image/png|m|--query|audio/flac|z|--query|image/gif|g|");

    // One that cannot be started at all.
    put_file(in.bin + "/korvo-open", "#!/nosuch/sh\n");
    EXPECT_EQ(rules({"which", "m"}).out,
              in.bin + "/fileid.dat: 4 rules\n"
                       "m\n"
                       "fileid.dat:1: 0@4D@korvo-open image/png %f\n"
                       "    runs: korvo-open image/png m\n"
                       "    opens with: nothing: korvo-open could not be "
                       "started\n");
}

// By default the rules of the first korvo along PATH, as korvo finds its
// own (beside its entry, or beside the file its link leads to), else those
// beside korvo-rules itself.
TEST_F(RulesTool, RulesOfKorvoAlongPath)
{
    const std::string tool = in.root + "/tool";
    const std::string lnk = in.root + "/lnk";
    fs::create_directory(tool);
    fs::create_directory(lnk);
    fs::copy_file(KORVO_RULES_BIN, tool + "/korvo-rules");
    fs::create_symlink(in.bin + "/korvo", lnk + "/korvo");
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump bin\n");
    put_file(tool + "/fileid.dat", "0@4D@argv_dump tool\n");
    put_file(in.work + "/t", "M");
    // A korvo with no rules beside it: the first along PATH, which wins.
    const std::string bare = in.root + "/bare";
    fs::create_directory(bare);
    fs::copy_file(in.bin + "/korvo", bare + "/korvo");
    // A link to korvo with rules of its own beside it: those, as korvo
    // takes them.
    const std::string own = in.root + "/own";
    fs::create_directory(own);
    fs::create_symlink(in.bin + "/korvo", own + "/korvo");
    put_file(own + "/fileid.dat", "0@4D@argv_dump own\n");
    // A folder named korvo, beside rules, is no program.
    const std::string dirk = in.root + "/dirk";
    fs::create_directories(dirk + "/korvo");
    put_file(dirk + "/fileid.dat", "0@4D@argv_dump dirk\n");

    const struct {
        const char *name;
        std::string path;
        std::string dat;
    } rows[] = {
        {"KorvoAlongPath", in.bin, in.bin},
        {"ThroughALink", lnk + ":" + tool, in.bin},
        {"NoKorvoAlongPath", tool, tool},
        {"KorvoWithoutRules", bare + ":" + in.bin, tool},
        {"LinkWithRulesBeside", own + ":" + in.bin, own},
        {"FolderNamedKorvoFirst", dirk + ":" + in.bin, in.bin},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const run_res res = run_prog(in, tool + "/korvo-rules", "korvo-rules",
                                     {"which", "t"}, {"PATH=" + row.path});
        EXPECT_EQ(res.out.substr(0, res.out.find('\n') + 1),
                  row.dat + "/fileid.dat: 1 rule\n");
    }
}

// --dir before or after the command; a directory that is not there is named.
TEST_F(RulesTool, DirAnywhere)
{
    put_file(in.work + "/fileid.dat", "0@4D@argv_dump work\n");
    put_file(in.work + "/t", "M");
    const std::string dat = in.work + "/fileid.dat";
    run_res res = rules({"check", "--dir", "."});
    EXPECT_EQ(res.out, "fileid.idx: note: there is no index yet: korvo "
                       "builds it on its next run, and korvo-rules build "
                       "builds it now [idx-none]\n" +
                           dat + ": 1 rule, 1 note\n");
    res = rules({"build", "--dir=" + in.work});
    EXPECT_EQ(res.out, in.work + "/fileid.idx: built anew, 1 rule\n");
    EXPECT_EQ(res.status, 0);
    res = rules({"which", "t", "--dir", "."});
    EXPECT_EQ(res.out, dat + ": 1 rule\nt\nfileid.dat:1: 0@4D@argv_dump "
                             "work\n    runs: argv_dump work\n");
    res = rules({"check", "--dir", "nosuch"});
    EXPECT_EQ(res.err, "korvo-rules: --dir nosuch: no such directory\n");
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.status, 255);
}

// build ends with the number of warnings that check would show.
TEST_F(RulesTool, BuildCountsWarnings)
{
    put_file(in.bin + "/fileid.dat", "0@4D5@argv_dump\n0@4D@argv_dump\n");
    run_res res = rules({"build"});
    EXPECT_EQ(res.out, in.bin + "/fileid.idx: built anew, 2 rules\n" + in.bin +
                           "/fileid.dat: 2 warnings; korvo-rules check "
                           "shows them\n");
    EXPECT_EQ(res.status, 0);
    put_file(in.bin + "/fileid.dat", "0@4D5@argv_dump\n");
    res = rules({"build"});
    EXPECT_EQ(res.out, in.bin + "/fileid.idx: built anew, 1 rule\n" + in.bin +
                           "/fileid.dat: 1 warning; korvo-rules check shows "
                           "it\n");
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
        {"Help",
         {"--help"},
         0,
         "Usage: korvo-rules [--dir DIR] check [-v]\n",
         ""},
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
         "korvo-rules: check takes -v, not x\nUsage:"},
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
        // Every option that takes a value takes it after "=" too.
        {"ArgEquals",
         {"which", "--arg=x", "t"},
         255,
         "",
         "Cannot find fileid.dat !\n"},
        {"ArgEqualsEmpty",
         {"which", "--arg=", "t"},
         255,
         "",
         "Cannot find fileid.dat !\n"},
        {"FromEqualsNeedsValue",
         {"import", "--from="},
         255,
         "",
         "korvo-rules: --from needs a file\n"
         "Usage: korvo-rules [--dir DIR] import [--from FILE] [--merge]\n"},
        {"FromNeedsValue",
         {"import", "--from"},
         255,
         "",
         "korvo-rules: --from needs a file\n"
         "Usage: korvo-rules [--dir DIR] import [--from FILE] [--merge]\n"},
        {"FlagTakesNoValue",
         {"import", "--merge=yes"},
         255,
         "",
         "korvo-rules: --merge takes no value\n"
         "Usage: korvo-rules [--dir DIR] import [--from FILE] [--merge]\n"},
        // A bad word after a command: why, then that command's usage.
        {"CheckUsageAlone",
         {"check", "-x"},
         255,
         "",
         "korvo-rules: check takes -v, not -x\n"
         "Usage: korvo-rules [--dir DIR] check [-v]\n"},
        {"WhichUsageAlone",
         {"which", "--from", "x", "t"},
         255,
         "",
         "korvo-rules: unknown option --from (a file whose name starts with "
         "\"-\" goes after --)\n"
         "Usage: korvo-rules [--dir DIR] which [--arg ARG] [-v] [--] "
         "FILE...\n"},
        {"ImportTakesNoFile",
         {"import", "magic"},
         255,
         "",
         "korvo-rules: import takes --from FILE and --merge, not magic\n"
         "Usage: korvo-rules [--dir DIR] import [--from FILE] [--merge]\n"},
        {"OptionOfACommandBeforeIt",
         {"--arg", "x", "which", "t"},
         255,
         "",
         "korvo-rules: unknown command --arg\nUsage: korvo-rules [--dir DIR] "
         "check [-v]\n       korvo-rules [--dir DIR] which"},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const run_res res = rules(row.args);
        EXPECT_EQ(res.status, row.status);
        EXPECT_EQ(res.out.substr(0, row.out_start.size()), row.out_start);
        EXPECT_EQ(res.err.substr(0, row.err_start.size()), row.err_start);
        // A usage of one command is all there is.
        const bool whole = row.err_start.ends_with("\n") &&
                           row.err_start.find("Usage:") != std::string::npos;
        if (whole) {
            EXPECT_EQ(res.err, row.err_start);
        }
        EXPECT_EQ(res.out.empty(), row.out_start.empty());
    }
}

// A name that holds a line end keeps its block whole: its own line shows
// it escaped; the command, meant to be pasted, keeps plain single quotes,
// which span the line end and run right in any POSIX shell (/bin/sh here).
TEST_F(RulesTool, WhichNameWithLineEnd)
{
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump %f\n");
    const std::string name = "a\nb\r'c";
    put_file(in.work + "/" + name, "M");
    const run_res res = rules({"which", name});
    EXPECT_EQ(res.out, in.bin + "/fileid.dat: 1 rule\n"
                                "$'a\\nb\\r\\'c'\n"
                                "fileid.dat:1: 0@4D@argv_dump %f\n"
                                "    runs: argv_dump 'a\nb\r'\\''c'\n");
    EXPECT_EQ(res.status, 0);
    const run_res sh =
        run_prog(in, "/bin/sh", "sh", {"-c", "exec " + runs_words(res.out)});
    EXPECT_EQ(sh.status, 0) << sh.err;
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{name});
    // A name that cannot be read is escaped the same way in korvo's words.
    const run_res gone = rules({"which", "x\ny"});
    EXPECT_EQ(gone.out, in.bin + "/fileid.dat: 1 rule\n"
                                 "$'x\\ny'\n"
                                 "    cannot be read: korvo says \"Error "
                                 "Cannot find $'x\\ny'\"\n");
    EXPECT_EQ(gone.status, 255);
}

// A directory that others may write anywhere on the way to the rules
// through links: each hop of a chain, each link to a directory. Whoever
// may write it can turn the link to rules of their own.
TEST_F(RulesTool, CheckLinksOnTheWay)
{
    struct row {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links; // at, to
        mode_t pub_mode;
    };

    const row rows[] = {
        {"ChainThroughWritableDirectory",
         {{"bin/fileid.dat", "@ROOT@/pub/fileid.dat"},
          {"pub/fileid.dat", "@ROOT@/real/fileid.dat"}},
         0777},
        {"RelativeChainThroughWritableDirectory",
         {{"bin/fileid.dat", "../pub/x"}, {"pub/x", "../real/fileid.dat"}},
         0777},
        {"DirectoryLinkInWritableDirectory",
         {{"bin/fileid.dat", "@ROOT@/lnk/fileid.dat"},
          {"lnk", "pub/inner"},
          {"pub/inner", "../real"}},
         0777},
        {"ChainThroughOwnDirectory",
         {{"bin/fileid.dat", "@ROOT@/pub/fileid.dat"},
          {"pub/fileid.dat", "@ROOT@/real/fileid.dat"}},
         0755},
    };

    const std::string root = fs::canonical(in.root).string();
    fs::create_directory(root + "/real");
    fs::create_directory(root + "/pub");
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        put_file(root + "/real/fileid.dat", "0@4D@argv_dump\n");
        fs::remove(in.bin + "/fileid.dat");
        for (const auto &[at, to] : r.links) {
            std::string t = to;
            if (t.starts_with("@ROOT@"))
                t.replace(0, 6, root);
            fs::create_symlink(t, root + "/" + at);
        }
        chmod((root + "/pub").c_str(), r.pub_mode);
        korvo_builds();
        const run_res res = rules({"check"});
        const bool open = r.pub_mode == 0777;
        EXPECT_EQ(res.out,
                  (open ? "fileid.dat: warning: its group or everyone may "
                          "write the directory " +
                              root +
                              "/pub on the way to it (mode 777, no sticky "
                              "bit): whoever may write there can replace the "
                              "rules and chooses the command that every user "
                              "of this installation runs [way-writable]\n"
                        : "") +
                      in.bin + "/fileid.dat: 1 rule, " +
                      (open ? "1 warning" : "no findings") + "\n");
        EXPECT_EQ(res.status, open ? 1 : 0);
        chmod((root + "/pub").c_str(), 0755);
        for (const auto &l : r.links)
            fs::remove(root + "/" + l.first);
        fs::remove(in.bin + "/fileid.idx");
    }
}

// The file-size limit met (whether its signal ends the run or is ignored)
// changes no answer: which and check hold the index image in memory, so a
// write cut short cannot make which say "no rule" for a file that korvo
// matches at rule 2001, nor check call the index stale.
TEST_F(RulesTool, ImageUnderFileSizeLimit)
{
    std::string dat;
    // Signatures of 5A and two bytes without a 00 pair, each its own.
    for (int i = 0; i < 2000; ++i) {
        std::string sig = "5A";
        for (int d = i, k = 0; k < 4; ++k, d /= 15)
            sig += "123456789ABCDEF"[d % 15];
        dat += "0@" + sig + "@argv_dump z\n";
    }
    put_file(in.bin + "/fileid.dat", dat + "0@4D@argv_dump %f\n");
    put_file(in.work + "/t", "MZ");
    korvo_builds();
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    const std::string bin = in.bin + "/korvo-rules";
    const std::string which_out = in.bin + "/fileid.dat: 2001 rules\n"
                                           "t\nfileid.dat:2001: 0@4D@argv_dump "
                                           "%f\n    runs: argv_dump t\n";
    const std::string check_out =
        in.bin + "/fileid.dat: 2001 rules, no findings\n";
    for (const std::string trap : {"", "trap '' XFSZ; "}) {
        for (const std::string cmd : {"which t", "check"}) {
            SCOPED_TRACE(trap + cmd);
            // 16 blocks of 512 bytes: the image takes 56 KB.
            const run_res res = run_prog(
                in, "/bin/sh", "sh",
                {"-c", trap + "ulimit -f 16; exec \"$0\" " + cmd, bin});
            EXPECT_EQ(res.err, "");
            EXPECT_EQ(res.out, cmd == "check" ? check_out : which_out);
            EXPECT_EQ(res.status, 0);
        }
    }
}

} // namespace
