// The check of the index against the rule file.
#include "ruletool/stale.h"

#include <algorithm>

#include "plat/file.h"
#include "plat/perm.h"

// Rules whose records are each listed when the index is stale; the others
// are counted.
constexpr std::size_t stale_shown = 10;

// Both sides of a stale finding are worded here, so the old and the new record read alike. `i`
// must be below img_recs(b).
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
    // Records are compared by their place, not searched for. With old records A, B and new ones X,
    // A, B, places 0 and 1 both differ, and the counts 2 and 3 are reported at the end.
    const std::size_t n_new = img_recs(img);
    const std::size_t n_old = img_recs(old);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < std::min(n_new, n_old); ++i) {
        if (img_rec(img, i) == img_rec(old, i))
            continue;
        // The count goes up before the limit is tested, so differences past the limit are still
        // counted: 13 give 10 notes and "and 3 more rules differ". The second test keeps the
        // lookup of the rule's line within the list.
        if (++differ <= stale_shown && i < rs.rules.size()) {
            fs.push_back({.line = rs.rules[i].line,
                          .lv = level::note,
                          .text = "the index holds " + rec_text(old, i) +
                                  " for this rule, which gives " +
                                  rec_text(img, i),
                          .id = "idx-stale"});
        }
    }
    if (differ > stale_shown) {
        fs.push_back(
            {.file = "fileid.idx",
             .text = "and " + counted(differ - stale_shown, "more rule differs",
                                      "more rules differ"),
             .id = "idx-stale"});
    }
    // The loop stops at the shorter of the two, so records that only one side has show up just in
    // these counts.
    if (n_new != n_old) {
        fs.push_back(
            {.file = "fileid.idx",
             .text = "it holds " + counted(n_old, "record", "records") +
                     ", the rule file " + counted(n_new, "rule", "rules"),
             .id = "idx-stale"});
    }
}

// Every value but stale_bytes gets the second text, so this is only for an index that is not
// trusted. The callers test for that first.
std::string untrusted_why(idx_trust t)
{
    return t == idx_trust::stale_bytes
               ? "the rule file is not the one the index was built from (its "
                 "bytes differ)"
               : "the index is older than the rule file";
}

// Shared by trust_line and the idx-hash finding, so that both tell the user the same.
std::string by_hash_text()
{
    return "the rule file's size, times or identity are not those the index "
           "was built from, or it is not older than the index, but its bytes "
           "are: korvo trusts the index after it has read the rule file "
           "whole, on each run; korvo-rules build stamps it anew";
}

std::string trust_line(idx_trust t, bool buildable)
{
    // by_hash is a trusted state as well, so it has to be asked for before the test below, which
    // would give an empty string and lose the note.
    if (t == idx_trust::by_hash)
        return "fileid.idx: note: " + by_hash_text() + "\n";
    // An empty string means that there is nothing to print.
    if (trusted(t))
        return {};
    return buildable ? "fileid.idx: note: " + untrusted_why(t) +
                           ": korvo builds it anew and picks by the rules\n"
                     : "fileid.idx: error: " + untrusted_why(t) +
                           ", and korvo cannot build it anew in its place: "
                           "korvo ends with \"Cannot create fileid.idx !\" "
                           "and status 255\n";
}

// The finding about an index that korvo does not trust, and does not pick
// by: it builds it anew, where it may.
static void untrusted_finding(const std::string &idx, idx_trust t,
                              std::vector<finding> &fs)
{
    // can_put decides between an index that the next run mends by itself and one that makes each
    // run fail, which is a warning.
    if (can_put(idx)) {
        fs.push_back({.file = "fileid.idx",
                      .text = untrusted_why(t) +
                              ": korvo builds it anew on its next run, and "
                              "korvo-rules build builds it now",
                      .id = "idx-old"});
        return;
    }
    fs.push_back({.file = "fileid.idx",
                  .lv = level::warning,
                  .text = untrusted_why(t) +
                          ", and korvo cannot build it anew in its place: each "
                          "run of korvo fails with \"Cannot create fileid.idx "
                          "!\"",
                  .id = "idx-unbuildable"});
}

// The checks go from the coarsest to the finest: can the index be opened, is it trusted, do its
// records agree. The first two return early, since comparing records matters only for an index
// that korvo picks by.
std::vector<finding> idx_findings(const rule_set &rs, const std::string &idx,
                                  std::FILE *dat)
{
    std::vector<finding> fs;
    const file_ptr f(open_rd(idx));
    if (!f) {
        // Whether korvo can put a new index in place is asked first, as without that each run
        // fails, whether an index exists or not. Only then does it matter if there is a file that
        // cannot be read or none at all.
        if (!can_put(idx)) {
            fs.push_back({.file = "fileid.idx",
                          .lv = level::warning,
                          .text = "the index cannot be read, and korvo "
                                  "cannot build it in its place: each run "
                                  "of korvo fails with \"Cannot create "
                                  "fileid.idx !\"",
                          .id = "idx-unbuildable"});
        } else if (write_perm(idx).exists) {
            fs.push_back({.file = "fileid.idx",
                          .lv = level::warning,
                          .text = "the index cannot be read: each run of "
                                  "korvo builds it anew, or fails with "
                                  "\"Cannot create fileid.idx !\" where it "
                                  "may not write",
                          .id = "idx-unreadable"});
        } else {
            fs.push_back(
                {.file = "fileid.idx",
                 .text = "there is no index yet: korvo builds it "
                         "on its next run, and korvo-rules build builds it now",
                 .id = "idx-none"});
        }
        return fs;
    }
    const idx_trust t = judge_idx(f.get(), dat);
    if (!trusted(t)) {
        untrusted_finding(idx, t, fs);
        return fs;
    }
    // No return here: an index trusted by its hash is still one that korvo picks by, so its
    // records are compared too and a stale finding may follow this one.
    if (t == idx_trust::by_hash) {
        fs.push_back(
            {.file = "fileid.idx", .text = by_hash_text(), .id = "idx-hash"});
    }
    // all_bytes goes back to the start by itself, so it does not matter where judge_idx left the
    // stream.
    const std::string old = all_bytes(f.get());
    // Only what idx_records gives is compared, so a difference elsewhere in the index bytes is not
    // reported as stale.
    if (idx_records(old) == idx_records(rs.img))
        return fs;
    fs.push_back({.file = "fileid.idx",
                  .lv = level::warning,
                  .text = "the index is stale: korvo picks rules by it, and "
                          "it differs from what the rule file gives now; "
                          "korvo-rules build makes it anew",
                  .id = "idx-stale"});
    // Added after the general warning, so that the details for each rule follow it in the list.
    stale_rules(rs, rs.img, old, fs);
    return fs;
}
