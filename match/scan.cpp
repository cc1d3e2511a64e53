// Identifying the target against the index.
#include "match/scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "plat/file.h"
#include "ruledb/idx.h"

std::FILE *tgt_p = nullptr;

// The room in which records are read from the index in one piece, the
// target's bytes for waiting rules are read, and their keys sort: never
// two of these at once.
constexpr std::size_t room_words = 16384;
constexpr std::size_t room_len = room_words * 8;

// Records read from the index in one piece: a whole number of the
// system's pages too, so that no read is split around a partial record.
constexpr std::size_t blk_recs = 2048;
static_assert(blk_recs * rec_len <= room_len);

// Bytes of the target read once, at its start, where nearly every rule
// looks: enough for the headers of most files.
constexpr std::size_t keep_len = 4096;

// The most read of the target in one piece for waiting rules, and the gap
// between the bytes of two of them that is read through rather than read
// apart: about what a read of its own costs.
constexpr std::size_t part_most = 65536;
static_assert(part_most <= room_len);
constexpr std::int64_t gap_most = 16384;

// Bins of the count of waiting rules by offset, and of each digit of
// their sort.
constexpr std::size_t off_bins = 2048;
constexpr unsigned digit_bits = 12;

// The target's first bytes; fewer than keep_len when the target ends there.
struct tgt_head {
    std::vector<std::uint8_t> b;
    std::size_t n = 0;
    bool loaded = false;
};

// The scan of one stretch of the index. Places are the numbers of the
// stretch's records, from 0.
struct scan_st {
    std::FILE *idx = nullptr;
    scan_caps caps;
    std::size_t base = 0; // the stretch's first record in the index
    std::unique_ptr<std::uint64_t[]> room; // room_words, as they come
    std::span<std::uint8_t> blk;           // the room's bytes
    std::size_t have = 0;                  // bytes in blk read from the index
    std::size_t used = 0;                  // of them, whole records handed out
    tgt_head h;
    std::vector<std::uint64_t> key;   // the rules that wait (see key_of)
    std::size_t lim = 0;              // rules from this place on cannot win
    std::size_t found = SIZE_MAX;     // the first rule known to match
    rec_bytes best{};                 // and its record
    std::int64_t tgt_end = INT64_MAX; // where a read found the target ending
};

