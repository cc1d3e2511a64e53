// Identifying the target against the index.
#include "match/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "plat/file.h"
#include "ruledb/idx.h"

std::FILE *tgt_p = nullptr;

// Records read from the index in one piece.
constexpr std::size_t blk_recs = 2048;

// Bytes of the target read once, at its start, where nearly every rule
// looks: enough for the headers of most files.
constexpr std::size_t keep_len = 4096;

// Rules that look past the first bytes wait, in rule order, until a rule
// after them matches, the index ends, or this many wait; then the target is
// read in offset order, once for all of them.
constexpr std::size_t wait_most = 131072;

// The most read in one piece for waiting rules, and the gap between the
// bytes of two of them that is read through rather than read apart: about
// what a read of its own costs.
constexpr std::size_t part_most = 65536;
constexpr std::int64_t gap_most = 16384;

// The target's first bytes; fewer than keep_len when the target ends there.
struct tgt_head {
    std::vector<std::uint8_t> b;
    std::size_t n = 0;
    bool loaded = false;
};

// The rules that wait, as stored, and the order in which they are read.
// A key holds what the read needs of a rule, so that the rule itself is
// looked at again only when its first byte matches.
struct waiting {
    std::vector<std::uint8_t> recs; // rec_len bytes each, in rule order
    std::vector<std::uint64_t> key; // see wait_for
    std::vector<std::uint64_t> tmp; // room for the keys while they sort
    std::vector<std::uint8_t> part; // bytes of the target read in one piece
};

// What the target's first bytes say of a rule.
enum class first_say { hit, miss, later };

std::size_t fid(std::int64_t off, std::span<std::uint8_t> buf)
{
    // A position before the start of the file holds no bytes.
    if (off < 0)
        return 0;
    return read_at(tgt_p, off, buf);
}

// The target matches when all of the signature's bytes stand at its offset;
// a short read (offset at or past the end) is a mismatch, and an empty
// signature matches every target. Bytes past the first keep_len leave the
// rule to wait. `rec` is a record as stored.
static first_say head_hit(std::span<const std::uint8_t, rec_len> rec,
                          tgt_head &h)
{
    const auto sig = rec_sig(rec);
    if (sig[0] == 0)
        return first_say::hit;
    const std::int32_t off = rec_off(rec);
    if (off < 0)
        return first_say::miss;
    if (!h.loaded) {
        h.n = fid(0, h.b);
        h.loaded = true;
    }
    const auto at = static_cast<std::size_t>(off);
    // Most rules fail on their first byte: when the head holds it, that
    // settles them without measuring the signature.
    if (at < h.n && h.b[at] != sig[0])
        return first_say::miss;
    const std::size_t len = sig_size(sig);
    if (at + len <= h.n) {
        const bool same = std::memcmp(h.b.data() + at, sig.data(), len) == 0;
        return same ? first_say::hit : first_say::miss;
    }
    // A head that came up short ends where the target ends.
    return h.n < h.b.size() ? first_say::miss : first_say::later;
}

// A waiting rule's key: its offset (bits 32 to 62), its signature's first
// byte (24 to 31) and length (19 to 23) and its place among the waiting
// rules (0 to 18); keys sort in offset order.
constexpr unsigned place_bits = 19;
static_assert(wait_most <= std::size_t{1} << place_bits);

static void wait_for(waiting &w, std::span<const std::uint8_t, rec_len> rec)
{
    // Room for all that may wait, taken from the system only as it is
    // filled: growing it would copy it and touch twice the memory.
    if (w.key.capacity() == 0) {
        w.key.reserve(wait_most);
        w.recs.reserve(wait_most * rec_len);
    }
    const auto sig = rec_sig(rec);
    const auto place = static_cast<std::uint64_t>(w.recs.size() / rec_len);
    w.key.push_back(static_cast<std::uint64_t>(rec_off(rec)) << 32U |
                    std::uint64_t{sig[0]} << 24U |
                    std::uint64_t{sig_size(sig)} << place_bits | place);
    w.recs.insert(w.recs.end(), rec.begin(), rec.end());
}

static std::size_t key_place(std::uint64_t key)
{
    return key & ((std::uint64_t{1} << place_bits) - 1);
}

static std::span<const std::uint8_t, rec_len> waiter(const waiting &w,
                                                     std::uint64_t key)
{
    return std::span<const std::uint8_t, rec_len>(
        w.recs.data() + key_place(key) * rec_len, rec_len);
}

static std::int64_t key_off(std::uint64_t key)
{
    return static_cast<std::int64_t>(key >> 32U);
}

static std::size_t key_len(std::uint64_t key)
{
    return key >> place_bits & 0x1FU;
}

static std::int64_t key_end(std::uint64_t key)
{
    return key_off(key) + static_cast<std::int64_t>(key_len(key));
}

