// Tests of a file replaced whole: put in place only while the file it was
// made from is as it was read, never left half-written beside it.
#include "plat/replace.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void put(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string get(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct put_row {
    const char *name;
    void (*change)(const fs::path &dat); // what happens to the rules
    replaced want;
};

const put_row put_rows[] = {
    {"Unchanged", [](const fs::path &) {}, replaced::put},
    {"ReplacedByRename",
     [](const fs::path &dat) {
         put(dat.string() + ".new", "0@4D@a\n");
         fs::rename(dat.string() + ".new", dat);
     },
     replaced::kept_out},
    {"WrittenLonger",
     [](const fs::path &dat) {
         std::ofstream(dat, std::ios::binary | std::ios::app) << "0@5A@b\n";
     },
     replaced::kept_out},
    {"TimeChanged",
     [](const fs::path &dat) {
         fs::last_write_time(dat, fs::last_write_time(dat) +
                                      std::chrono::seconds(1));
     },
     replaced::kept_out},
    {"Removed", [](const fs::path &dat) { fs::remove(dat); },
     replaced::kept_out},
};

// A scratch folder of its own, removed however the test ends.
using ReplaceWith = inst_test;

} // namespace

TEST_F(ReplaceWith, PutOnlyForTheRulesRead)
{
    const fs::path dir = fs::path(in.work) / "rules";
    for (const auto &row : put_rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path dat = dir / "fileid.dat";
        const fs::path idx = dir / "fileid.idx";
        put(dat, "0@4D@a\n");
        put(idx, "old");
        file_ptr rules(open_rd(dat.string()));
        ASSERT_TRUE(rules);
        const file_stamp read = stamp_of(rules.get());
        // Closed, so that Windows lets it be replaced.
        rules.reset();
        const replace_res r =
            replace_with(idx.string(), {dat.string(), read}, [&](std::FILE *f) {
                std::fputs("new", f);
                row.change(dat);
                return true;
            });
        EXPECT_EQ(r.st, row.want);
        EXPECT_EQ(get(idx), row.want == replaced::put ? "new" : "old");
        // Put in place or kept out, the stream reads what was written.
        ASSERT_NE(r.f, nullptr);
        char got[4] = {};
        EXPECT_EQ(std::fread(got, 1, 3, r.f), 3U);
        EXPECT_EQ(std::string(got), "new");
        std::fclose(r.f);
        std::vector<std::string> files;
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("fileid.idx"))
                files.push_back(name);
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"fileid.idx"}))
            << "a temporary file stayed";
    }
}

// A write that gives up leaves the file as it was and nothing beside it.
TEST_F(ReplaceWith, WriteGivesUp)
{
    const fs::path dir = fs::path(in.work) / "rules";
    fs::create_directories(dir);
    const fs::path p = dir / "fileid.dat";
    put(p, "old");
    const replace_res r = replace_with(
        p.string(), {p.string(), stamp_at(p.string())}, [](std::FILE *f) {
            std::fputs("half", f);
            return false;
        });
    EXPECT_EQ(r.st, replaced::not_made);
    EXPECT_EQ(r.f, nullptr);
    EXPECT_EQ(get(p), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}
