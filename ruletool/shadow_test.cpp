// Finding the rules that an earlier rule keeps from being met.
#include "ruletool/shadow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

idx_rec rec(std::int32_t off, const std::string &sig)
{
    idx_rec r;
    r.sig_off = off;
    std::copy(sig.begin(), sig.end(), r.sig.begin());
    return r;
}

struct shadow_row {
    const char *name;
    std::vector<idx_rec> recs;
    std::vector<int> by;
    int catch_all = -1;
};

TEST(FindShadows, Rows)
{
    const shadow_row rows[] = {
        {"NoneAlike", {rec(0, "MZ"), rec(0, "PK")}, {-1, -1}},
        {"SameRuleTwice", {rec(0, "MZ"), rec(0, "MZ")}, {-1, 0}},
        {"ShorterFirst", {rec(0, "M"), rec(0, "MZ")}, {-1, 0}},
        {"LongerFirstIsFine", {rec(0, "MZ"), rec(0, "M")}, {-1, -1}},
        {"InsideAtSamePosition", {rec(2, "CD"), rec(0, "ABCDE")}, {-1, 0}},
        {"LastByteAtSamePosition", {rec(4, "E"), rec(0, "ABCDE")}, {-1, 0}},
        {"SameBytesOtherPosition", {rec(1, "CD"), rec(0, "ABCDE")}, {-1, -1}},
        {"StandsOutPastTheEnd", {rec(3, "DEF"), rec(0, "ABCDE")}, {-1, -1}},
        {"StandsOutBeforeTheStart", {rec(0, "ZA"), rec(1, "AB")}, {-1, -1}},
        {"EarliestNamed",
         {rec(0, "PK"), rec(1, "K"), rec(0, "PK\3\4")},
         {-1, -1, 0}},
        {"EarliestNamedWhenFoundLater",
         {rec(1, "K"), rec(0, "PK"), rec(0, "PK\3\4")},
         {-1, 0, 0}},
        {"NegativeOffsetCoversNothing",
         {rec(-2, "MZ"), rec(-2, "MZ")},
         {-1, -1}},
        {"CatchAllEndsTheSearch",
         {rec(0, "MZ"), rec(7, ""), rec(0, "MZ")},
         {-1, -1, -1},
         1},
        {"NegativeOffsetCatchAll", {rec(-1, ""), rec(0, "A")}, {-1, -1}, 0},
        {"TwentyBytes",
         {rec(19, "\x14"), rec(0, "\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\xF"
                                  "\x10\x11\x12\x13\x14")},
         {-1, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const shadow_res res = find_shadows(row.recs);
        EXPECT_EQ(res.by, row.by);
        EXPECT_EQ(res.catch_all, row.catch_all);
    }
}

} // namespace

// A 16-byte signature whose bytes 8 to 15 undo what bytes 0 to 7 did to a
// fixed hash of a signature at offset 0 (h = pos, then for each 8 bytes x:
// h = (h ^ x) * k, h ^= h >> 29), so that every such signature gets the
// same hash: the keys that an author can craft against a hashed search.
std::string colliding_sig(std::uint64_t head, std::uint64_t goal)
{
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    std::uint64_t inv = k; // k's inverse modulo 2^64, by Newton's steps
    for (int s = 0; s < 6; ++s)
        inv *= 2 - k * inv;
    const std::uint64_t mul = head * k;
    const std::uint64_t h1 = mul ^ mul >> 29;
    const std::uint64_t u = goal ^ goal >> 29 ^ goal >> 58;
    const std::uint64_t tail = h1 ^ u * inv;
    std::string sig(16, '\0');
    for (int b = 0; b < 8; ++b) {
        sig[static_cast<std::size_t>(b)] = static_cast<char>(head >> 8 * b);
        sig[static_cast<std::size_t>(8 + b)] = static_cast<char>(tail >> 8 * b);
    }
    return sig;
}

TEST(FindShadows, CollidingKeys)
{
    // 500 distinct colliding signatures, then each again in reverse order,
    // then each with one byte more: the second of a pair is covered by the
    // first, the longer one by the first too.
    std::vector<std::string> sigs;
    for (std::uint64_t h = 0x0101010101010101ULL; sigs.size() < 500; ++h) {
        const std::string s = colliding_sig(h, 0x5DEECE66DULL);
        if (s.find('\0') == std::string::npos)
            sigs.push_back(s);
    }
    std::vector<idx_rec> recs;
    std::vector<int> want;
    for (const auto &s : sigs) {
        recs.push_back(rec(0, s));
        want.push_back(-1);
    }
    for (std::size_t i = sigs.size(); i-- > 0;) {
        recs.push_back(rec(0, sigs[i]));
        want.push_back(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < sigs.size(); ++i) {
        recs.push_back(rec(0, sigs[i] + "\x7F"));
        want.push_back(static_cast<int>(i));
    }
    // Their second halves alone at offset 8 are met by files that the
    // whole signatures miss: nothing covers them.
    for (const auto &s : sigs) {
        recs.push_back(rec(8, s.substr(8)));
        want.push_back(-1);
    }
    const shadow_res res = find_shadows(recs);
    EXPECT_EQ(res.by, want);
    EXPECT_EQ(res.catch_all, -1);
}
