// Black-box tests of where a run takes its data files from: the directory
// of the path that started it, the directory along PATH where it was found,
// or the directory of the program file itself.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct sym_link {
    std::string at; // relative to the installation's root
    std::string to; // the link's text
};

struct dir_row {
    std::string name;
    std::vector<sym_link> links;
    std::vector<std::string> dats;   // directories that hold a fileid.dat
    std::vector<std::string> others; // directories with another korvo
    std::string exe;                 // the file started, relative to the root
    std::string argv0; // bare, "../" from work/, or relative to the root
    std::vector<std::string> path; // PATH: "." kept, others from the root
    std::string want;              // whose rules ran; "" for none
};

[[maybe_unused]] void PrintTo(const dir_row &r, std::ostream *os)
{
    *os << r.name;
}

std::string row_name(const testing::TestParamInfo<dir_row> &p)
{
    return p.param.name;
}

// The installation: bin/korvo and bin/argv_dump, with own/, mid/ and
// other/ beside them for the links and rule files of a row; work/, the
// current directory, always holds a rule file, which must never run.
const dir_row rows[] = {
    {.name = "ByPath",
     .dats = {"bin"},
     .exe = "bin/korvo",
     .argv0 = "bin/korvo",
     .want = "bin"},
    {.name = "ByRelativePath",
     .dats = {"bin"},
     .exe = "bin/korvo",
     .argv0 = "../bin/korvo",
     .want = "bin"},
    {.name = "LinkWithRulesBeside",
     .links = {{"own/korvo", "../bin/korvo"}},
     .dats = {"own", "bin"},
     .exe = "own/korvo",
     .argv0 = "own/korvo",
     .want = "own"},
    // The path's directory counts, not where the started file lies.
    {.name = "Argv0DirectoryBeforeProgramFile",
     .dats = {"own", "bin"},
     .exe = "bin/korvo",
     .argv0 = "own/korvo",
     .want = "own"},
    {.name = "LinkWithoutRulesBeside",
     .links = {{"own/korvo", "../bin/korvo"}},
     .dats = {"bin"},
     .exe = "own/korvo",
     .argv0 = "own/korvo",
     .want = "bin"},
    {.name = "ChainOfLinksWithRules",
     .links = {{"own/korvo", "../mid/korvo"}, {"mid/korvo", "../bin/korvo"}},
     .dats = {"own", "mid", "bin"},
     .exe = "own/korvo",
     .argv0 = "own/korvo",
     .want = "own"},
    // A link in the middle of the chain is not a place for rules.
    {.name = "ChainOfLinksWithoutRules",
     .links = {{"own/korvo", "../mid/korvo"}, {"mid/korvo", "../bin/korvo"}},
     .dats = {"mid", "bin"},
     .exe = "own/korvo",
     .argv0 = "own/korvo",
     .want = "bin"},
    {.name = "AlongPath",
     .dats = {"bin"},
     .exe = "bin/korvo",
     .argv0 = "korvo",
     .path = {"bin"},
     .want = "bin"},
    {.name = "AlongPathLinkWithRules",
     .links = {{"own/korvo", "../bin/korvo"}},
     .dats = {"own", "bin"},
     .exe = "own/korvo",
     .argv0 = "korvo",
     .path = {"own", "bin"},
     .want = "own"},
    {.name = "AlongPathLinkWithoutRules",
     .links = {{"own/korvo", "../bin/korvo"}},
     .dats = {"bin"},
     .exe = "own/korvo",
     .argv0 = "korvo",
     .path = {"own", "bin"},
     .want = "bin"},
    {.name = "AlongPathChainOfLinks",
     .links = {{"own/korvo", "../mid/korvo"}, {"mid/korvo", "../bin/korvo"}},
     .dats = {"own", "bin"},
     .exe = "own/korvo",
     .argv0 = "korvo",
     .path = {"own"},
     .want = "own"},
    // Another program of the same name earlier along PATH is not this one.
    {.name = "AlongPathOtherProgramPassedOver",
     .links = {{"own/korvo", "../bin/korvo"}},
     .dats = {"other", "own", "bin"},
     .others = {"other"},
     .exe = "own/korvo",
     .argv0 = "korvo",
     .path = {"other", "own", "bin"},
     .want = "own"},
    // A relative entry is the current directory, whatever it holds.
    {.name = "AlongPathRelativeEntryPassedOver",
     .links = {{"work/korvo", "../bin/korvo"}},
     .dats = {"bin"},
     .exe = "work/korvo",
     .argv0 = "korvo",
     .path = {".", "bin"},
     .want = "bin"},
    // Not along PATH at all: only the program file tells.
    {.name = "BareNameNotAlongPath",
     .links = {{"own/korvo", "../bin/korvo"}},
     .dats = {"own", "bin"},
     .exe = "own/korvo",
     .argv0 = "korvo",
     .path = {"mid"},
     .want = "bin"},
    {.name = "NoRulesAnywhere",
     .links = {{"own/korvo", "../bin/korvo"}},
     .exe = "own/korvo",
     .argv0 = "own/korvo",
     .path = {"own", "bin"},
     .want = ""},
    {.name = "NoRulesAnywhereAlongPath",
     .links = {{"own/korvo", "../bin/korvo"}},
     .exe = "own/korvo",
     .argv0 = "korvo",
     .path = {"own", "bin"},
     .want = ""},
};

