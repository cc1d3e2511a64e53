// Black-box runs of korvo-rules import: a magic file and the database's XML
// made by the test beside it, the rule file merged in one step and its
// index built, a second run that adds nothing, and the rule file untouched
// by every failure.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixture.h"

#include <gtest/gtest.h>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// A test line of a magic file: the value's length as two big-endian bytes.
std::string tl(const std::string &pre, const std::string &v)
{
    return pre + "=" + static_cast<char>(v.size() >> 8) +
           static_cast<char>(v.size() & 0xFF) + v + "\n";
}

const std::string magic = "MIME-Magic\0\n"s + "[80:x/new]\n" +
                          tl(">0", "\x89NEWFM") + tl(">0", "[1]") +
                          "[50:x/plain]\n" + tl(">8", "PLN\0\0XYZW"s) +
                          "[50:x/named]\n" + tl(">0", "NAMED");

const std::string rules = "; my rules\n"
                          "10@4E414D4544@korvo-open x/named %f ; named\n"
                          "0@4D5A@file %f ; exe\n"
                          "0@00@file %f ; default\n";

const std::string block =
    "; korvo-rules import: 2 rules for 2 of the 3 types with magic in MAGIC\n"
    "; left out, as text may open with it too: 0@5B315D for x/new\n"
    "0@894E4557464D@korvo-open x/new %f ; x/new: New & improved format "
    "(MIME database)\n"
    "D@58595A57@korvo-open x/plain %f ; x/plain: Plain one (MIME database)\n";

class Import : public inst_test {
  protected:
    void SetUp() override
    {
        inst_test::SetUp();
        fs::copy_file(KORVO_RULES_BIN, in.bin + "/korvo-rules");
        mime = in.root + "/share/mime";
        fs::create_directories(mime + "/x");
        fs::create_directories(mime + "/packages");
        put_file(mime + "/magic", magic);
        put_file(mime + "/x/new.xml",
                 "<mime-type type=\"x/new\"><comment xml:lang=\"de\">Neu"
                 "</comment><comment>New &amp; improved\nformat</comment>"
                 "</mime-type>");
        put_file(mime + "/packages/a.xml",
                 "<mime-info><mime-type type=\"x/plain\">\n<comment>Plain "
                 "one</comment></mime-type></mime-info>");
        put_file(in.bin + "/fileid.dat", rules);
    }

    run_res import(const std::vector<std::string> &args,
                   const std::vector<std::string> &env = {})
    {
        std::vector<std::string> a = {"import"};
        a.insert(a.end(), args.begin(), args.end());
        return run_prog(in, in.bin + "/korvo-rules", in.bin + "/korvo-rules", a,
                        env);
    }

    // The block as import prints it.
    std::string want_block() const
    {
        std::string b = block;
        b.replace(b.find("MAGIC"), 5, mime + "/magic");
        return b;
    }

    // The block as a merge puts it in: without the lines on what was left
    // out.
    std::string merged_block() const
    {
        std::string b = want_block();
        const auto at = b.find("; left out");
        return b.erase(at, b.find('\n', at) + 1 - at);
    }

    std::string mime;
};

TEST_F(Import, PrintsTheBlock)
{
    const run_res r = import({"--from", mime + "/magic"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // x/plain has no file of its own: its comment is in the package file.
    EXPECT_EQ(r.out, want_block());
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), rules);
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
}

