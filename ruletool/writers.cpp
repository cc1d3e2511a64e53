// The check of who may write the data files and their directories.
#include "ruletool/writers.h"

#include <algorithm>

#include "plat/perm.h"

// The directories on the way to the data files besides their own, links
// resolved: whoever may write one of them can put other files in their
// place.
static void way_findings(const data_paths &p, const std::string &why,
                         std::vector<finding> &fs)
{
    // Both walks share this list, so a directory on the way to both files gives one finding, filed
    // under fileid.dat because p.dat is walked first.
    std::vector<std::string> seen;
    for (const auto *path : {&p.dat, &p.idx}) {
        const auto ds = dirs_on_way(*path);
        for (std::size_t i = 0; i < ds.size(); ++i) {
            // The directory that holds the files is judged by its own name.
            if (path == &p.dat && i == 0)
                seen.push_back(ds[i]);
            // For the first directory of p.dat the entry pushed just above makes this search
            // succeed, which is what skips it here; met again on the way to p.idx, it is skipped
            // too.
            if (std::find(seen.begin(), seen.end(), ds[i]) != seen.end())
                continue;
            // Noted before its permissions are asked, so a directory without a finding is not
            // asked about twice either.
            seen.push_back(ds[i]);
            const wr_perm d = write_perm(ds[i]);
            if (!d.others)
                continue;
            const bool dat = path == &p.dat;
            fs.push_back({.file = dat ? "fileid.dat" : "fileid.idx",
                          .lv = level::warning,
                          .text = "its group or everyone may write the "
                                  "directory " +
                                  ds[i] + " on the way to it (" + d.how +
                                  "): whoever may write there "
                                  "can replace " +
                                  (dat ? "the rules" : "the index") + " and " +
                                  why,
                          .id = "way-writable"});
        }
    }
}

// Findings come in a fixed order: the rule file, the index, their directory, then the directories
// on the way; the result is empty when write_perm reports no other writer for them.
std::vector<finding> perm_findings(const data_paths &p)
{
    std::vector<finding> fs;
    // The tail of every message here and in way_findings: its verb has "whoever" as subject, so
    // the text before it must keep that word.
    const std::string why = "chooses the command that every user of this "
                            "installation runs";
    for (const auto *path : {&p.dat, &p.idx}) {
        const wr_perm w = write_perm(*path);
        if (!w.others)
            continue;
        const bool dat = path == &p.dat;
        fs.push_back({.file = dat ? "fileid.dat" : "fileid.idx",
                      .lv = level::warning,
                      .text = "its group or everyone may write it (" + w.how +
                              "): whoever may write " +
                              (dat ? "the rules " : "the index ") + why,
                      .id = "writable"});
    }
    // With an empty p.dir, "." gives write_perm a path to judge and the message a name to show.
    const std::string dir = p.dir.empty() ? "." : p.dir;
    const wr_perm d = write_perm(dir);
    if (d.others) {
        fs.push_back({.file = "fileid.dat",
                      .lv = level::warning,
                      .text = "its group or everyone may write its "
                              "directory " +
                              dir + " (" + d.how +
                              "): whoever may write there "
                              "can replace the rules and the index and " +
                              why,
                      .id = "dir-writable"});
    }
    way_findings(p, why, fs);
    return fs;
}
