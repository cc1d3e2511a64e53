// Tests of the index scan: indexes in memory, targets in temporary files.
#include "match/scan.h"

#include <cstdio>
#include <random>
#include <string>

#include "plat/file.h"
#include "ruledb/idx.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// The bytes as a file of their own, at its start: the scan reads a target
// the way it reads any user's file.
std::FILE *file_of(const std::string &bytes)
{
    std::FILE *f = open_scratch();
    if (f != nullptr &&
        (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
         std::fflush(f) != 0)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Scans the index bytes, a stream in memory as any caller may hand it in,
// against the target bytes, within `caps`; gives the matching record's
// action position, or -1 when nothing matched.
int scan(std::string idx, const std::string &tgt, const scan_caps &caps = {})
{
    idx_rec rec;
    p_s = &rec;
    // fmemopen refuses a zero size; a one-byte buffer read as empty works.
    idx.push_back('\0');
    std::FILE *fi = fmemopen(idx.data(), idx.size() - 1, "rb");
    tgt_p = file_of(tgt);
    if (fi == nullptr || tgt_p == nullptr)
        return -2;
    const bool found = scan_within(fi, caps);
    std::fclose(fi);
    std::fclose(tgt_p);
    tgt_p = nullptr;
    p_s = nullptr;
    return found ? rec.act_pos : -1;
}

// The first record whose signature stands in the target, found by reading
// the bytes one record at a time; its action position, or -1.
int plain_match(const std::string &idx, const std::string &tgt)
{
    for (std::size_t at = 30; at + 28 <= idx.size(); at += 28) {
        std::uint32_t off = 0;
        std::uint32_t act = 0;
        for (std::size_t i = 4; i-- > 0;) {
            off = off << 8 | static_cast<std::uint8_t>(idx[at + i]);
            act = act << 8 | static_cast<std::uint8_t>(idx[at + 24 + i]);
        }
        const std::string sig = idx.substr(at + 4, 20).c_str();
        if (sig.empty() || (off < 0x80000000U && off <= tgt.size() &&
                            tgt.compare(off, sig.size(), sig) == 0 &&
                            off + sig.size() <= tgt.size()))
            return static_cast<int>(act);
    }
    return -1;
}

} // namespace

TEST(ScanIdx, Matches)
{
    const std::string h = idx_header();
    const std::string sig20 = "ABCDEFGHIJKLMNOPQRST";
    // "x" at 0, "p" at 5000 and "q" at 90000.
    const std::string far =
        "x" + std::string(4999, '-') + "p" + std::string(84999, '-') + "q";

    struct row {
        const char *name;
        std::string idx;
        std::string tgt;
        int want;
    };

    const row rows[] = {
        {"first match wins",
         h + idx_rec_bytes(0, "MZ", 1) + idx_rec_bytes(0, "MZ", 2), "MZxx", 1},
        {"later rule", h + idx_rec_bytes(0, "PK", 1) + idx_rec_bytes(1, "Z", 2),
         "MZ", 2},
        {"offset", h + idx_rec_bytes(2, "ab", 3), "xxab", 3},
        {"offset at the end", h + idx_rec_bytes(4, "ab", 3), "xxab", -1},
        {"offset past the end", h + idx_rec_bytes(9, "ab", 3), "xxab", -1},
        {"short at the end", h + idx_rec_bytes(3, "ab", 3), "xxab", -1},
        {"zero byte in range", h + idx_rec_bytes(0, "MZ", 3), "M\0Z"s, -1},
        {"zero byte after range", h + idx_rec_bytes(0, "MZ", 3), "MZ\0"s, 3},
        {"empty signature on empty file", h + idx_rec_bytes(0, "", 4), "", 4},
        {"empty signature at negative offset",
         h + idx_rec_bytes(0xFFFFFFF0, "", 4), "x", 4},
        {"negative offset", h + idx_rec_bytes(0x80000000, "M", 4), "M", -1},
        {"twenty bytes", h + idx_rec_bytes(0, sig20, 5), sig20 + "U", 5},
        {"twenty bytes, last differs", h + idx_rec_bytes(0, sig20, 5),
         sig20.substr(0, 19) + "x", -1},
        {"header alone", "KORVO v0.1 IDX File Format\n", "MZ", -1},
        {"other header", std::string(30, 'x') + idx_rec_bytes(0, "MZ", 6), "MZ",
         6},
        {"past the first bytes, before a rule within them",
         h + idx_rec_bytes(5000, "ab", 1) + idx_rec_bytes(0, "x", 2),
         "x" + std::string(4999, '-') + "ab", 1},
        {"past the first bytes, missing, then one within them",
         h + idx_rec_bytes(5000, "ab", 1) + idx_rec_bytes(0, "x", 2),
         "x" + std::string(4999, '-') + "ac", 2},
        {"rule order, not offset order",
         h + idx_rec_bytes(90000, "q", 1) + idx_rec_bytes(5000, "p", 2), far,
         1},
        {"rule order, offset order",
         h + idx_rec_bytes(5000, "p", 1) + idx_rec_bytes(90000, "q", 2), far,
         1},
        {"past the first bytes, the first matching last",
         h + idx_rec_bytes(90000, "x", 1) + idx_rec_bytes(5000, "x", 2) +
             idx_rec_bytes(90000, "q", 3) + idx_rec_bytes(0, "x", 4),
         far, 3},
        {"straddling the first bytes",
         h + idx_rec_bytes(4094, "abcd", 1) + idx_rec_bytes(0, "x", 2),
         "x" + std::string(4093, '-') + "abcd", 1},
        {"far past the end",
         h + idx_rec_bytes(70000, "ab", 1) + idx_rec_bytes(0, "x", 2),
         "x" + std::string(4999, '-') + "ab", 2},
        {"trailing partial record",
         h + idx_rec_bytes(0, "PK", 1) +
             idx_rec_bytes(0, "MZ", 2).substr(0, 27),
         "MZ", -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(scan(r.idx, r.tgt), r.want);
    }
}

// An index cut at any length yields its whole records and nothing else.
TEST(ScanIdx, CutAtEveryLength)
{
    const std::string full = idx_header() + idx_rec_bytes(0, "PK", 1) +
                             idx_rec_bytes(0, "GIF", 2) +
                             idx_rec_bytes(1, "Z", 3);
    for (std::size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(scan(full.substr(0, n), "MZ"), n == full.size() ? 3 : -1);
        EXPECT_EQ(scan(full.substr(0, n), "GIF"), n >= 30 + 2 * 28 ? 2 : -1);
    }
}

// Records are read in blocks: a match or a mismatch is the same in the
// first block, at its edge and far past it.
TEST(ScanIdx, AcrossBlocks)
{
    struct row {
        const char *name;
        std::size_t before; // records that never match, before the last
        int want;
    };

    const row rows[] = {
        {"last of the first block", 2047, 9},
        {"first of the second block", 2048, 9},
        {"far past the first block", 9000, 9},
    };
    std::string miss;
    for (std::size_t n = 0; n < 9000; ++n)
        miss += idx_rec_bytes(0, "PK", 1);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string idx = idx_header() + miss.substr(0, r.before * 28) +
                                idx_rec_bytes(0, "MZ", 9) +
                                idx_rec_bytes(0, "", 10);
        EXPECT_EQ(scan(idx, "MZ"), r.want);
        EXPECT_EQ(scan(idx, "PK"), 1);
        EXPECT_EQ(scan(idx, "GIF"), 10);
    }
    EXPECT_EQ(scan(idx_header() + miss, "GIF"), -1);
    // A partial record after several blocks is no record.
    EXPECT_EQ(scan(idx_header() + miss + idx_rec_bytes(0, "", 3).substr(0, 27),
                   "GIF"),
              -1);
}

// Random rules and targets, long enough that the bytes the scan keeps of
// the target start and end inside them: the scan finds what a plain reading
// of the records finds.
TEST(ScanIdx, SameAsPlainReading)
{
    std::minstd_rand rng(7);
    for (int round = 0; round < 400; ++round) {
        std::string tgt(rng() % 3 == 0 ? rng() % 64 : rng() % 10000, '\0');
        for (auto &c : tgt)
            c = static_cast<char>(rng() % 4 == 0 ? 0 : 'a' + rng() % 3);
        std::string idx = idx_header();
        for (std::size_t n = rng() % 40; n > 0; --n) {
            std::string sig(rng() % 4, '\0');
            if (rng() % 20 == 0)
                sig.resize(20);
            for (auto &c : sig)
                c = static_cast<char>('a' + rng() % 3);
            // Offsets near the ends of the kept bytes and of the target.
            const std::uint32_t near[] = {
                0, 4096, 8192, static_cast<std::uint32_t>(tgt.size())};
            auto off =
                near[rng() % 4] + static_cast<std::uint32_t>(rng() % 8) - 4U;
            if (rng() % 3 == 0)
                off = static_cast<std::uint32_t>(rng() % 10000);
            if (rng() % 10 == 0)
                off = 0x80000000U + static_cast<std::uint32_t>(rng() % 16);
            idx += idx_rec_bytes(off, sig, static_cast<std::uint32_t>(n));
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(scan(idx, tgt), plain_match(idx, tgt));
    }
}

// Rules that look past the first bytes of the target wait and are read in
// offset order, in parts; a random index over a target larger than every
// part and cut at a random length finds what a plain reading of each rule's
// bytes finds. Half the signatures are the target's own bytes, so that many
// match, near and far, before and after one another.
TEST(ScanIdx, DeepSameAsPlainReading)
{
    std::minstd_rand rng(11);
    for (int round = 0; round < 150; ++round) {
        std::string tgt(rng() % 300000, '\0');
        for (auto &c : tgt)
            c = static_cast<char>(rng() % 16 == 0 ? 0 : 'a' + rng() % 3);
        const std::size_t span = tgt.size() + 20000;
        std::string idx = idx_header();
        for (std::size_t n = 1 + rng() % 400; n > 0; --n) {
            auto off = static_cast<std::uint32_t>(rng() % span);
            if (rng() % 8 == 0)
                off = static_cast<std::uint32_t>(rng() % 4200);
            std::string sig(1 + rng() % 20, 'a');
            for (auto &c : sig)
                c = static_cast<char>('a' + rng() % 3);
            if (rng() % 2 == 0 && off < tgt.size())
                sig = tgt.substr(off, sig.size()).c_str();
            if (!sig.empty())
                idx += idx_rec_bytes(off, sig, static_cast<std::uint32_t>(n));
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(scan(idx, tgt), plain_match(idx, tgt));
    }
}

// So many rules look past the first bytes that not all of them can wait at
// once: the first that matches still wins, on either side of the turn.
TEST(ScanIdx, ManyWaiting)
{
    struct row {
        const char *name;
        std::size_t before; // rules that wait and never match
        std::uint32_t off;  // where the rule that matches looks
        int want;
    };

    const std::size_t room = scan_caps{}.wait;
    const row rows[] = {
        {"last of those that wait at once", room - 1, 60000, 9},
        {"first after them", room, 60000, 9},
        {"first after them, within the first bytes", room, 10, 9},
        {"many times the room", 131072, 60000, 9},
        {"many times the room, within the first bytes", 131072, 10, 9},
        {"none of them", 140000, 10, 9},
    };
    std::string tgt(100000, 'a');
    tgt.replace(60000, 2, "zq");
    tgt.replace(10, 2, "zq");
    std::string miss;
    for (std::size_t n = 0; n < 140000; ++n)
        miss += idx_rec_bytes(static_cast<std::uint32_t>(20000 + n % 5000 * 16),
                              "zz", 1);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string idx = idx_header() + miss.substr(0, r.before * 28) +
                                idx_rec_bytes(r.off, "zq", 9) +
                                idx_rec_bytes(0, "", 10);
        EXPECT_EQ(scan(idx, tgt), r.want);
        EXPECT_EQ(scan(idx, std::string(100000, 'b')), 10);
    }
}

// The target is read in parts of at most 64 KiB, each taking in the rules
// within 16 KiB of one another: where a part comes up short, the target
// ends there, and bytes that an earlier part left in memory never stand in
// for it.
TEST(ScanIdx, PartEnds)
{
    const std::string h = idx_header();
    // A signature cut by the end, where the part before read its bytes.
    std::string cut(40001, '-');
    cut.replace(10000, 2, "ab");
    cut[40000] = 'a';
    EXPECT_EQ(
        scan(h + idx_rec_bytes(40000, "ab", 1) + idx_rec_bytes(10000, "ab", 2),
             cut),
        2);
    // A part full to its 64 KiB that ends short, and a rule after it that
    // starts before that end.
    std::string idx = h;
    for (std::uint32_t off = 10000; off <= 70000; off += 10000)
        idx += idx_rec_bytes(off, "z", 1);
    idx += idx_rec_bytes(75516, std::string(20, 'z'), 2);
    idx += idx_rec_bytes(75520, std::string(20, 'z'), 3);
    idx += idx_rec_bytes(75521, "ab", 7) + idx_rec_bytes(0, "", 8);
    std::string tgt(75530, '-');
    tgt.replace(75521, 2, "ab");
    EXPECT_EQ(scan(idx, tgt), 7);
    EXPECT_EQ(scan(idx, tgt.substr(0, 75522)), 8);
}

// Little room for the rules that wait, and short stretches of records: the
// rules wait in many bands of offsets, some bins hold more than the room,
// a rule found in one band gives way to an earlier rule in a later band,
// many rules crowd into a few bytes, and signatures whose first byte alone
// stands in the target are read again from the index. A random index over a
// target cut at a random length finds what a plain reading of each rule's bytes
// finds.
TEST(ScanIdx, BandsSameAsPlainReading)
{
    std::minstd_rand rng(13);
    for (int round = 0; round < 400; ++round) {
        std::string tgt(rng() % 4 == 0 ? rng() % 9000 : rng() % 200000, '\0');
        for (auto &c : tgt)
            c = static_cast<char>(rng() % 16 == 0 ? 0 : 'a' + rng() % 3);
        const std::size_t span = tgt.size() + 20000;
        std::string idx = idx_header();
        for (std::size_t n = 1 + rng() % 600; n > 0; --n) {
            // Past the first bytes, crowded, around their end, negative.
            auto off = static_cast<std::uint32_t>(4096 + rng() % span);
            if (rng() % 4 == 0)
                off = static_cast<std::uint32_t>(6000 + rng() % 64);
            if (rng() % 40 == 0)
                off = static_cast<std::uint32_t>(4076 + rng() % 40);
            if (rng() % 30 == 0)
                off = 0x80000000U + static_cast<std::uint32_t>(rng() % 16);
            std::string sig(1 + rng() % 20, 'a');
            for (auto &c : sig)
                c = static_cast<char>('a' + rng() % 3);
            // Now and then the target's own bytes, so that the first rule
            // that matches lies anywhere; often its first byte there and
            // then bytes that differ.
            if (rng() % 40 == 0 && off < tgt.size() && tgt[off] != 0)
                sig = tgt.substr(off, sig.size()).c_str();
            else if (rng() % 2 == 0 && off < tgt.size() && tgt[off] != 0)
                sig[0] = tgt[off];
            if (rng() % 600 == 0)
                sig.clear();
            idx += idx_rec_bytes(off, sig, static_cast<std::uint32_t>(n));
        }
        scan_caps caps;
        // Room enough, now and then, for the rules that crowd to be sorted
        // by bins of their offsets.
        caps.wait = rng() % 4 == 0 ? 256 + rng() % 400 : 1 + rng() % 40;
        if (rng() % 3 == 0)
            caps.stretch = 1 + rng() % 100;
        SCOPED_TRACE(round);
        EXPECT_EQ(scan(idx, tgt, caps), plain_match(idx, tgt));
    }
}

// Room for two waiting rules: the bands and stretches that this makes.
TEST(ScanIdx, Bands)
{
    const std::string h = idx_header();
    // "pq" at 5000, "zq" at 200000, twenty bytes at 290000, the target's
    // last.
    std::string tgt(290020, '-');
    tgt.replace(5000, 2, "pq");
    tgt.replace(200000, 2, "zq");
    const std::string last = "ABCDEFGHIJKLMNOPQRST";
    tgt.replace(290000, 20, last);
    const auto r = idx_rec_bytes;

    struct row {
        const char *name;
        std::string idx;
        std::size_t stretch;
        int want;
    };

    const std::size_t all = scan_caps{}.stretch;
    const row rows[] = {
        {"an earlier rule in a later band",
         h + r(200000, "zq", 1) + r(5000, "px", 2) + r(5000, "pq", 3) +
             r(5000, "pq", 4),
         all, 1},
        {"a crowded bin taken twice",
         h + r(5000, "px", 1) + r(5000, "py", 2) + r(5000, "pq", 3) +
             r(200000, "zq", 4),
         all, 3},
        {"the first byte alone",
         h + r(5000, "px", 1) + r(5000, "pz", 2) + r(200000, "zx", 3) +
             r(200000, "zq", 4),
         all, 4},
        {"twenty bytes at the end",
         h + r(290000, last, 1) + r(5000, "px", 2) + r(5000, "pq", 3), all, 1},
        {"twenty bytes cut by the end",
         h + r(290001, last.substr(1) + "U", 1) + r(5000, "px", 2) +
             r(200000, "zq", 3),
         all, 3},
        {"a rule within the first bytes ends the walks",
         h + r(200000, "zx", 1) + r(5000, "px", 2) + r(5000, "py", 3) +
             r(0, "", 4) + r(5000, "pq", 5) + r(200000, "zq", 6),
         all, 4},
        {"a match in the second stretch",
         h + r(5000, "px", 1) + r(0, "x", 2) + r(200000, "zq", 3) +
             r(5000, "pq", 4),
         2, 3},
        {"a match in the first stretch",
         h + r(5000, "px", 1) + r(5000, "pq", 2) + r(200000, "zq", 3), 2, 2},
        {"stretches of one rule",
         h + r(5000, "px", 1) + r(5000, "py", 2) + r(200000, "zq", 3) +
             r(5000, "pq", 4),
         1, 3},
    };
    for (const auto &w : rows) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(scan(w.idx, tgt, {2, w.stretch}), w.want);
    }
}

// Hundreds of rules that crowd into a few bytes, listed from the highest
// offset down: each is still read at its own offset.
TEST(ScanIdx, Crowded)
{
    std::string tgt(300000, '-');
    tgt.replace(6000, 2, "pq");
    std::string crowd;
    for (std::uint32_t n = 0; n < 200; ++n)
        crowd += idx_rec_bytes(6100 - n % 100, "zz", 3);
    const std::string far = idx_rec_bytes(299000, "zz", 4);
    const std::string h = idx_header() + far + crowd;
    EXPECT_EQ(scan(h + idx_rec_bytes(6000, "pq", 1) + crowd, tgt), 1);
    EXPECT_EQ(scan(h + idx_rec_bytes(6000, "pz", 1) +
                       idx_rec_bytes(6001, "q", 2) + crowd,
                   tgt),
              2);
    // An offset 16 MiB past the others: the sort takes a third digit.
    std::string cut(300000, '-');
    cut.replace(6099, 2, "pq");
    EXPECT_EQ(scan(idx_header() + crowd +
                       idx_rec_bytes((1U << 24U) + 6050, "zz", 4) +
                       idx_rec_bytes(6099, "pq", 1) + crowd,
                   cut),
              1);
}
