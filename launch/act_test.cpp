// Tests of the action's reading and its argument vector.
#include "launch/act.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;

// Runs two tables of cases, one through act_argv and one through read_act, and compares each
// result whole. The first works on strings alone; the second lays a rule file's text out in memory
// and reads it as a stream, so neither touches the disk. A failed comparison doesn't stop the
// loop, and the trace gives the row's name.
TEST(ActArgv, Words)
{
    using words = std::vector<std::string>;

    struct row {
        const char *name;
        std::string act;
        std::string file;
        // Absent and empty differ: nullopt leaves "%d" standing, while "" fills it and gives an
        // empty word, which stays because words are split before they are filled.
        std::optional<std::string_view> arg2;
        words want;
    };

    // In "%f x %f" with the name ls, only the first word is the program, so it becomes "./ls" and
    // the last stays "ls".
    const row rows[] = {
        {"name twice", "show %f %f", "a", "x", {"show", "a", "a"}},
        {"inside a word", "cp %f %f.bak", "a", "x", {"cp", "a", "a.bak"}},
        {"trailing space", "show %f ", "a", "x", {"show", "a"}},
        {"two spaces end the arguments", "show  %f", "a", "x", {"show"}},
        {"leading space: no program", " show %f", "a", "x", {}},
        {"empty action", "", "a", "x", {}},
        {"second argument", "cp %f %d", "a", "dst", {"cp", "a", "dst"}},
        {"absent second argument",
         "cp %f %d",
         "a",
         std::nullopt,
         {"cp", "a", "%d"}},
        {"empty second argument", "cp %d %f", "a", "", {"cp", "", "a"}},
        {"spaces stay in the name", "show %f", "a b", "x", {"show", "a b"}},
        {"placeholders in the name stay",
         "show %f",
         "%d%f",
         "x",
         {"show", "%d%f"}},
        {"placeholders in the second argument stay",
         "cp %d %f",
         "a",
         "%f",
         {"cp", "%f", "a"}},
        {"name as the program", "%f x %f", "ls", "x", {"./ls", "x", "ls"}},
        {"name with a directory as the program",
         "%f %f",
         "d/ls",
         "x",
         {"d/ls", "d/ls"}},
        {"name inside the program word", "%f.sh %f", "a", "x", {"./a.sh", "a"}},
        {"name starting with a dash", "show %f", "-rf", "x", {"show", "./-rf"}},
        {"dashed name as the program",
         "%f %f",
         "-x/y",
         "x",
         {"./-x/y", "./-x/y"}},
        {"second argument as the program", "%d %f", "a", "ls", {"ls", "a"}},
        {"tabs and quotes are plain",
         "say \"%f\"\tx",
         "a",
         "x",
         {"say", "\"a\"\tx"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(act_argv(r.act, r.file, r.arg2), r.want);
    }
}

TEST(ReadAct, CutsAtLineEndAndComment)
{
    struct row {
        const char *name;
        std::string dat;
        std::int32_t pos;
        std::string want;
    };

    // "0@4D@" takes bytes 0 to 4, so position 5 is the action's first byte; 40 lies past a text of
    // 10 bytes.
    const row rows[] = {
        {"line end", "0@4D@show %f\nnext\n", 5, "show %f"},
        {"comment", "0@4D@show %f ; viewer\n", 5, "show %f "},
        {"CR LF", "0@4D@show %f\r\nnext\r\n", 5, "show %f"},
        {"no line end", "0@4D@show %f", 5, "show %f"},
        {"0x1A ends it", "0@4D@sh\x1Aow\n", 5, "sh"},
        {"long", "0@4D@" + std::string(300, 'a') + "\n", 5,
         std::string(300, 'a')},
        {"past the end", "0@4D@show\n", 40, ""},
        {"negative", "0@4D@show\n", -1, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // fmemopen wants a writable buffer and reads from it directly, so this copy must outlive
        // the stream.
        std::string buf = r.dat;
        std::FILE *f = fmemopen(buf.data(), buf.size(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_act(f, r.pos), r.want);
        std::fclose(f);
    }
}
