// Tests of the temporary index: put in place only for the rules it was
// built from.
#include "plat/idx_tmp.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller takes a stamp or renames it.
void put(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that is missing reads as "", which equals neither "old" nor "new", so the comparison in
// the test fails.
std::string get(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct put_row {
    const char *name;
    // Called after the rules' stamp was taken and before put_idx_tmp compares it with the file
    // then at `dat`.
    void (*change)(const fs::path &dat); // what happens to the rules
    idx_put want;
};

const put_row put_rows[] = {
    {"Unchanged", [](const fs::path &) {}, idx_put::put},
    {"ReplacedByRename",
     [](const fs::path &dat) {
         // The same seven bytes as the rules it replaces: size and contents agree, so only the
         // file's identity and times can give the change away.
         put(dat.string() + ".new", "0@4D@a\n");
         fs::rename(dat.string() + ".new", dat);
     },
     idx_put::kept_out},
    {"WrittenLonger",
     [](const fs::path &dat) {
         // Grows the file from 7 to 14 bytes.
         std::ofstream(dat, std::ios::binary | std::ios::app) << "0@5A@b\n";
     },
     idx_put::kept_out},
    {"TimeChanged",
     [](const fs::path &dat) {
         fs::last_write_time(dat, fs::last_write_time(dat) +
                                      std::chrono::seconds(1));
     },
     idx_put::kept_out},
    {"Removed", [](const fs::path &dat) { fs::remove(dat); },
     idx_put::kept_out},
};

} // namespace

TEST(IdxTmp, PutOnlyForTheRulesRead)
{
    const fs::path dir =
        fs::temp_directory_path() /
        ("korvo-idxtmp-" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()));

    // Removed however the test ends, an ASSERT's early return included.
    const auto drop = [](const fs::path *p) {
        // The overload with an error code does not throw, which would end the program from within
        // a destructor.
        std::error_code ec;
        fs::remove_all(*p, ec);
    };
    const std::unique_ptr<const fs::path, decltype(drop)> gone(&dir, drop);
    for (const auto &row : put_rows) {
        SCOPED_TRACE(row.name);
        // Leftovers of the row before would otherwise be counted in the listing below.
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
        std::FILE *f = open_idx_tmp(idx.string());
        ASSERT_NE(f, nullptr);
        // May still sit in the stream's buffer; the flush in put_idx_tmp is what lets get() see it
        // under the final name.
        std::fputs("new", f);
        row.change(dat);
        EXPECT_EQ(put_idx_tmp(dat.string(), read), row.want);
        EXPECT_EQ(get(idx), row.want == idx_put::put ? "new" : "old");
        // Put in place or kept out, the stream reads what was written.
        std::rewind(f);
        char got[4] = {};
        EXPECT_EQ(std::fread(got, 1, 3, f), 3U);
        EXPECT_EQ(std::string(got), "new");
        // put_idx_tmp has let go of the stream by now, so tmp_drop will not close it again at
        // exit.
        std::fclose(f);
        std::vector<std::string> files;
        for (const auto &e : fs::directory_iterator(dir)) {
            // The prefix also matches temporary names, such as "fileid.idx.tmp.123.0".
            const std::string name = e.path().filename().string();
            if (name.starts_with("fileid.idx"))
                files.push_back(name);
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"fileid.idx"}))
            << "a temporary file stayed";
    }
}
