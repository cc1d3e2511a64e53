// The import of the MIME database: the magic file's reader on files made
// here for each of its traps, the rules made of what it read, the comments
// of the database's XML and what a rule file already names.
#include "ruletool/import.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/file.h"
#include "ruletool/magic.h"
#include "ruletool/mimexml.h"
#include "ruletool/mkrule.h"
#include "ruletool/paths.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

const std::string head = "MIME-Magic\0\n"s;

// A test line: its value's length as two big-endian bytes, then the value.
std::string tl(const std::string &pre, const std::string &v,
               const std::string &post = "")
{
    return pre + "=" + static_cast<char>(v.size() >> 8) +
           static_cast<char>(v.size() & 0xFF) + v + post + "\n";
}

// Each rule as "OFF@SIG TYPE", in order.
std::vector<std::string> shown_rules(const std::vector<imp_rule> &rs)
{
    std::vector<std::string> out;
    for (const imp_rule &r : rs) {
        const std::string t = rule_text(r, "");
        out.push_back(t.substr(0, t.find("@korvo-open")) + " " + r.type);
    }
    return out;
}

struct magic_row {
    const char *name;
    std::string magic; // after the header
    std::vector<std::string> want;
    std::string parents{}; // the database's "subclasses"
};

TEST(ImportRules, WhatKorvoCanHold)
{
    const std::string abcd = ">0=\0\4\x7f"
                             "B1D\n"s;
    const magic_row rows[] = {
        {"OneTest", "[50:x/a]\n" + abcd, {"0@7F423144 x/a"}},
        {"Nested",
         "[50:x/a]\n" + abcd + tl("1>4", "EFGH") + tl(">0", "\x7fX1Z"),
         {"0@7F58315A x/a"}},
        {"DeeperNested",
         "[50:x/a]\n" + abcd + tl("1>4", "EFGH") + tl("2>8", "IJKL"),
         {}},
        {"Mask",
         "[50:x/a]\n" + tl(">0",
                           "\x7f"
                           "BCD",
                           "&\xff\xff\xff\xf0"),
         {}},
        {"Range",
         "[50:x/a]\n" + tl(">0", "ABCD", "+8") + tl(">9", "EFGH", "+1"),
         {"9@45464748 x/a"}},
        {"WordTwo",
         "[50:x/a]\n" + tl(">0", "\x12\x34\x56\x78", "~2"),
         {"0@12345678 x/a", "0@34127856 x/a"}},
        {"WordFour",
         "[50:x/a]\n" + tl(">4", "\x12\x34\x56\x78", "~4"),
         {"4@12345678 x/a", "4@78563412 x/a"}},
        {"WordSameBothWays",
         "[50:x/a]\n" + tl(">0", "\x11\x11\x22\x22", "~2"),
         {"0@11112222 x/a"}},
        {"WordNotWhole", "[50:x/a]\n" + tl(">0", "\x11\x12\x13", "~2"), {}},
        {"WordZeroIsBytes",
         "[50:x/a]\n" + tl(">0", "\x12\x34\x56", "~0"),
         {"0@123456 x/a"}},
        // The database's own reader leaves the whole section out.
        {"WordThreeRefused",
         "[50:x/a]\n" + tl(">0", "WXYZ") + tl(">0", "\x12\x34\x56", "~3") +
             tl(">8", "QRST") + "[50:x/b]\n" + abcd,
         {"0@7F423144 x/b"}},
        {"HigherPriorityFirst",
         "[40:x/low]\n" +
             tl(">0", "\x7f"
                      "0WL0W") +
             "[80:x/high]\n" +
             tl(">0", "\x7f"
                      "1GH"),
         {"0@7F314748 x/high", "0@7F30574C3057 x/low"}},
        {"LongerFirst",
         "[50:x/a]\n" + abcd + "[50:x/b]\n" + tl(">0", "\x7fXYZ12") +
             tl(">8", "QRS"),
         {"0@7F58595A3132 x/b", "0@7F423144 x/a", "8@515253 x/b"}},
        {"Twenty",
         "[50:x/a]\n" + tl(">1", std::string(20, 'A')),
         {"1@4141414141414141414141414141414141414141 x/a"}},
        {"TwentyOne", "[50:x/a]\n" + tl(">1", std::string(21, 'A')), {}},
        {"ZeroBytes",
         "[50:x/a]\n" + tl(">16", "\0\0ABCD\0EF"s) + tl(">0", "AB\0CDE\0"s) +
             tl(">0", "ABCD\0EFGHI"s),
         {"5@4546474849 x/a", "12@41424344 x/a"}},
        {"Weak",
         "[50:x/a]\n" + tl(">0", "AB") + tl(">0", "%") + tl(">0", "") +
             "[30:text/x-c]\n" + tl(">0", "#include") + "[50:text/x-d]\n" +
             tl(">0", "#define X"),
         {"0@23646566696E652058 text/x-d"},
         "text/x-c text/plain\ntext/x-d text/x-c\n"},
        {"InsideAnotherTypesTest",
         "[60:x/riff]\n" + tl(">0", "RIFF") + "[50:x/wav]\n" +
             tl(">0", "RIFF") + tl("1>8", "WAVE") + "[50:x/avi]\n" +
             tl(">0", "RIFF\0\0\0\0AVI LIST"s),
         {"8@415649204C495354 x/avi"}},
        {"InsideAKindOfItsOwn",
         "[60:x/zip]\n" + tl(">0", "PK\3\4") + "[50:x/epub]\n" +
             tl(">0", "PK\3\4") + tl("1>30", "mimetype"),
         {"0@504B0304 x/zip"},
         "x/epub x/zip\n"},
        {"ShadowedByAnImportedOne",
         "[80:x/a]\n" +
             tl(">0", "\x7f"
                      "B1") +
             "[50:x/b]\n" +
             tl(">0", "\x7f"
                      "B1DEF") +
             tl(">9", "XYZ"),
         {"0@7F4231 x/a", "9@58595A x/b"},
         "x/b x/a\n"},
        {"NoMagicDropsEarlier",
         "[50:x/a]\n" + tl(">0", "\x7fX1Z") + ">0=__NOMAGIC__\n" + abcd,
         {"0@7F423144 x/a"}},
        {"UnknownAtLineEndSkipsLine",
         "[50:x/a]\n" + tl(">0", "\x7fX1Z", "!later") + abcd,
         {"0@7F423144 x/a"}},
        {"OffsetBeyond32Bits", "[50:x/a]\n" + tl(">2147483648", "ABCD"), {}},
        {"TypeThatWouldBreakTheLine",
         "[50:x/a b]\n" +
             tl(">0", "\x7f"
                      "AAA") +
             "[50:x/a\n0@00]\n" +
             tl(">0", "\x7f"
                      "BBB") +
             "[50:xa]\n" +
             tl(">0", "\x7f"
                      "CCC") +
             "[50:x/a;b]\n" +
             tl(">0", "\x7f"
                      "DDD") +
             "[50:x/a+b]\n" + tl(">1", "WXYZ"),
         {"1@5758595A x/a+b"}},
        // A short signature of printable text at the start is one that
        // text opens with too: words, numbers, punctuation, line ends.
        {"TextOpenings",
         "[50:x/a]\n" + tl(">0", "PACK") + tl(">0", "Article") +
             tl(">0", "PACKAGES") + tl(">0", "[1]") + tl(">0", "{1}") +
             tl(">0", "0 HEAD") + tl(">0", "%YAML") + tl(">0", "MP+") +
             tl(">0", "[Unit]\n") + tl(">0", "a\tb") + tl(">1", "PACK") +
             tl(">0", "SplineFontDB") + tl(">0", "PACKAGES2") +
             tl(">0", "MP+\x7f"),
         {"0@53706C696E65466F6E744442 x/a", "0@5041434B4147455332 x/a",
          "0@4D502B7F x/a", "1@5041434B x/a"}},
        {"Empty", "", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const magic_res db = read_magic(head + row.magic);
        EXPECT_EQ(db.fault, "");
        EXPECT_EQ(shown_rules(make_rules(db, {}, read_parents(row.parents))),
                  row.want);
    }
}

TEST(ImportRules, NotAWholeMagicFile)
{
    const std::string sect = "[50:x/a]\n"s;

    const struct {
        const char *name;
        std::string bytes;
        std::string fault;
    } rows[] = {
        {"NoHeader", sect + tl(">0", "ABCD"),
         "not a MIME magic file: it does not start with \"MIME-Magic\""},
        {"HeaderWithoutNul", "MIME-Magic\n" + sect,
         "not a MIME magic file: it does not start with \"MIME-Magic\""},
        {"EmptyFile", "",
         "not a MIME magic file: it does not start with \"MIME-Magic\""},
        {"ValueCut", head + sect + ">0=\0\x08"s + "ABC",
         "cut short at byte 29"},
        {"LengthCut", head + sect + ">0=\0"s, "cut short at byte 25"},
        {"MaskCut",
         (head + sect + tl(">0", "ABCD", "&\xff\xff\xff\xff")).substr(0, 32),
         "cut short at byte 32"},
        {"NoLineEnd", (head + sect + tl(">0", "ABCD")).substr(0, 30),
         "cut short at byte 30"},
        {"SectionCut", head + "[50:x/a", "cut short at byte 19"},
        {"TestBeforeSection", head + tl(">0", "ABCD"), "no \"[\" at byte 12"},
        {"NoOffset", head + sect + ">=\0\4ABCD\n"s, "no offset at byte 22"},
        {"NoPriority", head + "[x/a]\n", "no priority at byte 13"},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_magic(row.bytes).fault, row.fault);
    }
}

