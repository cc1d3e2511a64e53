// Quoting words for a POSIX shell.
#include "ruletool/quote.h"

#include <gtest/gtest.h>

namespace {

struct quote_row {
    const char *name;
    std::string_view in;
    const char *want;
};

constexpr quote_row quote_rows[] = {
    {"Plain", "unzip", "unzip"},
    {"PathAndPlaceholder", "./a-b_c.d/%f,x:y@z+1", "./a-b_c.d/%f,x:y@z+1"},
    {"Empty", "", "''"},
    {"Space", "a b", "'a b'"},
    {"SingleQuote", "it's", "'it'\\''s'"},
    {"DoubleQuote", "\"q\"", "'\"q\"'"},
    {"Dollar", "$HOME", "'$HOME'"},
    {"Assignment", "a=b", "'a=b'"},
    {"Tilde", "~x", "'~x'"},
    {"Hash", "#x", "'#x'"},
    {"Glob", "*.png", "'*.png'"},
    {"Tab", "a\tb", "'a\tb'"},
    {"Newline", "a\nb", "'a\nb'"},
    {"Backslash", "a\\b", "'a\\b'"},
    {"HighByte", "\xC3\xA9", "'\xC3\xA9'"},
};

TEST(ShQuote, Words)
{
    for (const auto &row : quote_rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sh_quote(row.in), row.want);
    }
}

TEST(ShJoin, QuotesEachWord)
{
    EXPECT_EQ(sh_join({"unzip", "-l", "a b.zip", ""}), "unzip -l 'a b.zip' ''");
    EXPECT_EQ(sh_join({}), "");
}

} // namespace
