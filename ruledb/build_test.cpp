// Tests of the builder's reading of the rule file and of one rule line.
#include "ruledb/build.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/types.h>

#include "ruledb/rule.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

namespace {

// A rule file that delivers its first `good` bytes, then fails with EIO.
struct eio_src {
    std::string bytes;
    std::size_t good = 0;
    std::size_t at = 0;
};

ssize_t eio_read(void *c, char *buf, std::size_t size)
{
    auto *s = static_cast<eio_src *>(c);
    if (s->at >= s->good) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, s->good - s->at);
    s->bytes.copy(buf, n, s->at);
    s->at += n;
    return static_cast<ssize_t>(n);
}

// The records write_rules gives for `bytes` read until `good`, and its result.
rules_res rules_of(const std::string &bytes, std::size_t good,
                   std::string &recs)
{
    eio_src src{bytes, good};
    std::FILE *rules =
        fopencookie(&src, "rb", {eio_read, nullptr, nullptr, nullptr});
    std::FILE *out = std::tmpfile();
    if (rules == nullptr || out == nullptr)
        return {};
    const rules_res res = write_rules(rules, out);
    std::fclose(rules);
    recs.assign(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    recs.resize(std::fread(recs.data(), 1, recs.size(), out));
    std::fclose(out);
    return res;
}

} // namespace

// A read that fails part-way is no end of the rules, wherever it strikes:
// in a comment line, in a rule line, between lines, at the start.
TEST(WriteRules, ReadErrorIsNoEnd)
{
    const std::string dat = "0@4D@show %f\n; a comment\n0@5A@list %f\n";
    for (std::size_t good = 0; good < dat.size(); ++good) {
        SCOPED_TRACE(good);
        std::string recs;
        EXPECT_EQ(rules_of(dat, good, recs).fault, rule_fault::read_err);
    }
    std::string recs;
    const rules_res res = rules_of(dat, dat.size(), recs);
    EXPECT_EQ(res.fault, rule_fault::read_err) << "EIO at the end of the file";
    EXPECT_EQ(res.rule_no, 2);
}

TEST(WriteRules, WholeFileReadsToItsEnd)
{
    const std::string dat = "0@4D@show %f\n; a comment\n0@5A@list %f\n";
    std::string recs;
    const rules_res res = rules_of(dat + "\n", dat.size() + 1, recs);
    EXPECT_EQ(res.fault, rule_fault::none);
    EXPECT_EQ(recs, idx_rec_bytes(0, "M", 5) + idx_rec_bytes(0, "Z", 30));
}

// A whole index, header included, into a stream in memory.
TEST(WriteIdx, HeaderThenRecords)
{
    std::string dat = "; c\n0@4D@show %f\n";
    std::FILE *rules = fmemopen(dat.data(), dat.size(), "rb");
    std::FILE *out = std::tmpfile();
    ASSERT_NE(rules, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(write_idx(rules, out).fault, rule_fault::none);
    std::string got(100, '\0');
    std::rewind(out);
    got.resize(std::fread(got.data(), 1, got.size(), out));
    EXPECT_EQ(got, idx_header() + idx_rec_bytes(0, "M", 9));
    std::fclose(rules);
    std::fclose(out);
}

// The last position a record can hold, and the first it cannot.
TEST(ReadRule, PositionsOf32Bits)
{
    struct row {
        const char *name;
        std::int64_t line_start;
        std::string line;
        rule_fault want;
        std::int32_t act_pos;
    };

    const std::int64_t top = INT32_MAX;
    const row rows[] = {
        {"action at the last position", top - 5, "0@4D@x", rule_fault::none,
         INT32_MAX},
        {"action one past it", top - 4, "0@4D@x", rule_fault::pos_big, 7},
        {"CR before the action counts", top - 5, "0@4D\r@x",
         rule_fault::pos_big, 7},
        {"action 4 GiB on", 0x100000000 - 5, "0@4D@x", rule_fault::pos_big, 7},
        {"no action of its own far on", 0x100000000, "0@4D", rule_fault::none,
         7},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string text;
        ASSERT_EQ(line_class(r.line, text), line_kind::rule);
        std::int32_t last_act = 7;
        idx_rec rec;
        EXPECT_EQ(read_rule(text, r.line, r.line_start, last_act, rec), r.want);
        if (r.want == rule_fault::none) {
            EXPECT_EQ(rec.act_pos, r.act_pos);
        }
    }
}

// Each line once, with its number, its start, its kind, its fields and
// whether its action is its own; the lines after the end come as ignored.
TEST(RuleNext, EachLineOnce)
{
    std::string dat = "; c\r\n0@4D@show %f\n1FE@55AA\n0@5A@ x\n\n0@5B@y\n";
    std::FILE *f = fmemopen(dat.data(), dat.size(), "rb");
    ASSERT_NE(f, nullptr);

    struct want {
        int line;
        std::int64_t start;
        line_kind kind;
        std::size_t fields;
        bool own;
        std::int32_t act_pos;
        int rule_no;
    };

    const want rows[] = {
        {1, 0, line_kind::comment, 0, false, 0, 0},
        {2, 5, line_kind::rule, 3, true, 10, 0},
        {3, 18, line_kind::rule, 2, false, 10, 1},
        {4, 27, line_kind::rule, 3, false, 10, 2},
        {5, 35, line_kind::end, 0, false, 0, 3},
        {6, 36, line_kind::ignored, 0, false, 0, 3},
    };
    rule_rd rd{.f = f};
    rule_ln ln;
    for (const auto &w : rows) {
        SCOPED_TRACE(w.line);
        ASSERT_TRUE(rule_next(rd, ln));
        EXPECT_EQ(ln.line, w.line);
        EXPECT_EQ(ln.start, w.start);
        EXPECT_EQ(ln.kind, w.kind);
        EXPECT_EQ(ln.f.size(), w.fields);
        EXPECT_EQ(ln.fault, rule_fault::none);
        EXPECT_EQ(ln.rule_no, w.rule_no);
        if (w.kind == line_kind::rule) {
            EXPECT_EQ(ln.own_act, w.own);
            EXPECT_EQ(ln.rec.act_pos, w.act_pos);
        }
    }
    EXPECT_FALSE(rule_next(rd, ln));
    EXPECT_EQ(rd.ctrl_z_line, 0);
    std::fclose(f);
}