// Cut at every length, a file is whole where a line ends and cut short
// anywhere else, never misread.
TEST(ImportRules, EveryCut)
{
    const std::string whole = head + "[80:x/a]\n" + tl(">0", "AB\n[CD"s) +
                              tl("1>4", "\0\n"s) + "[50:x/b]\n" +
                              tl(">12", "WXYZ", "&\xff\n\xff\xff~2+3");
    for (std::size_t n = head.size(); n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        const magic_res db = read_magic(whole.substr(0, n));
        const bool at_line_end =
            n == head.size() || n == 21 || n == 33 || n == 42 || n == 51;
        EXPECT_EQ(db.fault,
                  at_line_end ? "" : "cut short at byte " + std::to_string(n));
    }
    const magic_res db = read_magic(whole);
    ASSERT_EQ(db.fault, "");
    ASSERT_EQ(db.sects.size(), 2U);
    EXPECT_EQ(db.sects[0].tests.size(), 2U);
    EXPECT_TRUE(db.sects[0].tests[0].has_kids);
    const magic_test &t = db.sects[1].tests.at(0);
    EXPECT_EQ(t.off, 12);
    EXPECT_TRUE(t.masked);
    EXPECT_EQ(t.word, 2);
    EXPECT_EQ(t.range, 3);
}

