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
// against the target bytes; gives the matching record's action position,
// or -1 when nothing matched.
int scan(std::string idx, const std::string &tgt)
{
    idx_rec rec;
    p_s = &rec;
    // fmemopen refuses a zero size; a one-byte buffer read as empty works.
    idx.push_back('\0');
    std::FILE *fi = fmemopen(idx.data(), idx.size() - 1, "rb");
    tgt_p = file_of(tgt);
    if (fi == nullptr || tgt_p == nullptr)
        return -2;
    const bool found = scan_idx(fi);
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
