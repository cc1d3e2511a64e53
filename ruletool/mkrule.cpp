// Rules made from the tests of the MIME database.
#include "ruletool/mkrule.h"

#include <algorithm>
#include <cstdio>

#include "ruletool/diag.h"
#include "ruletool/opener.h"
#include "ruletool/shadow.h"

// Tests of fewer bytes meet files of other formats by chance.
constexpr std::size_t min_sig = 3;
// A zero-free run of a value that holds zero bytes must be longer: the
// zeros around it were what made the value distinctive.
constexpr std::size_t min_run = 4;

// The value with each word of `w` bytes reversed.
static std::string swapped(const std::string &v, std::size_t w)
{
    std::string s = v;
    for (std::size_t i = 0; i + w <= s.size(); i += w) {
        std::reverse(s.begin() + static_cast<std::ptrdiff_t>(i),
                     s.begin() + static_cast<std::ptrdiff_t>(i + w));
    }
    return s;
}

// A short signature of printable text at the start of a file is one that
// text may open with too: words (PACKAGES, Article, class), numbers and
// punctuation ([1] 2, {1}, 0 HEAD, #FIG, %YAML, MP+): a file of plain text
// would be opened as the format.
bool text_opening(const imp_sig &s)
{
    constexpr std::size_t word_len = 8;
    return s.off == 0 && s.sig.size() <= word_len &&
           std::all_of(s.sig.begin(), s.sig.end(), [](char c) {
               return (c >= ' ' && c <= '~') || c == '\t' || c == '\n' ||
                      c == '\r';
           });
}

// The signature that korvo can hold of the bytes `v` at `off`, if any.
static void add_sig(std::vector<imp_sig> &out, std::int64_t off,
                    const std::string &v)
{
    std::size_t best = 0;
    std::size_t best_len = 0;
    for (std::size_t at = 0; at < v.size();) {
        const auto end = std::min(v.find('\0', at), v.size());
        if (end - at > best_len) {
            best = at;
            best_len = end - at;
        }
        at = end + 1;
    }
    if (best_len < (best_len == v.size() ? min_sig : min_run))
        return;
    const imp_sig s{.off = off + static_cast<std::int64_t>(best),
                    .sig = v.substr(best, best_len)};
    // A record's offset is a signed 32-bit number.
    if (s.off > 0x7FFFFFFF)
        return;
    if (std::none_of(out.begin(), out.end(), [&s](const imp_sig &o) {
            return o.off == s.off && o.sig == s.sig;
        }))
        out.push_back(s);
}

std::vector<imp_sig> test_sigs(const magic_test &t)
{
    std::vector<imp_sig> out;
    if (t.indent != 0 || t.has_kids || t.masked || t.range != 1 ||
        t.value.size() > sig_len)
        return out;
    // Words of size 0 are single bytes, as words of size 1.
    const auto w = static_cast<std::size_t>(std::max<std::int64_t>(t.word, 1));
    if (t.value.size() % w != 0)
        return out;
    add_sig(out, t.off, t.value);
    if (w > 1)
        add_sig(out, t.off, swapped(t.value, w));
    return out;
}

mime_parents read_parents(std::string_view text)
{
    mime_parents up;
    while (!text.empty()) {
        const auto nl = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, nl);
        const auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            up[std::string(line.substr(0, sp))].emplace_back(
                line.substr(sp + 1));
        }
        text.remove_prefix(std::min(nl + 1, text.size()));
    }
    return up;
}

// Whether `type` is `kind` or a kind of it, through its parents.
static bool kind_of(const mime_parents &up, const std::string &type,
                    const std::string &kind, int depth = 0)
{
    if (type == kind)
        return true;
    const auto at = up.find(type);
    // A loop in the database's lists must not loop here.
    if (at == up.end() || depth > 16)
        return false;
    return std::any_of(
        at->second.begin(), at->second.end(),
        [&](const std::string &p) { return kind_of(up, p, kind, depth + 1); });
}

// Whether `s` stands inside the bytes of a test of a type other than
// `type` and its kinds, at the same positions of a file.
static bool inside_other(const magic_res &db, const mime_parents &up,
                         const std::string &type, const imp_sig &s)
{
    for (const magic_sect &o : db.sects) {
        if (o.type == type)
            continue;
        for (const magic_test &t : o.tests) {
            if (t.indent != 0 || t.masked || t.range != 1 || s.off < t.off)
                continue;
            const auto from = static_cast<std::size_t>(s.off - t.off);
            // The walk through the kinds only where the bytes agree.
            if (from + s.sig.size() <= t.value.size() &&
                t.value.compare(from, s.sig.size(), s.sig) == 0 &&
                !kind_of(up, o.type, type))
                return true;
        }
    }
    return false;
}

// Whether `s` stands inside the signature of a rule of `k`, at the same
// positions of a file.
static bool inside_known(const known_rules &k, const imp_sig &s)
{
    return std::any_of(k.recs.begin(), k.recs.end(), [&s](const idx_rec &r) {
        const std::string_view v = sig_view(r);
        if (r.sig_off < 0 || s.off < r.sig_off)
            return false;
        const auto from = static_cast<std::size_t>(s.off - r.sig_off);
        return from + s.sig.size() <= v.size() &&
               v.compare(from, s.sig.size(), s.sig) == 0;
    });
}

static idx_rec rec_of(const imp_sig &s)
{
    idx_rec r{.sig_off = static_cast<std::int32_t>(s.off)};
    std::copy(s.sig.begin(), s.sig.end(), r.sig.begin());
    return r;
}

