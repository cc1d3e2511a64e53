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
