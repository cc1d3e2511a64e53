// The check of the index against the rule file, and of who may write them.
#include <algorithm>
#include <cstdio>

#include "plat/file.h"
#include "plat/perm.h"
#include "ruletool/check.h"

// Rules whose records are each listed when the index is stale; the others
// are counted.
constexpr std::size_t stale_shown = 10;

static std::string rec_text(std::string_view b, std::size_t i)
{
    const idx_rec r = img_get(b, i);
    const std::string_view sig = sig_view(r);
    return "signature " + (sig.empty() ? "(empty)" : hex_bytes(sig)) +
           " at offset " + hex_num(r.sig_off) + ", command at position " +
           std::to_string(r.act_pos);
}

// Which rules the stale index `old` holds otherwise than `img`.
static void stale_rules(const rule_set &rs, const std::string &img,
                        const std::string &old, std::vector<finding> &fs)
{
    const std::size_t n_new = img_recs(img);
    const std::size_t n_old = img_recs(old);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < std::min(n_new, n_old); ++i) {
        if (img_rec(img, i) == img_rec(old, i))
            continue;
        if (++differ <= stale_shown && i < rs.rules.size()) {
            fs.push_back({.line = rs.rules[i].line,
                          .lv = level::note,
                          .text = "the index holds " + rec_text(old, i) +
                                  " for this rule, which gives " +
                                  rec_text(img, i)});
        }
    }
    if (differ > stale_shown) {
        fs.push_back({.file = "fileid.idx",
                      .text = "and " + std::to_string(differ - stale_shown) +
                              " more rules differ"});
    }
    if (n_new != n_old) {
        fs.push_back({.file = "fileid.idx",
                      .text = "it holds " + std::to_string(n_old) +
                              " records, the rule file " +
                              std::to_string(n_new) +
                              (n_new == 1 ? " rule" : " rules")});
    }
}

std::vector<finding> idx_findings(const rule_set &rs, const std::string &idx)
{
    std::vector<finding> fs;
    const file_ptr f(open_rd(idx));
    if (!f) {
        if (!can_put(idx)) {
            fs.push_back({.file = "fileid.idx",
                          .lv = level::warning,
                          .text = "the index cannot be read, and korvo "
                                  "cannot build it in its place: each run "
                                  "of korvo fails with \"Cannot create "
                                  "fileid.idx !\""});
        } else if (write_perm(idx).exists) {
            fs.push_back({.file = "fileid.idx",
                          .lv = level::warning,
                          .text = "the index cannot be read: each run of "
                                  "korvo builds it anew, or fails with "
                                  "\"Cannot create fileid.idx !\" where it "
                                  "may not write"});
        } else {
            fs.push_back(
                {.file = "fileid.idx",
                 .text =
                     "there is no index yet: korvo builds it "
                     "on its next run, and korvo-rules build builds it now"});
        }
        return fs;
    }
    const std::string old = all_bytes(f.get());
    if (old == rs.img)
        return fs;
    fs.push_back({.file = "fileid.idx",
                  .lv = level::warning,
                  .text = "the index is stale: korvo picks rules by it, and "
                          "it differs from what the rule file gives now; "
                          "korvo-rules build makes it anew"});
    stale_rules(rs, rs.img, old, fs);
    return fs;
}

static std::string mode_text(unsigned mode)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03o", mode);
    return buf;
}

// The directories on the way to the data files besides their own, links
// resolved: whoever may write one of them can put other files in their
// place.
static void way_findings(const data_paths &p, const std::string &why,
                         std::vector<finding> &fs)
{
    std::vector<std::string> seen;
    for (const auto *path : {&p.dat, &p.idx}) {
        const auto ds = dirs_on_way(*path);
        for (std::size_t i = 0; i < ds.size(); ++i) {
            // The directory that holds the files is judged by its own name.
            if (path == &p.dat && i == 0)
                seen.push_back(ds[i]);
            if (std::find(seen.begin(), seen.end(), ds[i]) != seen.end())
                continue;
            seen.push_back(ds[i]);
            const wr_perm d = write_perm(ds[i]);
            if (!d.others)
                continue;
            const bool dat = path == &p.dat;
            fs.push_back({.file = dat ? "fileid.dat" : "fileid.idx",
                          .lv = level::warning,
                          .text = "its group or everyone may write the "
                                  "directory " +
                                  ds[i] + " on the way to it (mode " +
                                  mode_text(d.mode) +
                                  ", no sticky bit): whoever may write there "
                                  "can replace " +
                                  (dat ? "the rules" : "the index") + " and " +
                                  why});
        }
    }
}

std::vector<finding> perm_findings(const data_paths &p)
{
    std::vector<finding> fs;
    const std::string why = "chooses the command that every user of this "
                            "installation runs";
    for (const auto *path : {&p.dat, &p.idx}) {
        const wr_perm w = write_perm(*path);
        if (!w.others)
            continue;
        const bool dat = path == &p.dat;
        fs.push_back({.file = dat ? "fileid.dat" : "fileid.idx",
                      .lv = level::warning,
                      .text = "its group or everyone may write it (mode " +
                              mode_text(w.mode) + "): whoever may write " +
                              (dat ? "the rules " : "the index ") + why});
    }
    const std::string dir = p.dir.empty() ? "." : p.dir;
    const wr_perm d = write_perm(dir);
    if (d.others) {
        fs.push_back({.file = "fileid.dat",
                      .lv = level::warning,
                      .text = "its group or everyone may write its "
                              "directory " +
                              dir + " (mode " + mode_text(d.mode) +
                              ", no sticky bit): whoever may write there "
                              "can replace the rules and the index and " +
                              why});
    }
    way_findings(p, why, fs);
    return fs;
}