// The rules of `k` followed by `rules`, and which earlier rule shadows
// each of `rules`.
static std::vector<int> shadowed_by(const known_rules &k,
                                    const std::vector<imp_rule> &rules)
{
    std::vector<idx_rec> recs = k.recs;
    for (const imp_rule &r : rules)
        recs.push_back(rec_of(r.s));
    const shadow_res sh = find_shadows(recs);
    return {sh.by.begin() + static_cast<std::ptrdiff_t>(k.recs.size()),
            sh.by.end()};
}

// Whether the bytes `v` at `off` and the signature of `r` overlap at the
// same positions of a file: one of them stands inside the other.
static bool overlaps(std::int64_t off, std::string_view v, const idx_rec &r)
{
    const std::string_view sig = sig_view(r);
    const auto inside = [](std::int64_t o_in, std::string_view in,
                           std::int64_t o_out, std::string_view out) {
        if (o_in < o_out)
            return false;
        const auto from = static_cast<std::size_t>(o_in - o_out);
        return from <= out.size() && in.size() <= out.size() - from &&
               out.compare(from, in.size(), in) == 0;
    };
    return !sig.empty() && r.sig_off >= 0 &&
           (inside(r.sig_off, sig, off, v) || inside(off, v, r.sig_off, sig));
}

// Whether the rules `k` name a type by its test `t`: the test's bytes and a
// rule's signature overlap, in either byte order of its words. The test is
// one of a value that files of the type hold at a place, whether a rule
// could be made of it or not (nested, shared, too long, text's opening);
// guesses (fewer than 3 bytes) name nothing.
static bool names_test(const known_rules &k, const magic_test &t)
{
    if (t.indent != 0 || t.masked || t.range != 1 || t.word < 1 ||
        t.value.size() < min_sig)
        return false;
    const auto w = static_cast<std::size_t>(t.word);
    return std::any_of(k.recs.begin(), k.recs.end(), [&](const idx_rec &r) {
        return overlaps(t.off, t.value, r) ||
               (w > 1 && t.value.size() % w == 0 &&
                overlaps(t.off, swapped(t.value, w), r));
    });
}

// The types of `db` that the rules of `k` name by a test of theirs.
static std::set<std::string> named_by_tests(const magic_res &db,
                                            const known_rules &k)
{
    std::set<std::string> named;
    for (const magic_sect &s : db.sects) {
        if (std::any_of(s.tests.begin(), s.tests.end(),
                        [&k](const magic_test &t) { return names_test(k, t); }))
            named.insert(s.type);
    }
    return named;
}

// Every rule that the tests of `db` give for the types that are not
// guesses of text nor named by the korvo-open of a rule of `k`: higher
// priority first, then longer signatures first.
static std::vector<imp_rule>
candidates(const magic_res &db, const known_rules &k, const mime_parents &up)
{
    std::vector<imp_rule> all;
    for (const magic_sect &s : db.sects) {
        // A type that korvo-open would refuse is left out: its name could
        // also end the rule line or split its command.
        if (!open_takes(s.type) || k.types.contains(s.type) ||
            (s.prio < 50 && kind_of(up, s.type, "text/plain")))
            continue;
        for (const magic_test &t : s.tests) {
            for (const imp_sig &sa : test_sigs(t)) {
                if (!inside_other(db, up, s.type, sa))
                    all.push_back({.prio = s.prio, .type = s.type, .s = sa});
            }
        }
    }
    // Among rules of one priority a longer signature goes first: a shorter
    // one before it could only be met in its place.
    std::stable_sort(all.begin(), all.end(),
                     [](const imp_rule &x, const imp_rule &y) {
                         if (x.prio != y.prio)
                             return x.prio > y.prio;
                         if (x.s.sig.size() != y.s.sig.size())
                             return x.s.sig.size() > y.s.sig.size();
                         return x.s.off < y.s.off;
                     });
    return all;
}

std::vector<imp_rule> make_rules(const magic_res &db, const known_rules &k,
                                 const mime_parents &up,
                                 std::vector<imp_rule> *text_like)
{
    std::vector<imp_rule> all = candidates(db, k, up);
    // A type that a rule of the file shadows is one that the file names; so
    // is one that would shadow a rule of the file, were it put first: its
    // files are those of that rule, or of another format.
    std::set<std::string> named = named_by_tests(db, k);
    const std::vector<int> by = shadowed_by(k, all);
    const auto n_known = static_cast<int>(k.recs.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        if ((by[i] >= 0 && by[i] < n_known) || inside_known(k, all[i].s))
            named.insert(all[i].type);
    }
    std::erase_if(
        all, [&named](const imp_rule &r) { return named.contains(r.type); });
    std::erase_if(all, [text_like](const imp_rule &r) {
        if (!text_opening(r.s))
            return false;
        if (text_like != nullptr)
            text_like->push_back(r);
        return true;
    });
    const std::vector<int> left = shadowed_by(k, all);
    std::vector<imp_rule> out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (left[i] < 0)
            out.push_back(all[i]);
    }
    return out;
}

std::string sig_text(const imp_sig &s)
{
    std::string sig;
    for (const char c : s.sig) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
        sig += b;
    }
    return hex_num(s.off) + "@" + sig;
}

// The comment `c` of a rule line that never reads as korvo-rules' own
// ("korvo-rules: ignore ID"): the database's text is not the author's.
static std::string foreign_comment(std::string c)
{
    constexpr std::string_view tag = "korvo-rules:";
    for (auto at = c.find(tag); at != std::string::npos;
         at = c.find(tag, at + tag.size()))
        c.insert(at + tag.size() - 1, 1, ' ');
    return c;
}

std::string rule_text(const imp_rule &r, const std::string &comment)
{
    return sig_text(r.s) + "@" + open_act(r.type) + " ; " +
           foreign_comment(r.type + ": " +
                           (comment.empty() ? "" : comment + " ") +
                           "(MIME database)");
}
