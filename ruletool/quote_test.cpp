// Quoting words for a POSIX shell.
#include "ruletool/quote.h"

#include "ruletool/diag.h"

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
    {"ControlBytes", "a\r\x01\x7F", "'a\r\x01\x7F'"},
    {"Backslash", "a\\b", "'a\\b'"},
    {"Accent", "vid\xC3\xA9o", "vid\xC3\xA9o"},
    {"ByteOfNoCharacter", "vid\xE9o", "'vid\xE9o'"},
    {"AccentAndSpace", "\xC3\xA9 b", "'\xC3\xA9 b'"},
};

TEST(ShQuote, Words)
{
    for (const auto &row : quote_rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sh_quote(row.in), row.want);
    }
}

struct name_row {
    const char *name;
    std::string_view in;
    const char *sh;    // sh_name
    const char *ctl;   // ctl_escaped
    const char *shown; // shown, in a finding or a which block
};

constexpr name_row name_rows[] = {
    {"Plain", "photo.exe", "photo.exe", "photo.exe", "\"photo.exe\""},
    {"Space", "a b", "'a b'", "a b", "\"a b\""},
    {"Tab", "a\tb", "$'a\\tb'", "$'a\\tb'", "\"a\\tb\""},
    {"Newline", "a\nb", "$'a\\nb'", "$'a\\nb'", "\"a\\nb\""},
    {"ControlBytes", "a\r\x01\x7F\tb", "$'a\\r\\x01\\x7F\\tb'",
     "$'a\\r\\x01\\x7F\\tb'", "\"a\\r\\x01\\x7F\\tb\""},
    {"EscapedWithQuotes", "it's\n\\", "$'it\\'s\\n\\\\'", "$'it\\'s\\n\\\\'",
     "\"it's\\n\\\\\""},
    {"LastByteControl", "a\x1F", "$'a\\x1F'", "$'a\\x1F'", "\"a\\x1F\""},
    {"Accent", "vid\xC3\xA9o", "vid\xC3\xA9o", "vid\xC3\xA9o",
     "\"vid\xC3\xA9o\""},
    {"Cjk", "\xE6\x96\x87", "\xE6\x96\x87", "\xE6\x96\x87", "\"\xE6\x96\x87\""},
    {"ByteOfNoCharacter", "vid\xE9o", "$'vid\\xE9o'", "$'vid\\xE9o'",
     "\"vid\\xE9o\""},
    {"CutSequence", "a\xC3", "$'a\\xC3'", "$'a\\xC3'", "\"a\\xC3\""},
    {"Overlong", "\xC0\xAF", "$'\\xC0\\xAF'", "$'\\xC0\\xAF'",
     "\"\\xC0\\xAF\""},
    {"C1Control", "a\xC2\x9B", "$'a\\xC2\\x9B'", "$'a\\xC2\\x9B'",
     "\"a\\xC2\\x9B\""},
    {"Surrogate", "\xED\xA0\x80", "$'\\xED\\xA0\\x80'", "$'\\xED\\xA0\\x80'",
     "\"\\xED\\xA0\\x80\""},
};

// A name shown on a line of its own never breaks it, and every form of it
// escapes the same bytes: those that a terminal does not show as
// themselves.
TEST(ShName, ControlBytesEscaped)
{
    for (const auto &row : name_rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sh_name(row.in), row.sh);
        EXPECT_EQ(ctl_escaped(row.in), row.ctl);
        EXPECT_EQ(shown(row.in), row.shown);
    }
}

TEST(ShJoin, QuotesEachWord)
{
    EXPECT_EQ(sh_join({"unzip", "-l", "a b.zip", ""}), "unzip -l 'a b.zip' ''");
    EXPECT_EQ(sh_join({}), "");
}

} // namespace

struct join_row {
    const char *name;
    std::vector<std::string> words;
    const char *want;
};

// A program named as a shell's own reserved word or built-in goes through
// env, which runs the program of that name along PATH as korvo does; a word
// of that name elsewhere, or a name that merely contains one, is left alone.
TEST(ShJoin, ShellOwnNames)
{
    const join_row rows[] = {
        {"Exec", {"exec", "rm", "victim"}, "env exec rm victim"},
        {"If", {"if", "true;", "then"}, "env if 'true;' then"},
        {"Eval", {"eval", "rm x"}, "env eval 'rm x'"},
        {"Dot", {".", "victim"}, "env . victim"},
        {"Colon", {":"}, "env :"},
        {"Bang", {"!", "x"}, "env '!' x"},
        {"Brace", {"{", "x"}, "env '{' x"},
        {"Bracket", {"[", "-f", "x", "]"}, "env '[' -f x ']'"},
        {"Cd", {"cd", "/"}, "env cd /"},
        {"Echo", {"echo", "a\\nb"}, "env echo 'a\\nb'"},
        {"Time", {"time", "x"}, "env time x"},
        {"Source", {"source", "x"}, "env source x"},
        {"Command", {"command", "-v", "x"}, "env command -v x"},
        {"Export", {"export", "A=1"}, "env export 'A=1'"},
        {"Trap", {"trap", "x", "EXIT"}, "env trap x EXIT"},
        {"OnlyTheProgram", {"argv_dump", "exec", "if"}, "argv_dump exec if"},
        {"WithPath", {"/bin/exec", "x"}, "/bin/exec x"},
        {"Longer", {"execx", "x"}, "execx x"},
        {"Capitals", {"EXEC", "x"}, "EXEC x"},
        {"EmptyProgram", {"", "exec"}, "'' exec"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sh_join(row.words), row.want);
    }
}