// Reads the part of the target that the waiting rules from key[i] on share
// (their bytes close together, within part_most) and settles them; gives
// the index after the last one settled, and lowers `first` to the place of
// each that matches. A read that comes up short sets `tgt_end`, where the
// target ends.
static std::size_t settle_part(waiting &w, std::size_t i, std::size_t &first,
                               std::int64_t &tgt_end)
{
    const std::int64_t start = key_off(w.key[i]);
    std::int64_t end = key_end(w.key[i]);
    std::size_t j = i + 1;
    for (; j < w.key.size(); ++j) {
        const std::int64_t e = key_end(w.key[j]);
        if (key_off(w.key[j]) > end + gap_most ||
            e - start > static_cast<std::int64_t>(part_most))
            break;
        end = std::max(end, e);
    }
    const auto len = static_cast<std::size_t>(end - start);
    // Grown as parts grow: most parts are a rule's few bytes.
    if (w.part.size() < len)
        w.part.resize(std::max(len, 2 * w.part.size()));
    const std::size_t got = fid(start, std::span(w.part).first(len));
    if (static_cast<std::int64_t>(got) < end - start)
        tgt_end = start + static_cast<std::int64_t>(got);
    for (std::size_t k = i; k < j; ++k) {
        const std::uint64_t key = w.key[k];
        const auto in = static_cast<std::size_t>(key_off(key) - start);
        const std::size_t n = key_len(key);
        if (in + n > got || w.part[in] != (key >> 24U & 0xFFU))
            continue;
        if (std::memcmp(w.part.data() + in, rec_sig(waiter(w, key)).data(),
                        n) == 0)
            first = std::min(first, key_place(key));
    }
    return j;
}

// Puts the keys in offset order: three passes of a radix sort over the 31
// bits of the offset, which, unlike a comparison, costs no mispredicted
// branches.
static void sort_keys(waiting &w)
{
    // A few keys sort faster by comparison than by three passes.
    if (w.key.size() < 512) {
        std::sort(w.key.begin(), w.key.end());
        return;
    }
    constexpr unsigned digit = 11;
    constexpr std::size_t digits = std::size_t{1} << digit;
    w.tmp.resize(w.key.size());
    for (unsigned shift = 32; shift < 64; shift += digit) {
        std::array<std::uint32_t, digits> at{};
        for (const std::uint64_t k : w.key)
            ++at[k >> shift & (digits - 1)];
        std::uint32_t sum = 0;
        for (auto &a : at)
            sum += std::exchange(a, sum);
        for (const std::uint64_t k : w.key)
            w.tmp[at[k >> shift & (digits - 1)]++] = k;
        w.key.swap(w.tmp);
    }
}

// Settles the waiting rules, reading the target in offset order, one read
// for each part; the first of them in rule order that matches goes to
// *p_s. Nothing waits afterwards.
static bool settle(waiting &w)
{
    if (w.key.empty())
        return false;
    sort_keys(w);
    std::size_t first = SIZE_MAX;
    // Rules that start at or past the target's end are mismatches unread.
    std::int64_t tgt_end = INT64_MAX;
    for (std::size_t i = 0; i < w.key.size() && key_off(w.key[i]) < tgt_end;)
        i = settle_part(w, i, first, tgt_end);
    if (first != SIZE_MAX) {
        *p_s = rec_get(std::span<const std::uint8_t, rec_len>(
            w.recs.data() + first * rec_len, rec_len));
    }
    w.key.clear();
    w.recs.clear();
    return first != SIZE_MAX;
}

// Takes one record: true when the scan has its answer in *p_s, a waiting
// rule's or this one's.
static bool take(std::span<const std::uint8_t, rec_len> rec, tgt_head &h,
                 waiting &w)
{
    switch (head_hit(rec, h)) {
    case first_say::hit:
        // A rule that waits comes first, when it matches.
        if (!settle(w))
            *p_s = rec_get(rec);
        return true;
    case first_say::miss:
        return false;
    case first_say::later:
        break;
    }
    wait_for(w, rec);
    return w.key.size() == wait_most && settle(w);
}

bool scan_idx(std::FILE *idx)
{
    // The header is never examined: records start at a fixed position.
    if (std::fseek(idx, rec_start, SEEK_SET) != 0)
        return false;
    tgt_head h;
    h.b.resize(keep_len);
    waiting w;
    std::vector<std::uint8_t> blk(blk_recs * rec_len);
    std::size_t have = 0;
    for (;;) {
        const std::size_t got =
            std::fread(blk.data() + have, 1, blk.size() - have, idx);
        have += got;
        const std::size_t whole = have / rec_len * rec_len;
        for (std::size_t at = 0; at < whole; at += rec_len) {
            const std::span<const std::uint8_t, rec_len> rec(blk.data() + at,
                                                             rec_len);
            if (take(rec, h, w))
                return true;
        }
        // A trailing partial record is no record.
        if (got == 0)
            return settle(w);
        std::copy(blk.begin() + static_cast<std::ptrdiff_t>(whole),
                  blk.begin() + static_cast<std::ptrdiff_t>(have), blk.begin());
        have -= whole;
    }
}
