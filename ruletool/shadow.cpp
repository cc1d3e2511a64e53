// Rules that an earlier rule keeps from ever being met.
#include "ruletool/shadow.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

// A signature at its absolute position, as a key: the position's 8 bytes,
// then the signature's bytes.
static void put_key(std::string &key, std::int64_t pos, const std::uint8_t *sig,
                    std::size_t len)
{
    key.clear();
    const auto u = static_cast<std::uint64_t>(pos);
    for (int i = 0; i < 8; ++i)
        key.push_back(static_cast<char>(u >> (8 * i)));
    key.append(reinterpret_cast<const char *>(sig), len);
}

// A signature's first byte at its position, as a key.
static std::uint64_t start_key(std::int64_t pos, std::uint8_t b)
{
    return static_cast<std::uint64_t>(pos) << 8 | b;
}

shadow_res find_shadows(std::span<const idx_rec> recs)
{
    shadow_res res;
    res.by.assign(recs.size(), -1);
    // Each signature at its position, to the earliest rule that has it.
    std::unordered_map<std::string, int> seen;
    seen.reserve(recs.size());
    // The positions and first bytes of the signatures seen.
    std::unordered_set<std::uint64_t> starts;
    starts.reserve(recs.size());
    std::string key;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const idx_rec &r = recs[i];
        const std::size_t len = sig_size(r.sig);
        if (len == 0) {
            res.catch_all = static_cast<int>(i);
            break;
        }
        // A rule at a negative offset never matches: it covers nothing.
        if (r.sig_off < 0)
            continue;
        int best = -1;
        // Every piece of this signature, at its own position: an earlier
        // signature equal to one of them meets every file that this one
        // meets. Only positions where an earlier signature starts with
        // this one's byte there can hold one.
        for (std::size_t p = 0; p < len; ++p) {
            const std::int64_t pos =
                std::int64_t{r.sig_off} + static_cast<std::int64_t>(p);
            if (!starts.contains(start_key(pos, r.sig[p])))
                continue;
            for (std::size_t n = 1; p + n <= len; ++n) {
                put_key(key,
                        std::int64_t{r.sig_off} + static_cast<std::int64_t>(p),
                        r.sig.data() + p, n);
                const auto hit = seen.find(key);
                if (hit != seen.end() && (best < 0 || hit->second < best))
                    best = hit->second;
            }
        }
        res.by[i] = best;
        starts.insert(start_key(r.sig_off, r.sig[0]));
        put_key(key, r.sig_off, r.sig.data(), len);
        seen.try_emplace(key, static_cast<int>(i));
    }
    return res;
}
