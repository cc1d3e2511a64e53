// Rules that an earlier rule keeps from ever being met.
#include "ruletool/shadow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

// A signature at its absolute position: its bytes zero-padded, as a
// signature holds no 00 byte.
struct sig_key {
    std::int64_t pos = 0;
    std::array<std::uint8_t, sig_len> b{};
};

bool key_less(const sig_key &x, const sig_key &y)
{
    return std::tie(x.pos, x.b) < std::tie(y.pos, y.b);
}

bool key_eq(const sig_key &x, const sig_key &y)
{
    return x.pos == y.pos && x.b == y.b;
}

sig_key key_of(std::int64_t pos, const std::uint8_t *sig, std::size_t len)
{
    sig_key k{.pos = pos};
    std::memcpy(k.b.data(), sig, len);
    return k;
}

// A signature's first byte at its position, as a key.
std::uint64_t start_key(std::int64_t pos, std::uint8_t b)
{
    return static_cast<std::uint64_t>(pos) << 8 | b;
}

// The tables of the search, sorted: a rule file's author chooses the keys,
// and sorted keys cost a binary search each whatever they are, where a hash
// with a fixed function lets chosen keys meet in one bucket.
struct shadow_tabs {
    // Each signature at its position, with the earliest rule that has it.
    std::vector<std::pair<sig_key, int>> sigs;
    // For each position and first byte of a signature, the lengths that
    // the signatures starting there have, a bit for each.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> starts;
};

// The tables of the first n rules, those at a negative offset left out:
// they never match, so they cover nothing.
shadow_tabs make_tabs(std::span<const idx_rec> recs, std::size_t n)
{
    shadow_tabs t;
    t.sigs.reserve(n);
    t.starts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const idx_rec &r = recs[i];
        if (r.sig_off < 0)
            continue;
        const std::size_t len = sig_size(r.sig);
        t.sigs.emplace_back(key_of(r.sig_off, r.sig.data(), len),
                            static_cast<int>(i));
        t.starts.emplace_back(start_key(r.sig_off, r.sig[0]), 1U << len);
    }
    // Sorted by key, then rule: the first of each key is its earliest rule.
    std::sort(t.sigs.begin(), t.sigs.end(), [](const auto &x, const auto &y) {
        return key_less(x.first, y.first) ||
               (key_eq(x.first, y.first) && x.second < y.second);
    });
    t.sigs.erase(std::unique(t.sigs.begin(), t.sigs.end(),
                             [](const auto &x, const auto &y) {
                                 return key_eq(x.first, y.first);
                             }),
                 t.sigs.end());
    std::sort(t.starts.begin(), t.starts.end());
    // One entry for each start, its lengths merged.
    std::size_t out = 0;
    for (const auto &s : t.starts) {
        if (out > 0 && t.starts[out - 1].first == s.first) {
            t.starts[out - 1].second |= s.second;
        } else {
            t.starts[out++] = s;
        }
    }
    t.starts.resize(out);
    return t;
}

// The lengths of the signatures that start at pos with byte b; 0 for none.
std::uint32_t lens_at(const shadow_tabs &t, std::int64_t pos, std::uint8_t b)
{
    const std::uint64_t k = start_key(pos, b);
    const auto at = std::lower_bound(
        t.starts.begin(), t.starts.end(), k,
        [](const auto &s, std::uint64_t v) { return s.first < v; });
    return at != t.starts.end() && at->first == k ? at->second : 0U;
}

// The earliest rule that has signature k; -1 for none.
int rule_of(const shadow_tabs &t, const sig_key &k)
{
    const auto at = std::lower_bound(
        t.sigs.begin(), t.sigs.end(), k,
        [](const auto &s, const sig_key &v) { return key_less(s.first, v); });
    return at != t.sigs.end() && key_eq(at->first, k) ? at->second : -1;
}

// The earliest rule before rule i that meets every file rule i meets; -1
// for none. Every piece of its signature, at its own position: an earlier
// signature equal to one of them meets every file that this one meets.
// Only the lengths of the signatures that start at that position with
// this one's byte there can hold one.
int earliest_cover(const shadow_tabs &t, const idx_rec &r, int i)
{
    const std::size_t len = sig_size(r.sig);
    int best = -1;
    for (std::size_t p = 0; p < len; ++p) {
        const std::int64_t pos =
            std::int64_t{r.sig_off} + static_cast<std::int64_t>(p);
        const std::uint32_t lens = lens_at(t, pos, r.sig[p]);
        for (std::size_t n = 1; p + n <= len; ++n) {
            if ((lens >> n & 1U) == 0)
                continue;
            const int hit = rule_of(t, key_of(pos, r.sig.data() + p, n));
            if (hit >= 0 && hit < i && (best < 0 || hit < best))
                best = hit;
        }
    }
    return best;
}

} // namespace

shadow_res find_shadows(std::span<const idx_rec> recs)
{
    shadow_res res;
    res.by.assign(recs.size(), -1);
    std::size_t n = 0;
    while (n < recs.size() && sig_size(recs[n].sig) > 0)
        ++n;
    if (n < recs.size())
        res.catch_all = static_cast<int>(n);
    const shadow_tabs t = make_tabs(recs, n);
    for (std::size_t i = 0; i < n; ++i) {
        // A rule at a negative offset never matches: nothing to cover.
        if (recs[i].sig_off >= 0)
            res.by[i] = earliest_cover(t, recs[i], static_cast<int>(i));
    }
    return res;
}