TEST(ImportRules, Comment)
{
    const std::string one =
        "<?xml version=\"1.0\"?>\n<mime-type xmlns=\"x\" type=\"image/png\">\n"
        "  <comment xml:lang=\"de\">PNG-Bild</comment>\n"
        "  <comment>PNG\n   image &amp; &lt;more&gt; &#233;&#x41;</comment>\n"
        "</mime-type>\n";
    EXPECT_EQ(xml_comment(one, "image/png"), "PNG image & <more> \xc3\xa9"
                                             "A");
    EXPECT_EQ(xml_comment(one, "image/pn"), "");
    const std::string pkg =
        "<mime-info>\n<mime-type type=\"a/b\">\n<glob pattern=\"*.b\"/>\n"
        "</mime-type>\n<mime-type type=\"a/c\">\n<comment>C file</comment>\n"
        "</mime-type>\n</mime-info>\n";
    // a/b has no comment of its own: the next type's is not taken.
    EXPECT_EQ(xml_comment(pkg, "a/b"), "");
    EXPECT_EQ(xml_comment(pkg, "a/c"), "C file");
    EXPECT_EQ(
        rule_text({.type = "a/c", .s = {.off = 0x1FE, .sig = "U\xaa\x01"}},
                  "C file"),
        "1FE@55AA01@korvo-open a/c %f ; a/c: C file (MIME database)");
}

