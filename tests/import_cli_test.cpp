// Black-box runs of korvo-rules import: a magic file and the database's XML
// made by the test beside it, the rule file merged in one step and its
// index built, a second run that adds nothing, and the rule file untouched
// by every failure.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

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

const std::string magic =
    "MIME-Magic\0\n"s + "[80:x/new]\n" + tl(">0", "NEWFM1") + "[50:x/plain]\n" +
    tl(">8", "PLN\0\0XYZW"s) + "[50:x/named]\n" + tl(">0", "NAMED");

const std::string rules = "; my rules\n"
                          "10@4E414D4544@korvo-open x/named %f ; named\n"
                          "0@4D5A@file %f ; exe\n"
                          "0@00@file %f ; default\n";

const std::string block =
    "; korvo-rules import: 2 rules for 2 of the 3 types with magic in MAGIC\n"
    "0@4E4557464D31@korvo-open x/new %f ; x/new: New & improved format "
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

    std::string want_block() const
    {
        std::string b = block;
        b.replace(b.find("MAGIC"), 5, mime + "/magic");
        return b;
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
                               want_block() + "0@00@file %f ; default\n";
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
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"), named + "\n" + want_block());
    put_file(in.bin + "/fileid.dat", "; a\r\n" + named + "\r\n\r\nnotes\r\n");
    ASSERT_EQ(import({"--merge", "--from", mime + "/magic"}).status, 0);
    std::string crlf;
    for (const char c : want_block())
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
             "MIME-Magic\0\n"s + "[80:x/new]\n" + tl(">0", "NEWFM1"));
    const run_res r = import({"--merge", "--from", mime + "/magic"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "fileid.dat: 1 rule imported from " + mime + "/magic\n" +
                         in.bin + "/fileid.idx: built anew, 4 rules\n");
    const std::string b = want_block();
    EXPECT_EQ(get_file(in.bin + "/fileid.dat"),
              rules.substr(0, rules.find("0@00@")) +
                  "; korvo-rules import: 1 rule for 1 of the 1 type with "
                  "magic in " +
                  mime + "/magic\n" +
                  b.substr(b.find('\n') + 1, b.find("D@") - b.find('\n') - 1) +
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
};

INSTANTIATE_TEST_SUITE_P(Magic, ImportFails, testing::ValuesIn(bad_rows),
                         [](const testing::TestParamInfo<bad_row> &p) {
                             return p.param.name;
                         });

} // namespace