// The waiting rules counted by offset: bin i counts the offsets from
// i << shift on; the bins widen as higher offsets come.
struct off_count {
    std::array<std::uint32_t, off_bins> n{};
    unsigned shift = 4;
    std::size_t total = 0;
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

// A waiting rule's key: its offset (bits 33 to 63), its signature's first
// byte (25 to 32) and its place (0 to 24); keys sort in offset order. The
// rest of the rule is read again from the index when its first byte
// stands in the target.
constexpr unsigned place_bits = 25;
constexpr unsigned byte_at = place_bits;
constexpr unsigned off_at = byte_at + 8;
static_assert(scan_caps{}.stretch <= std::size_t{1} << place_bits);

static std::uint64_t key_of(std::span<const std::uint8_t, rec_len> rec,
                            std::size_t place)
{
    return static_cast<std::uint64_t>(rec_off(rec)) << off_at |
           std::uint64_t{rec_sig(rec)[0]} << byte_at | place;
}

static std::int64_t key_off(std::uint64_t key)
{
    return static_cast<std::int64_t>(key >> off_at);
}

static std::uint8_t key_byte(std::uint64_t key)
{
    return static_cast<std::uint8_t>(key >> byte_at);
}

static std::size_t key_place(std::uint64_t key)
{
    return key & ((std::uint64_t{1} << place_bits) - 1);
}

static void keep_key(scan_st &s, std::uint64_t key)
{
    // Room for all that may wait, taken from the system only as it is
    // filled, and only by a scan where some wait: growing it would copy it.
    if (s.key.capacity() == 0)
        s.key.reserve(s.caps.wait);
    s.key.push_back(key);
}

// Sets the index at the record of place `n`, to be read block by block.
static bool rd_from(scan_st &s, std::size_t n)
{
    s.have = 0;
    s.used = 0;
    return seek_to(s.idx, rec_pos(s.base + n));
}

// Reads on: the number of whole records at the start of s.blk, 0 at the
// end of the index. A trailing partial record is no record.
static std::size_t rd_block(scan_st &s)
{
    std::copy(s.blk.begin() + static_cast<std::ptrdiff_t>(s.used),
              s.blk.begin() + static_cast<std::ptrdiff_t>(s.have),
              s.blk.begin());
    s.have -= s.used;
    for (;;) {
        const std::size_t got = std::fread(s.blk.data() + s.have, 1,
                                           blk_recs * rec_len - s.have, s.idx);
        s.have += got;
        if (got == 0 || s.have >= rec_len)
            break;
    }
    s.used = s.have / rec_len * rec_len;
    return s.used / rec_len;
}

// Counts a waiting rule's offset, widening the bins first where it lies
// past the last.
static void count_off(off_count &c, std::int32_t off)
{
    const auto o = static_cast<std::uint32_t>(off);
    // The first offset sets the width: there is nothing to merge yet.
    while (c.total == 0 && o >> c.shift >= off_bins)
        ++c.shift;
    while (o >> c.shift >= off_bins) {
        for (std::size_t i = 0; i < off_bins / 2; ++i)
            c.n[i] = c.n[2 * i] + c.n[2 * i + 1];
        std::fill(c.n.begin() + off_bins / 2, c.n.end(), 0);
        ++c.shift;
    }
    ++c.n[o >> c.shift];
    ++c.total;
}

// The first walk over the stretch: settles each rule that the target's
// first bytes settle, up to the first that matches; counts the offsets of
// those that wait and keeps their keys while there is room. Gives the
// number of records walked, the one that matched not counted.
static std::size_t walk_first(scan_st &s, off_count &c)
{
    std::size_t n = 0;
    if (!rd_from(s, 0))
        return 0;
    for (std::size_t got = rd_block(s); got > 0; got = rd_block(s)) {
        const std::size_t stop = std::min(got, s.caps.stretch - n);
        const std::uint8_t *const b = s.blk.data();
        for (std::size_t i = 0; i < stop; ++i) {
            const std::span<const std::uint8_t, rec_len> rec(b + i * rec_len,
                                                             rec_len);
            const first_say say = head_hit(rec, s.h);
            if (say == first_say::miss)
                continue;
            if (say == first_say::hit) {
                s.found = n + i;
                std::copy(rec.begin(), rec.end(), s.best.begin());
                return n + i;
            }
            count_off(c, rec_off(rec));
            if (s.key.size() < s.caps.wait)
                keep_key(s, key_of(rec, n + i));
        }
        n += stop;
        if (n == s.caps.stretch)
            break;
    }
    return n;
}

// The waiting rule of `key`, whose first byte stands at the start of `at`,
// the target's bytes there: its record read again from the index, it is
// the first found when its whole signature stands there.
static void try_rule(scan_st &s, std::uint64_t key,
                     std::span<const std::uint8_t> at)
{
    rec_bytes rec{};
    if (!seek_to(s.idx, rec_pos(s.base + key_place(key))) ||
        std::fread(rec.data(), 1, rec_len, s.idx) != rec_len)
        return;
    const auto sig = rec_sig(rec);
    const std::size_t n = sig_size(sig);
    if (n <= at.size() && std::memcmp(at.data(), sig.data(), n) == 0) {
        s.found = key_place(key);
        s.best = rec;
    }
}

// Reads the part of the target that the waiting rules from key[i] on share
// (their bytes close together, within part_most; a signature taken as its
// longest) and settles them; gives the index after the last one settled.
// A read that comes up short sets where the target ends.
static std::size_t settle_part(scan_st &s, std::size_t i)
{
    const std::int64_t start = key_off(s.key[i]);
    std::int64_t end = start + std::int64_t{sig_len};
    std::size_t j = i + 1;
    for (; j < s.key.size(); ++j) {
        const std::int64_t e = key_off(s.key[j]) + std::int64_t{sig_len};
        if (key_off(s.key[j]) > end + gap_most ||
            e - start > static_cast<std::int64_t>(part_most))
            break;
        end = e;
    }
    const auto len = static_cast<std::size_t>(end - start);
    const std::size_t got = fid(start, s.blk.first(len));
    if (got < len)
        s.tgt_end = std::min(s.tgt_end, start + static_cast<std::int64_t>(got));
    const std::span<const std::uint8_t> part(s.blk.data(), got);
    for (std::size_t k = i; k < j; ++k) {
        const std::uint64_t key = s.key[k];
        const auto in = static_cast<std::size_t>(key_off(key) - start);
        if (in < got && part[in] == key_byte(key) && key_place(key) < s.found)
            try_rule(s, key, part.subspan(in));
    }
    return j;
}

// Puts the keys in offset order: a radix sort of the offsets above the
// lowest, as many digits as they need, the room for the second array.
static void sort_keys(std::vector<std::uint64_t> &key, std::uint64_t *room)
{
    if (key.size() < 256) {
        std::sort(key.begin(), key.end());
        return;
    }
    const auto [lo, hi] = std::minmax_element(key.begin(), key.end());
    const std::uint64_t low = *lo >> off_at;
    const std::uint64_t span = (*hi >> off_at) - low;
    std::span<std::uint64_t> from(key);
    std::span<std::uint64_t> to(room, key.size());
    constexpr std::size_t digits = std::size_t{1} << digit_bits;
    for (unsigned shift = 0; shift == 0 || span >> shift != 0;
         shift += digit_bits) {
        const auto digit = [low, shift](std::uint64_t k) {
            return static_cast<std::size_t>(((k >> off_at) - low) >> shift &
                                            (digits - 1));
        };
        std::array<std::uint32_t, digits> at{};
        for (const std::uint64_t k : from)
            ++at[digit(k)];
        std::uint32_t sum = 0;
        for (auto &a : at)
            sum += std::exchange(a, sum);
        for (const std::uint64_t k : from)
            to[at[digit(k)]++] = k;
        std::swap(from, to);
    }
    if (from.data() != key.data())
        std::copy(from.begin(), from.end(), key.begin());
}

// Settles the waiting rules, reading the target in offset order, one read
// for each part; the first of them in rule order that matches lowers
// s.found. Nothing waits afterwards.
static void settle(scan_st &s)
{
    sort_keys(s.key, s.room.get());
    // Rules that start at or past the target's end are mismatches unread.
    for (std::size_t i = 0; i < s.key.size() && key_off(s.key[i]) < s.tgt_end;)
        i = settle_part(s, i);
    s.key.clear();
    s.lim = std::min(s.lim, s.found);
}

// Keeps the keys of the waiting rules from place `from` on whose offsets
// lie in [lo, hi), until the room is full; gives the place after the last
// one walked.
static std::size_t gather(scan_st &s, std::int64_t lo, std::int64_t hi,
                          std::size_t from)
{
    if (!rd_from(s, from))
        return s.lim;
    // Bands end at 2^31 at most: a negative offset is out of every band.
    const auto low = static_cast<std::uint32_t>(lo);
    const auto width = static_cast<std::uint32_t>(hi - lo);
    for (std::size_t n = from, got = rd_block(s); got > 0 && n < s.lim;
         got = rd_block(s)) {
        const std::size_t stop = std::min(got, s.lim - n);
        const std::uint8_t *const b = s.blk.data();
        const std::uint8_t *const e = b + stop * rec_len;
        for (const std::uint8_t *p = b; p != e; p += rec_len) {
            const std::span<const std::uint8_t, rec_len> rec(p, rec_len);
            const auto off = static_cast<std::uint32_t>(rec_off(rec));
            if (off - low >= width || head_hit(rec, s.h) != first_say::later)
                continue;
            const std::size_t at =
                n + static_cast<std::size_t>(p - b) / rec_len;
            keep_key(s, key_of(rec, at));
            if (s.key.size() == s.caps.wait)
                return at + 1;
        }
        n += stop;
    }
    return s.lim;
}

// The most waiting rules in one band: a whole number of roomfuls. A band
// of several walks the index fewer times and reads its part of the target
// once for each roomful: when many rules wait, the least costly size, as a
// record walked costs about what 60 bytes read do (28 copied, then looked
// at).
static std::size_t band_most(const scan_st &s, const off_count &c)
{
    std::size_t top = off_bins;
    while (top > 1 && c.n[top - 1] == 0)
        --top;
    const auto span = static_cast<double>(top << c.shift);
    const auto wait = static_cast<double>(s.caps.wait);
    const double best =
        static_cast<double>(c.total) * std::sqrt(60.0 * wait / span);
    const auto rooms = static_cast<std::size_t>(best / wait);
    return std::max<std::size_t>(rooms, 1) * s.caps.wait;
}

// Settles the waiting rules band by band of offsets, in offset order: each
// band holds at most band_most of them, or is a bin that holds more; they
// are taken a roomful at a time in rule order, the index walked again for
// each. The first rule that matches ends every later walk there.
static void settle_bands(scan_st &s, const off_count &c)
{
    const std::size_t most = band_most(s, c);
    for (std::size_t b = 0; b < off_bins && s.lim > 0;) {
        const auto lo = static_cast<std::int64_t>(b) << c.shift;
        if (lo >= s.tgt_end)
            return;
        std::size_t e = b + 1;
        std::size_t sum = c.n[b];
        for (; e < off_bins && sum + c.n[e] <= most; ++e)
            sum += c.n[e];
        const auto hi = static_cast<std::int64_t>(e) << c.shift;
        for (std::size_t from = 0; sum > 0 && from < s.lim;) {
            from = gather(s, lo, hi, from);
            settle(s);
        }
        b = e;
    }
}

// Settles one stretch of the index: true when a rule of it matches, its
// record in *p_s. `more` tells whether records may follow the stretch.
static bool scan_stretch(scan_st &s, bool &more)
{
    off_count c;
    s.found = SIZE_MAX;
    const std::size_t n = walk_first(s, c);
    more = s.found == SIZE_MAX && n == s.caps.stretch;
    s.lim = n;
    if (c.total == s.key.size()) {
        settle(s);
    } else {
        s.key.clear();
        settle_bands(s, c);
    }
    if (s.found == SIZE_MAX)
        return false;
    *p_s = rec_get(s.best);
    return true;
}

bool scan_within(std::FILE *idx, const scan_caps &caps)
{
    scan_st s;
    s.idx = idx;
    s.caps.wait = std::clamp<std::size_t>(caps.wait, 1, room_words);
    s.caps.stretch =
        std::clamp<std::size_t>(caps.stretch, 1, scan_caps{}.stretch);
    s.h.b.resize(keep_len);
    // Nothing of the room is touched before it is needed.
    s.room = std::make_unique_for_overwrite<std::uint64_t[]>(room_words);
    s.blk = std::span(reinterpret_cast<std::uint8_t *>(s.room.get()), room_len);
    for (bool more = true; more; s.base += s.caps.stretch) {
        if (scan_stretch(s, more))
            return true;
    }
    return false;
}

bool scan_idx(std::FILE *idx)
{
    return scan_within(idx, scan_caps{});
}
