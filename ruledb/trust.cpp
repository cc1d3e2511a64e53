// The index's stamp of its rule file, and the judgement of an index.
#include "ruledb/trust.h"

#include <algorithm>
#include <memory>

#include "ruledb/idx.h"
#include "ruledb/le.h"

// Ties an index to the rule file it was built from by two hashes, one of the file's stat fields
// and one of its bytes, both run through the same FNV loop. stamp_put lays them out and stamp_get
// reads them back from the index's tail. judge_idx tries the cheap stat hash first and reads the
// whole rule file only when that does not settle it.
std::uint64_t fnv64(std::uint64_t h, std::span<const std::uint8_t> b)
{
    constexpr std::uint64_t prime = 0x100000001b3;
    for (const std::uint8_t c : b)
        h = (h ^ c) * prime;
    return h;
}

std::uint64_t stat_hash(const file_stamp &s)
{
    // The order and width of these fields are part of the stored stamp: after a change here, older
    // stamps no longer match by stat_h and judge_idx falls back to hashing the bytes.
    const std::int64_t fields[] = {static_cast<std::int64_t>(s.dev),
                                   static_cast<std::int64_t>(s.ino),
                                   s.size,
                                   s.sec,
                                   s.nsec,
                                   s.csec,
                                   s.cnsec};
    std::array<std::uint8_t, 8 * std::size(fields)> b{};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        put_le(std::span(b).subspan(8 * i).first<8>(),
               static_cast<std::uint64_t>(fields[i]));
    }
    return fnv64(fnv_start, b);
}

std::uint64_t bytes_hash(std::FILE *f)
{
    // Not cleared first: every byte hashed is one just read.
    constexpr std::size_t chunk = std::size_t{1} << 16;
    const auto mem = std::make_unique_for_overwrite<std::uint8_t[]>(chunk);
    const std::span<std::uint8_t> buf(mem.get(), chunk);
    std::uint64_t h = fnv_start;
    std::int64_t at = 0;
    for (;;) {
        const std::size_t n = read_at(f, at, buf);
        h = fnv64(h, buf.first(n));
        // A short read ends the loop, so a file of exactly 65536 bytes takes a second read, of 0
        // bytes, which leaves h as it is.
        if (n < buf.size())
            return h;
        at += static_cast<std::int64_t>(n);
    }
}

stamp_bytes stamp_put(const idx_stamp &s)
{
    stamp_bytes b{};
    std::copy(stamp_tag.begin(), stamp_tag.end(), b.begin());
    put_le(std::span(b).subspan<4, 8>(), s.stat_h);
    put_le(std::span(b).subspan<12, 8>(), s.bytes_h);
    return b;
}

std::optional<idx_stamp> stamp_get(std::FILE *idx, std::int64_t size)
{
    // With a 30-byte head and two 28-byte records, at is 86, so only a size of 106 leaves the 20
    // bytes of a stamp.
    const std::int64_t at = rec_pos(idx_recs(size));
    if (size - at != static_cast<std::int64_t>(stamp_len))
        return std::nullopt;
    stamp_bytes b{};
    if (read_at(idx, at, b) != b.size() ||
        !std::equal(stamp_tag.begin(), stamp_tag.end(), b.begin()))
        return std::nullopt;
    return idx_stamp{
        .stat_h = get_le(std::span<const std::uint8_t>(b).subspan<4, 8>()),
        .bytes_h = get_le(std::span<const std::uint8_t>(b).subspan<12, 8>())};
}

idx_trust judge_idx(std::FILE *idx, std::FILE *dat)
{
    const file_stamp is = stamp_of(idx);
    const file_stamp ds = stamp_of(dat);
    const std::optional<idx_stamp> st = stamp_get(idx, is.size);
    if (!st) {
        return older_than(is, ds) ? idx_trust::stale_time : idx_trust::by_time;
    }
    // Failing any of these three tests does not reject the index; it only costs the full read
    // below.
    if (ds.ok && stat_hash(ds) == st->stat_h && older_than(ds, is))
        return idx_trust::by_stamp;
    return bytes_hash(dat) == st->bytes_h ? idx_trust::by_hash
                                          : idx_trust::stale_bytes;
}
