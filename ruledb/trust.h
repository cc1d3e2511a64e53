// Whether an index may be trusted for the rule file beside it: the stamp
// that the index holds of the rule file it was built from, after its last
// whole record, where no reader of records looks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "plat/file.h"

// The stamp: a tag, then two little-endian 64-bit hashes. 20 bytes, less
// than a record: readers that know nothing of it read the same records.
constexpr std::string_view stamp_tag = "KVs1";
constexpr std::size_t stamp_len = 20;

struct idx_stamp {
    std::uint64_t stat_h = 0;  // 4: the rule file's size, times and identity
    std::uint64_t bytes_h = 0; // 12: the rule file's bytes
};

using stamp_bytes = std::array<std::uint8_t, stamp_len>;

// 64-bit FNV-1a of `b`, going on from `h` (fnv_start for a first piece).
constexpr std::uint64_t fnv_start = 0xcbf29ce484222325;
std::uint64_t fnv64(std::uint64_t h, std::span<const std::uint8_t> b);

// The hash of what tells one state of a file from another.
std::uint64_t stat_hash(const file_stamp &s);

// The hash of every byte of the file open in `f`, read from its start with
// read_at: where the stream stands is not changed on POSIX systems.
std::uint64_t bytes_hash(std::FILE *f);

// The stamp as stored.
stamp_bytes stamp_put(const idx_stamp &s);

// The stamp that the index open in `idx`, of `size` bytes, holds; none
// when the bytes after its last whole record are not one.
std::optional<idx_stamp> stamp_get(std::FILE *idx, std::int64_t size);

// What makes korvo trust an index for its rule file, or not.
enum class idx_trust {
    by_stamp,    // the rule file is the one stamped, and older than the index
    by_hash,     // its bytes are those stamped (a copy, times set back)
    by_time,     // no stamp, and the index is not older than the rule file
    stale_bytes, // its bytes are not those stamped
    stale_time,  // no stamp, and the index is older than the rule file
};

// Judges the index open in `idx` against the rule file open in `dat`. Reads
// the rule file (whole) only when its size, times or identity are not those
// stamped, or it is not older than the index: a save within the same tick
// of a coarse clock keeps its time.
idx_trust judge_idx(std::FILE *idx, std::FILE *dat);

inline bool trusted(idx_trust t)
{
    return t == idx_trust::by_stamp || t == idx_trust::by_hash ||
           t == idx_trust::by_time;
}
