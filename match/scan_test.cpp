// Tests of the index scan against targets in memory.
#include "match/scan.h"

#include <cstdio>
#include <random>
#include <string>

#include "ruledb/idx.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// Scans the index bytes against the target bytes; gives the matching
// record's action position, or -1 when nothing matched.
int scan(std::string idx, std::string tgt, std::size_t keep = 4096)
{
    idx_rec rec;
    p_s = &rec;
    // fmemopen refuses a zero size; a one-byte buffer read as empty works.
    idx.push_back('\0');
    tgt.push_back('\0');
    std::FILE *fi = fmemopen(idx.data(), idx.size() - 1, "rb");
    tgt_p = fmemopen(tgt.data(), tgt.size() - 1, "rb");
    if (fi == nullptr || tgt_p == nullptr)
        return -2;
    const bool found = scan_keep(fi, keep);
    std::fclose(fi);
    std::fclose(tgt_p);
    tgt_p = nullptr;
    p_s = nullptr;
    return found ? rec.act_pos : -1;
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

// The bytes kept of the target never change a result: random rules and
// targets scanned with every size of window and with none.
TEST(ScanKeep, SameAsReadingEachTime)
{
    std::minstd_rand rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string tgt(rng() % 64, '\0');
        for (auto &c : tgt)
            c = static_cast<char>(rng() % 4 == 0 ? 0 : 'a' + rng() % 3);
        std::string idx = idx_header();
        for (std::size_t n = rng() % 12; n > 0; --n) {
            std::string sig(rng() % 4, '\0');
            for (auto &c : sig)
                c = static_cast<char>('a' + rng() % 3);
            auto off = static_cast<std::uint32_t>(rng() % 70);
            if (rng() % 10 == 0)
                off = 0x80000000U + static_cast<std::uint32_t>(rng() % 16);
            else if (rng() % 8 == 0 && !tgt.empty())
                off = static_cast<std::uint32_t>(tgt.size()) - 1;
            idx += idx_rec_bytes(off, sig, static_cast<std::uint32_t>(n));
        }
        SCOPED_TRACE(round);
        const int want = scan(idx, tgt, 0);
        for (const std::size_t keep : {1U, 3U, 8U, 20U, 4096U})
            EXPECT_EQ(scan(idx, tgt, keep), want) << keep;
    }
}
