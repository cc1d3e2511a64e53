// Tests of the pattern replacement.
#include "launch/strexg.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

// Checks strexg row by row against the exact text expected, with the row's name traced on failure.
TEST(Strexg, Replaces)
{
    struct row {
        const char *name;
        const char *src;
        const char *pat;
        std::optional<std::string_view> rep;
        const char *want;
    };

    // In "%%ff" the match is at 1: "%" is copied, "F" put in and the last "f" appended, giving
    // "%Ff".
    const row rows[] = {
        {"several", "x%fy%fz", "%f", "AB", "xAByABz"},
        {"adjacent", "%f%f", "%f", "a", "aa"},
        {"none", "show it", "%f", "AB", "show it"},
        {"absent replacement", "x%dy", "%d", std::nullopt, "x%dy"},
        {"replacement holds the pattern", "%f.%f", "%f", "%f%f", "%f%f.%f%f"},
        {"empty replacement", "a%db", "%d", "", "ab"},
        {"empty source", "", "%f", "x", ""},
        {"no overlap", "%%ff", "%f", "F", "%Ff"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(strexg(r.src, r.pat, r.rep), r.want);
    }
}