// Merged before the rule that meets every file, in one step with the mode
// kept, the index built as korvo builds it; a second run adds nothing.
TEST_F(Import, MergeThenNothingNew)
{
    ASSERT_EQ(chmod((in.bin + "/fileid.dat").c_str(), 0640), 0);
    const run_res r = import({"--merge", "--from=" + mime + "/magic"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "fileid.dat: 2 rules imported from " + mime + "/magic\n" +
                         in.bin + "/fileid.idx: built anew, 5 rules\n");
    const std::string merged = rules.substr(0, rules.find("0@00@")) +
                               merged_block() + "0@00@file %f ; default\n";
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), merged);

    struct stat st {};

    ASSERT_EQ(stat((in.bin + "/fileid.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    const std::string idx = get_file(in.bin + "/fileid.idx");
    fs::remove(in.bin + "/fileid.idx");
    ASSERT_EQ(run_korvo(in, {}).status, 255);
    EXPECT_EQ(get_file(in.bin + "/fileid.idx"), idx);
    expect_clean_bin(in);

    const run_res again = import({"--merge", "--from", mime + "/magic"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out,
              "fileid.dat: nothing new to import from " + mime + "/magic\n");
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), merged);
    EXPECT_EQ(import({"--from", mime + "/magic"}).out, "");
}

// At the end of a list whose last line has no line end, and in the line
// ends of a rule file of CR LF lines.
TEST_F(Import, LineEnds)
{
    const std::string named = "10@4E414D4544@korvo-open x/named %f";
    put_file(in.bin + "/fileid.dat", named);
    ASSERT_EQ(import({"--merge", "--from", mime + "/magic"}).status, 0);
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), named + "\n" + merged_block());
    put_file(in.bin + "/fileid.dat", "; a\r\n" + named + "\r\n\r\nnotes\r\n");
    ASSERT_EQ(import({"--merge", "--from", mime + "/magic"}).status, 0);
    std::string crlf;
    for (const char c : merged_block())
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"),
              "; a\r\n" + named + "\r\n" + crlf + "\r\nnotes\r\n");
}

// A rule file that is a symbolic link: the file it leads to is merged into,
// and the link stays.
TEST_F(Import, MergeThroughLink)
{
    fs::create_directories(in.root + "/real");
    fs::rename(in.bin + "/fileid.dat", in.root + "/real/fileid.dat");
    fs::create_symlink("../real/fileid.dat", in.bin + "/fileid.dat");
    ASSERT_EQ(import({"--merge", "--from", mime + "/magic"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(in.bin + "/fileid.dat"));
    EXPECT_NE(get_file(in.root + "/real/fileid.dat"), rules);
    EXPECT_EQ(fs::directory_iterator(in.root + "/real")->path().filename(),
              "fileid.dat");
}

// A newer database: only its new type is added, after the earlier block.
TEST_F(Import, NewerDatabaseAddsOnlyNewTypes)
{
    ASSERT_EQ(import({"--merge", "--from", mime + "/magic"}).status, 0);
    const std::string before = get_file(in.bin + "/fileid.dat");
    put_file(mime + "/magic", magic + "[50:x/later]\n" + tl(">4", "LATER"));
    const run_res r = import({"--merge", "--from", mime + "/magic"});
    EXPECT_EQ(r.status, 0);
    const std::string added = "; korvo-rules import: 1 rule for 1 of the 4 "
                              "types with magic in " +
                              mime +
                              "/magic\n4@4C41544552@korvo-open x/later %f ; "
                              "x/later: (MIME database)\n";
    std::string want = before;
    want.insert(want.find("0@00@"), added);
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), want);
}

