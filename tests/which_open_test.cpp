// Black-box runs of korvo-rules which on rules that run korvo-open: the
// korvo-open installed with korvo-rules is asked what would open the file,
// and no other program of that name is ever started.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct opener_row {
    const char *name;
    std::string prog;   // the rule's program word; ROOT: the test's tree
    bool other_on_path; // other/ is on PATH after bin/
    std::string line;   // the "opens with" line
    std::string asked;  // the korvo-open run, ROOT/...; "" for none
};

[[maybe_unused]] void PrintTo(const opener_row &r, std::ostream *os)
{
    *os << r.name;
}

// "ROOT" in `s` as the test's tree.
std::string in_root(std::string s, const std::string &root)
{
    if (const auto at = s.find("ROOT"); at != std::string::npos)
        s.replace(at, 4, root);
    return s;
}

class WhichOpener : public inst_test,
                    public testing::WithParamInterface<opener_row> {
  protected:
    // A korvo-open at `path` that notes where it was started and answers
    // as korvo-open --query TYPE FILE does: the type, then the application,
    // named for its directory.
    void fake_opener(const std::string &path)
    {
        fs::create_directories(fs::path(path).parent_path());
        put_file(path, "#!/bin/sh\necho \"$0\" >>" + in.root +
                           "/asked\nd=${0%/*}\necho \"$2\"\n"
                           "echo \"App of ${d##*/}\"\n");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
};

// korvo-rules in tool/ with a korvo-open beside it, another in other/, and
// one in tools/ of the current directory.
TEST_P(WhichOpener, AsksOnlyTheInstalledOne)
{
    const opener_row &row = GetParam();
    const std::string tool = in.root + "/tool";
    fs::create_directories(tool);
    fs::copy_file(KORVO_RULES_BIN, tool + "/korvo-rules");
    fake_opener(tool + "/korvo-open");
    fake_opener(in.root + "/other/korvo-open");
    fake_opener(in.work + "/tools/korvo-open");
    put_file(in.bin + "/fileid.dat",
             "0@4D@" + in_root(row.prog, in.root) + " image/png %f\n");
    put_file(in.work + "/t", "M");
    std::vector<std::string> env;
    if (row.other_on_path)
        env.push_back("PATH=" + in.bin + ":" + in.root + "/other");
    const run_res r = run_prog(in, tool + "/korvo-rules", tool + "/korvo-rules",
                               {"which", "t"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string out =
        r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(out, in_root(row.line, in.root)) << r.out;
    EXPECT_EQ(get_file(in.root + "/asked"),
              row.asked.empty() ? "<none>"
                                : in_root(row.asked, in.root) + "\n");
}

const opener_row opener_rows[] = {
    {"BareNameAlongPath", "korvo-open", true,
     "    opens as image/png with: App of other\n", "ROOT/other/korvo-open"},
    {"BesideKorvoRules", "ROOT/tool/korvo-open", false,
     "    opens as image/png with: App of tool\n", "ROOT/tool/korvo-open"},
    {"TheOneOfTheBareName", "ROOT/other/korvo-open", true,
     "    opens as image/png with: App of other\n", "ROOT/other/korvo-open"},
    {"AnotherOne", "ROOT/other/korvo-open", false,
     "    opens with: not asked: \"ROOT/other/korvo-open\" is not the "
     "korvo-open installed with korvo-rules\n",
     ""},
    {"RelativePath", "tools/korvo-open", true,
     "    opens with: not asked: \"tools/korvo-open\" is not the korvo-open "
     "installed with korvo-rules\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Rules, WhichOpener, testing::ValuesIn(opener_rows),
                         [](const testing::TestParamInfo<opener_row> &p) {
                             return std::string(p.param.name);
                         });

} // namespace