void put(const std::string &path, const std::string &bytes)
{
    const file_ptr f(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()),
              bytes.size());
}

std::string got(const std::string &path)
{
    const file_ptr f(open_rd(path));
    return f ? all_bytes(f.get()) : "<none>";
}

file_ptr stream_of(const std::string &bytes)
{
    file_ptr f(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    return f;
}

// The database's comment never reads as the author's own word to
// korvo-rules: it accepts no finding of check.
TEST(ImportRules, CommentIsNotTheAuthors)
{
    const imp_rule r{.type = "a/korvo-rules", .s = {.off = 1, .sig = "\x7fZZ"}};
    const std::string line =
        rule_text(r, "ignore W1, see korvo-rules: ignore sig-cut,a") + "\n";
    EXPECT_EQ(line, "1@7F5A5A@korvo-open a/korvo-rules %f ; a/korvo-rules : "
                    "ignore W1, see korvo-rules : ignore sig-cut,a (MIME "
                    "database)\n");
    const file_ptr dat = stream_of(line);
    EXPECT_TRUE(load_rules(dat.get()).accepted.empty());
}

// What a rule file names, and where the block goes: before the first rule
// that meets every file, or after the last rule.
TEST(ImportRules, WhatTheRuleFileNames)
{
    const struct {
        const char *name;
        std::string dat;
        std::size_t at;
        std::vector<std::string> types;
    } rows[] = {
        {"BeforeCatchAll",
         "; c\n0@4142@korvo-open x/a %f ; x\n0@00@file %f\n0@43@x\n",
         33,
         {"x/a"}},
        {"EndOfList",
         "0@41@x\n0@42@korvo-open x/b@c %f\n\n0@43@y\n",
         32,
         {"x/b@c"}},
        {"ProgramsOfThatBaseName",
         "0@41@/usr/bin/korvo-open x/a %f\n0@42@C:\\k\\korvo-open.exe x/b\n"
         "0@43@korvo-opener x/c %f\n0@44@x korvo-open x/d\n",
         108,
         {"x/a", "x/b"}},
        {"AfterCommentsWhenNoRule", "; a\n; b\n\n0@41@x\n", 8, {}},
        // A rule that meets every file and takes an earlier rule's command
        // keeps it: the block goes before that rule.
        {"BeforeTheCommandThatCatchAllTakes",
         "0@41@x\n0@42@y %f\n0@43\n0@00\n",
         7,
         {}},
        {"CatchAllTakesNoCommand", "0@41\n0@00\n", std::string::npos, {}},
        {"AtCtrlZ",
         "0@41@x\n\x1a"
         "0@42@y\n",
         7,
         {}},
        {"EmptyFile", "", 0, {}},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const file_ptr dat = stream_of(row.dat);
        const rule_set rs = load_rules(dat.get());
        std::size_t at = 99;
        const known_rules k = rules_known(rs, row.dat, at);
        EXPECT_EQ(at, row.at);
        EXPECT_EQ(std::vector<std::string>(k.types.begin(), k.types.end()),
                  row.types);
    }
}

// What is left out as an opening of text is told.
TEST(ImportRules, TextOpeningsTold)
{
    const magic_res db = read_magic(
        head + "[50:text/x-mpl2]\n" + tl(">0", "[1]") + tl(">0", "[0]") +
        "[50:x/b]\n" + tl(">0", "BPS1") + tl(">4", "BPS1"));
    std::vector<imp_rule> left;
    EXPECT_EQ(shown_rules(make_rules(db, {}, {}, &left)),
              (std::vector<std::string>{"4@42505331 x/b"}));
    EXPECT_EQ(shown_rules(left), (std::vector<std::string>{
                                     "0@42505331 x/b", "0@5B315D text/x-mpl2",
                                     "0@5B305D text/x-mpl2"}));
}

// A type is left out when a rule of the file runs korvo-open for it, when
// a rule's signature at the same place equals or begins one of its own,
// and when one of its own begins a rule's signature.
TEST(ImportRules, LeavesOutWhatTheFileNames)
{
    const magic_res db = read_magic(
        head + "[50:x/a]\n" + tl(">0", "ABCD") + "[50:x/b]\n" +
        tl(">0", "WXYZ") + tl(">8", "QRST") + "[50:x/c]\n" + tl(">2", "CDE") +
        "[50:x/d]\n" + tl(">4", "MNO") + "[50:x/e]\n" +
        tl(">0", "\x7f"
                 "F1") +
        // Named by a test that gives no rule (nested, too long) but not by
        // a guess of 2 bytes.
        "[50:x/f]\n" +
        tl(">0", "\x7f"
                 "ELF") +
        tl("1>5", "\1\1\1") +
        tl(">9", "\x7f"
                 "Cor") +
        "[50:x/g]\n" +
        tl(">0", "\x7f"
                 "E") +
        tl(">9", "\x7fGG") + "[50:x/h]\n" + tl(">0", std::string(30, 'M')) +
        tl(">40", "\x7fHH"));
    known_rules k;
    k.types = {"x/a"};
    idx_rec r1{.sig_off = 8};
    std::copy_n("QR", 2, r1.sig.begin());
    idx_rec r2{.sig_off = 3};
    std::copy_n("LMNOP", 5, r2.sig.begin());
    idx_rec r3{.sig_off = 0};
    std::copy_n("\x7f"
                "ELF",
                4, r3.sig.begin());
    idx_rec r4{.sig_off = 3};
    std::copy_n("MMM", 3, r4.sig.begin());
    k.recs = {r1, r2, r3, r4};
    EXPECT_EQ(shown_rules(make_rules(db, k, {})),
              (std::vector<std::string>{"0@7F4631 x/e", "2@434445 x/c",
                                        "9@7F4747 x/g"}));
}

// A rule file that changed after it was read is never replaced: not when
// its size shows it, nor when only its bytes do (a save within the same
// tick of the clock, of the same size).
// A scratch folder of its own, removed however the test ends.
using ImportMerge = inst_test;

TEST_F(ImportMerge, RulesChangedAtTheRename)
{
    namespace fs = std::filesystem;
    const std::string dir = in.work + "/rules";
    fs::create_directories(dir);
    const data_paths p = data_in(dir);
    const std::string read = "0@41@x %f\n0@00@y %f\n";

    const struct {
        const char *name;
        std::string saved;
    } rows[] = {
        {"Longer", "0@41@xx %f\n0@00@y %f\n"},
        {"SameSizeAndTime", "0@42@x %f\n0@00@y %f\n"},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        put(p.dat, read);
        file_ptr f(open_rd(p.dat));
        ASSERT_TRUE(f);
        rule_set rs = load_rules(f.get());
        rs.stamp = stamp_of(f.get());
        f.reset();
        std::error_code ec;
        const auto when = fs::last_write_time(p.dat, ec);
        put(p.dat, row.saved);
        fs::last_write_time(p.dat, when, ec);
        EXPECT_EXIT(merge_into(p, rs, read, "; new\n" + read),
                    testing::ExitedWithCode(255),
                    "^korvo-rules: fileid.dat changed while it was read: "
                    "nothing was written\n$");
        EXPECT_EQ(got(p.dat), row.saved);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir),
                                fs::directory_iterator()),
                  1);
    }
}

} // namespace
