// Rules that an earlier rule keeps from ever being met.
#include "ruletool/shadow.h"

#include <array>
#include <cstring>
#include <memory_resource>
#include <unordered_map>

namespace {

// A signature at its absolute position: its bytes zero-padded, as a
// signature holds no 00 byte.
struct sig_key {
    std::int64_t pos = 0;
    std::array<std::uint8_t, sig_len> b{};
};

bool operator==(const sig_key &x, const sig_key &y)
{
    return x.pos == y.pos && x.b == y.b;
}

struct key_hash {
    std::size_t operator()(const sig_key &k) const
    {
        std::array<std::uint64_t, 3> w{};
        std::memcpy(w.data(), k.b.data(), k.b.size());
        std::uint64_t h = static_cast<std::uint64_t>(k.pos);
        for (const std::uint64_t x : w) {
            h = (h ^ x) * 0x9E3779B97F4A7C15ULL;
            h ^= h >> 29;
        }
        return static_cast<std::size_t>(h);
    }
};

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

} // namespace

shadow_res find_shadows(std::span<const idx_rec> recs)
{
    shadow_res res;
    res.by.assign(recs.size(), -1);
    // The tables grow only and go at once: their entries come from one pool
    // rather than one allocation each.
    std::pmr::monotonic_buffer_resource pool;
    // Each signature at its position, to the earliest rule that has it.
    std::pmr::unordered_map<sig_key, int, key_hash> seen(&pool);
    seen.reserve(recs.size());
    // For each position and first byte of the signatures seen, the lengths
    // they have, a bit for each: only those need a look.
    std::pmr::unordered_map<std::uint64_t, std::uint32_t> starts(&pool);
    starts.reserve(recs.size());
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
        // meets. Only the lengths of the earlier signatures that start at
        // that position with this one's byte there can hold one.
        for (std::size_t p = 0; p < len; ++p) {
            const std::int64_t pos =
                std::int64_t{r.sig_off} + static_cast<std::int64_t>(p);
            const auto at = starts.find(start_key(pos, r.sig[p]));
            if (at == starts.end())
                continue;
            for (std::size_t n = 1; p + n <= len; ++n) {
                if ((at->second >> n & 1U) == 0)
                    continue;
                const auto hit = seen.find(key_of(pos, r.sig.data() + p, n));
                if (hit != seen.end() && (best < 0 || hit->second < best))
                    best = hit->second;
            }
        }
        res.by[i] = best;
        starts[start_key(r.sig_off, r.sig[0])] |= 1U << len;
        seen.try_emplace(key_of(r.sig_off, r.sig.data(), len),
                         static_cast<int>(i));
    }
    return res;
}
