// The rule file as korvo-rules reads it: the same records as korvo's
// builder writes, each with its line in the file.
#include "ruletool/ruleset.h"

#include <cstdio>
#include <string>
#include <vector>

#include "plat/file.h"
#include "ruledb/build.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// The length is passed on its own, so NUL bytes get into the file as well. C requires a reposition
// between writing and reading a stream, and the rewind is that too.
file_ptr stream_of(const std::string &bytes)
{
    file_ptr f(open_scratch());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    return f;
}

struct load_row {
    const char *name;
    std::string dat;
    std::vector<int> lines; // the rule lines' numbers
    std::vector<int> act_lines;
    int end_line = 0;
    int after_first = 0;
    int after_count = 0;
};

// Each record as the builder writes it, and the line it comes from.
TEST(LoadRules, AgreesWithTheBuilder)
{
    const load_row rows[] = {
        {"CommentsAndShared",
         "; a\n0@4D@x %f\n;b\n1FE@55AA\n0@5A@ y\n0@5B@z ; c\n",
         {2, 4, 5, 6},
         {2, 2, 2, 6}},
        {"CrLfAndStrayCr", "; a\r\n0\r@4D@x\r\n0@5A@y\r\r\n", {2, 3}, {2, 3}},
        {"NoCommandFirst", "0@4D\n0@5A@y\n", {1, 2}, {0, 2}},
        {"CtrlZEnds", "0@4D@x\n0@5A@y\x1A\n0@5B@z\n", {1, 2}, {1, 2}},
        {"NulCutsLine", "0@4D@x\0@y\n0@5A\n"s, {1, 2}, {1, 1}},
        {"BlankEnds", "0@4D@x\n\n0@5A@y\n; c\n 0@5B\n", {1}, {1}, 2, 3, 2},
        {"NoLineEndAtTheEnd", "0@4D@x\n0@5A@y", {1, 2}, {1, 2}},
        {"LongComment",
         "; "s + std::string(3000, '@') + "\n0@4D@x\n",
         {2},
         {2}},
    };
    // EXPECT checks go on after a failure, so the trace names the row that each one came from.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const file_ptr dat = stream_of(row.dat);
        const rule_set rs = load_rules(dat.get());
        EXPECT_EQ(rs.fault, rule_fault::none);
        // korvo's builder, over the same bytes.
        std::rewind(dat.get());
        const file_ptr img(open_scratch());
        EXPECT_EQ(write_idx(dat.get(), img.get()).fault, rule_fault::none);
        std::fflush(img.get());
        const std::string built = all_bytes(img.get());
        EXPECT_EQ(rs.img, built);
        std::vector<int> lines;
        std::vector<int> act_lines;
        // The first 30 bytes are taken from the built index itself, so this check is about what
        // follows them: the records in rule order, put back into bytes. Without rules the expected
        // index is only 27 bytes long.
        std::string want = built.substr(0, 30);
        for (const auto &r : rs.rules) {
            lines.push_back(r.line);
            act_lines.push_back(r.act_line);
            const rec_bytes b = rec_put(r.rec);
            want.append(b.begin(), b.end());
        }
        if (rs.rules.empty())
            want.resize(27);
        EXPECT_EQ(built, want);
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(act_lines, row.act_lines);
        EXPECT_EQ(rs.end_line, row.end_line);
        EXPECT_EQ(rs.after_first, row.after_first);
        EXPECT_EQ(rs.after_count, row.after_count);
    }
}

TEST(LoadRules, FaultAndItsLine)
{
    const struct {
        const char *name;
        std::string dat;
        rule_fault fault;
        int line;
        const char *msg;
    } rows[] = {
        {"FirstArg", "; c\n0@4D@x\n@@\n", rule_fault::first_arg, 3,
         "Error in first argument line 1 of fileid.dat !"},
        {"CrLineWithoutAtEnds", "; c\n\r5A\n", rule_fault::none, 0, ""},
        {"SecondArgAt", "0@4D@x\n;\n5A@\n", rule_fault::second_arg, 3,
         "Error in second argument line 1 of fileid.dat !"},
        {"TooLong", "0@" + std::string(42, '1') + "\n", rule_fault::sig_long, 1,
         "Signature too long line 0 of fileid.dat !"},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const file_ptr dat = stream_of(row.dat);
        const rule_set rs = load_rules(dat.get());
        EXPECT_EQ(rs.fault, row.fault);
        // A row without a fault expects 0 here and an empty message: a line without '@' ends the
        // list and is no error.
        EXPECT_EQ(rs.fault_line, row.line);
        EXPECT_EQ(fault_msg(rs), row.msg);
    }
}

} // namespace
