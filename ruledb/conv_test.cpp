// Tests of the rule file's field decoders.
#include "ruledb/conv.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;

// Each class of digits at its edges, and the characters beside them.
TEST(HexVal, DigitClassesAndNeighbours)
{
    struct row {
        char c;
        int want;
    };

    // The rows sit on both sides of each range: '/' and ':' around the digits, '@' and 'G' around
    // the capitals, '`' and 'g' around the small letters. '\xB0' is negative where char is signed
    // and must still count 0.
    const row rows[] = {
        {'/', 0},  {'0', 0},  {'9', 9}, {':', 0},    {'@', 0},  {'A', 10},
        {'F', 15}, {'G', 0},  {'`', 0}, {'a', 10},   {'f', 15}, {'g', 0},
        {' ', 0},  {'\0', 0}, {'x', 0}, {'\xB0', 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.c);
        EXPECT_EQ(hex_val(r.c), r.want);
    }
}

// Whether a character is a hex digit at all: "0" is one, though it counts
// 0 as the characters that are not.
TEST(IsHex, ZeroIsADigit)
{
    // The '0' row is the one that fails if is_hex asks only whether hex_val is not 0.
    const struct {
        char c;
        bool want;
    } rows[] = {{'/', false}, {'0', true},  {'9', true}, {':', false},
                {'@', false}, {'A', true},  {'F', true}, {'G', false},
                {'`', false}, {'a', true},  {'f', true}, {'g', false},
                {' ', false}, {'\0', false}};

    for (const auto &r : rows) {
        SCOPED_TRACE(r.c);
        EXPECT_EQ(is_hex(r.c), r.want);
    }
}

// The pairs a field makes, and the pair whose zero byte cut it short.
TEST(SigDecode, PairsAndCut)
{
    // The pairs are counted from the field's length before any byte is decoded, so a cut does not
    // lower them: "4D005A" makes 3 pairs but keeps 1 byte. "4D5" makes 3 / 2 = 1 pair.
    const struct {
        const char *name;
        std::string field;
        std::size_t pairs;
        // Counted from 0, so where there is a cut it equals the number of bytes kept.
        std::optional<std::size_t> cut;
        std::size_t kept;
    } rows[] = {
        {"whole", "4D5A", 2, std::nullopt, 2},
        {"odd", "4D5", 1, std::nullopt, 1},
        {"one digit", "5", 1, std::nullopt, 1},
        {"empty", "", 1, 0, 0},
        {"zero pair inside", "4D005A", 3, 1, 1},
        {"zero pair first", "00FF", 2, 0, 0},
        {"not digits", "ZZ", 1, 0, 0},
        {"zero pair last", "4D00", 2, 1, 1},
    };

    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const sig_dec d = sig_decode(r.field);
        EXPECT_EQ(d.pairs, r.pairs);
        EXPECT_EQ(d.cut, r.cut);
        EXPECT_EQ(d.bytes.size(), r.kept);
    }
}

// Each character moves the value up four bits, digit or not, so a space matters by its place: "1FE
// " is 0x1FE * 16 = 0x1FE0, while " 1FE" stays 0x1FE.
TEST(Convert2l, Values)
{
    struct row {
        const char *name;
        // A std::string, so that "1\0"s keeps its NUL and gives 1 * 16 + 0 = 16; a plain C string
        // would end before it and give 1.
        std::string field;
        std::int32_t want;
    };

    const row rows[] = {
        {"hex", "1FE", 510},
        {"lower case", "1fe", 510},
        {"x is a zero digit", "0x200", 512},
        {"trailing space is a zero digit", "1FE ", 0x1FE0},
        {"leading space changes nothing", " 1FE", 510},
        {"empty", "", 0},
        {"all bits", "FFFFFFFF", -1},
        {"top bit is negative", "80000000", INT32_MIN},
        {"only the last 8 digits count", "123456789", 0x23456789},
        {"NUL is a zero digit", "1\0"s, 16},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(convert2l(r.field), r.want);
    }
}

// Pairs are taken by position, with no skipping of spaces: " 4D 5A " splits into " 4", "D " and
// "5A", giving 04 D0 5A, and the seventh character has no partner and is dropped.
TEST(Convert2c, Bytes)
{
    struct row {
        const char *name;
        std::string field;
        std::vector<std::uint8_t> want;
    };

    // A lone digit is the one case where a missing partner counts as 0: "4" gives 0x40. In
    // "4Dxy5A" the pair "xy" gives a zero byte, so 5A is lost as well.
    const row rows[] = {
        {"pairs", "4D5A", {0x4D, 0x5A}},
        {"lower case", "4d5a", {0x4D, 0x5A}},
        {"spaces are zero digits", " 4D 5A ", {0x04, 0xD0, 0x5A}},
        {"zero pair ends it", "4D005A", {0x4D}},
        {"non digits pair to zero", "4Dxy5A", {0x4D}},
        {"leading zero pair is empty", "00FF", {}},
        {"odd count drops the last", "4D5", {0x4D}},
        {"single digit is the high half", "4", {0x40}},
        {"single zero digit is empty", "0", {}},
        {"empty field", "", {}},
        {"twenty bytes",
         "0102030405060708090A0B0C0D0E0F1011121314",
         {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
          11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(convert2c(r.field), r.want);
    }
}

TEST(Trimr, CutsAtFirst)
{
    struct row {
        const char *name;
        std::string text;
        char c;
        std::string want;
    };

    const row rows[] = {
        {"first of several", "a;b;c", ';', "a"},
        {"absent", "abc", ';', "abc"},
        {"at the start", ";abc", ';', ""},
        {"at the end", "abc\n", '\n', "abc"},
        {"space", "show %f", ' ', "show"},
        {"empty", "", ';', ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // A copy, because trimr cuts its argument in place and the rows are const.
        std::string s = r.text;
        // Comparing addresses shows that trimr gives back the very string it was handed, not a
        // copy. This call also does the cutting that the next check looks at.
        EXPECT_EQ(&trimr(s, r.c), &s);
        EXPECT_EQ(s, r.want);
    }
}