// A rule that runs korvo-open by its path names its type as well.
TEST_F(Import, OpenerByItsPath)
{
    put_file(mime + "/magic",
             "MIME-Magic\0\n"s + "[50:x/named]\n" + tl(">1", "NAMED"));
    std::string dat = rules;
    dat.replace(dat.find("korvo-open"), 10, "/usr/bin/korvo-open");
    put_file(in.bin + "/fileid.dat", dat);
    const run_res r = import({"--from", mime + "/magic"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// A database of one type: each count in the singular.
TEST_F(Import, OneOfEach)
{
    put_file(mime + "/magic",
             "MIME-Magic\0\n"s + "[80:x/new]\n" + tl(">0", "\x89NEWFM"));
    const run_res r = import({"--merge", "--from", mime + "/magic"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "fileid.dat: 1 rule imported from " + mime + "/magic\n" +
                         in.bin + "/fileid.idx: built anew, 4 rules\n");
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"),
              rules.substr(0, rules.find("0@00@")) +
                  "; korvo-rules import: 1 rule for 1 of the 1 type with "
                  "magic in " +
                  mime +
                  "/magic\n"
                  "0@894E4557464D@korvo-open x/new %f ; x/new: New & improved "
                  "format (MIME database)\n"
                  "0@00@file %f ; default\n");
}

// The desktop's database along XDG_DATA_HOME, then XDG_DATA_DIRS.
TEST_F(Import, FindsTheDesktopsDatabase)
{
    const run_res r =
        import({}, {"XDG_DATA_HOME=" + in.root + "/none",
                    "XDG_DATA_DIRS=/nowhere:" + in.root + "/share/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "; korvo-rules import: 2 rules for 2 of the 3 types with magic "
              "in " +
                  in.root + "/share/mime/magic");
    const run_res none =
        import({}, {"XDG_DATA_HOME=" + in.root + "/none", "XDG_DATA_DIRS=/a"});
    EXPECT_EQ(none.status, 255);
    EXPECT_EQ(none.err, "korvo-rules: no MIME database: there is no " +
                            in.root + "/none/mime/magic, /a/mime/magic\n");
}

// A rule that meets every file and takes the command of the rule before
// it keeps that command: the block goes before the rule it takes it from.
// One that takes no rule's command at all would get the block's: refused.
TEST_F(Import, CatchAllWithoutCommandOfItsOwn)
{
    const std::string head = "; my rules\n"
                             "10@4E414D4544@korvo-open x/named %f ; named\n";
    const std::string tail = "0@4D5A@file %f ; exe\n"
                             "0@00 ; default: file too\n"
                             "0@01\n";
    put_file(in.bin + "/fileid.dat", head + tail);
    run_res r = import({"--merge", "--from", mime + "/magic"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), head + merged_block() + tail);
    put_file(in.work + "/notes.txt", "plain notes\n");
    r = run_prog(in, in.bin + "/korvo-rules", in.bin + "/korvo-rules",
                 {"which", "notes.txt"});
    EXPECT_NE(r.out.find("fileid.dat:7: 0@00 ; default: file too\n    format: "
                         "default: file too\n    runs the command of line 6: "
                         "file notes.txt\n"),
              std::string::npos)
        << r.out;

    const std::string none = "; my rules\n0@4D5A\n0@00\n";
    put_file(in.bin + "/fileid.dat", none);
    r = import({"--merge", "--from", mime + "/magic"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "korvo-rules: fileid.dat:3: the rule that meets every "
                     "file runs the text at the start of the file: imported "
                     "rules before it would give it their command instead; "
                     "nothing was written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), none);
    expect_clean_bin(in);
}

// A rule list that a 0x1A byte ends: the block goes before that byte, where
// korvo reads it, with a line end of its own after a last line without one.
TEST_F(Import, ListEndedByCtrlZ)
{
    const std::string named = "10@4E414D4544@korvo-open x/named %f\n";
    const std::string after = "\x1a"
                              "0@41@file %f\n";
    for (const std::string &last : {named, named + "0@4D5A@file %f"}) {
        put_file(in.bin + "/fileid.dat", last + after);
        const run_res r = import({"--merge", "--from", mime + "/magic"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "fileid.dat: 2 rules imported from " + mime +
                             "/magic\n" + in.bin + "/fileid.idx: built anew, " +
                             (last == named ? "3" : "4") + " rules\n" + in.bin +
                             "/fileid.dat: 1 warning; korvo-rules check shows "
                             "it\n");
        const std::string lf = last.ends_with('\n') ? "" : "\n";
        EXPECT_EQ(get_file(in.bin + "/fileid.dat"),
                  last + lf + merged_block() + after);
    }
}

// A rule file of `n` rules before the one that meets every file, each
// rule's comment `note`.
std::string many_rules(int n, const std::string &note)
{
    std::string s = "10@4E414D4544@korvo-open x/named %f\n";
    for (int i = 0; i < n; ++i)
        s += std::to_string(i) + "@4D5A4D@file %f ; " + note + "\n";
    return s + "0@00@file %f\n";
}

// Saves `a` and `b` by turns into the file open at `fd`, in place, `pause`
// apart, until `stop`; each save is whole when it ends.
void save_in_place(int fd, const std::string &a, const std::string &b,
                   std::chrono::microseconds pause,
                   const std::atomic<bool> &stop)
{
    for (bool first = true; !stop; first = !first) {
        std::this_thread::sleep_for(pause);
        const std::string &v = first ? a : b;
        ASSERT_EQ(pwrite(fd, v.data(), v.size(), 0),
                  static_cast<ssize_t>(v.size()));
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(v.size())), 0);
    }
}

// Merges while another program saves the rule file in place again and
// again: each run either writes the rules of one whole save and its block,
// or leaves the file and says so.
TEST_F(Import, MergeRacingAnInPlaceSave)
{
    const std::string a = many_rules(10000, "one");
    const std::string b =
        many_rules(10000, "the other, saved with a longer comment");
    const auto with_block = [this](std::string v) {
        return v.insert(v.rfind("0@00@"), merged_block());
    };
    const std::string dat = in.bin + "/fileid.dat";
    int merged = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        put_file(dat, a);
        const int fd = open(dat.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::atomic<bool> stop = false;
        // Saves back to back, and some far enough apart that a merge can
        // get through between them.
        const std::chrono::microseconds pause(run % 4 == 3 ? 30000 : 0);
        std::thread saver(save_in_place, fd, a, b, pause, std::cref(stop));
        const run_res r = import({"--merge", "--from", mime + "/magic"});
        stop = true;
        saver.join();
        close(fd);
        const std::string now = get_file(dat);
        if (r.status == 0) {
            ++merged;
            EXPECT_TRUE(now == with_block(a) || now == with_block(b));
        } else {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "korvo-rules: fileid.dat changed while it was "
                             "read: nothing was written\n");
            EXPECT_TRUE(now == a || now == b);
        }
        expect_clean_bin(in);
        fs::remove(in.bin + "/fileid.idx");
    }
    // How many got through depends on the machine; each was checked.
    RecordProperty("merged", merged);
}

struct bad_row {
    std::string name;
    std::string magic; // "<none>": no such file
    std::string err;   // MAGIC stands for its path
    std::vector<std::string> args{};
};

[[maybe_unused]] void PrintTo(const bad_row &r, std::ostream *os)
{
    *os << r.name;
}

class ImportFails : public Import,
                    public testing::WithParamInterface<bad_row> {};

// Nothing is written, and nothing is left behind.
TEST_P(ImportFails, RuleFileUntouched)
{
    const bad_row &row = GetParam();
    if (row.magic == "<none>")
        fs::remove(mime + "/magic");
    else
        put_file(mime + "/magic", row.magic);
    std::vector<std::string> args = {"--merge", "--from", mime + "/magic"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const run_res r = import(args);
    std::string err = row.err;
    if (const auto at = err.find("MAGIC"); at != std::string::npos)
        err.replace(at, 5, mime + "/magic");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), rules);
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    expect_clean_bin(in);
}

const bad_row bad_rows[] = {
    {"Missing", "<none>", "korvo-rules: cannot read MAGIC\n"},
    {"BadHeader", "MIME-Magic\n[50:x/a]\n",
     "korvo-rules: MAGIC: not a MIME magic file: it does not start with "
     "\"MIME-Magic\"\n"},
    {"CutShort", magic.substr(0, magic.size() - 3),
     "korvo-rules: MAGIC: cut short at byte " +
         std::to_string(magic.size() - 3) + "\n"},
    {"UnknownOption",
     magic,
     "korvo-rules: import takes --from FILE and --merge, not -x\n"
     "Usage: korvo-rules [--dir DIR] import [--from FILE] [--merge]\n",
     {"-x"}},
    {"EmptyFrom",
     magic,
     "korvo-rules: --from needs a file\n"
     "Usage: korvo-rules [--dir DIR] import [--from FILE] [--merge]\n",
     {"--from", ""}},
};

INSTANTIATE_TEST_SUITE_P(Magic, ImportFails, testing::ValuesIn(bad_rows),
                         [](const testing::TestParamInfo<bad_row> &p) {
                             return p.param.name;
                         });

} // namespace