class DataDir : public inst_test,
                public testing::WithParamInterface<dir_row> {};

std::string rules_of(const inst &in, const std::string &dir)
{
    return "0@4D@" + in.bin + "/argv_dump " + dir + "\n";
}

std::string argv0_of(const inst &in, const std::string &a)
{
    if (a.find('/') == std::string::npos || a.starts_with("../"))
        return a;
    return in.root + "/" + a;
}

std::string path_of(const inst &in, const std::vector<std::string> &dirs)
{
    std::string p = "PATH=";
    for (const auto &d : dirs) {
        if (p.size() > 5)
            p += ':';
        p += d == "." ? d : in.root + "/" + d;
    }
    return p;
}

TEST_P(DataDir, Run)
{
    const dir_row &row = GetParam();
    for (const char *d : {"own", "mid", "other"})
        fs::create_directory(in.root + "/" + d);
    for (const auto &l : row.links)
        fs::create_symlink(l.to, in.root + "/" + l.at);
    for (const auto &d : row.dats)
        put_file(in.root + "/" + d + "/fileid.dat", rules_of(in, d));
    for (const auto &d : row.others)
        fs::copy_file(in.bin + "/argv_dump", in.root + "/" + d + "/korvo");
    put_file(in.work + "/fileid.dat", rules_of(in, "work"));
    put_file(in.work + "/t", "MZ");

    const run_res res =
        run_prog(in, in.root + "/" + row.exe, argv0_of(in, row.argv0), {"t"},
                 {path_of(in, row.path)});
    if (row.want.empty()) {
        EXPECT_EQ(res.status, 255);
        EXPECT_EQ(res.err, banner + "Cannot find fileid.dat !\n");
    } else {
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, banner);
        EXPECT_EQ(dumped_args(in), std::vector<std::string>{row.want});
    }
    EXPECT_EQ(res.out, "");
    // The index is built beside the rules that ran, and nowhere else.
    for (const char *d : {"bin", "own", "mid", "other", "work"}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(file_exists(in.root + "/" + d + "/fileid.idx"),
                  row.want == d);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DataDir, testing::ValuesIn(rows), row_name);

// A rule file that is there but cannot be read is still the one chosen: a
// run never falls back to other rules than those its user placed.
TEST_F(DataDir, UnreadableRulesBesideLinkAreNotPassedOver)
{
    fs::create_directory(in.root + "/own");
    fs::create_symlink("../bin/korvo", in.root + "/own/korvo");
    put_file(in.root + "/own/fileid.dat", rules_of(in, "own"));
    put_file(in.bin + "/fileid.dat", rules_of(in, "bin"));
    put_file(in.work + "/t", "MZ");
    fs::permissions(in.root + "/own/fileid.dat", fs::perms::owner_write);
    const run_res res =
        run_prog(in, in.root + "/own/korvo", in.root + "/own/korvo", {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot find fileid.dat !\n");
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"<none>"});
    EXPECT_FALSE(file_exists(in.root + "/own/fileid.idx"));
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
}

} // namespace
