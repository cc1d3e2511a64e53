// The index file fileid.idx: a header, then one fixed record per rule line.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ruledb/le.h"

constexpr std::size_t rec_len = 28; // bytes of one record in the file
constexpr std::size_t sig_len = 20; // bytes of the signature field
constexpr long rec_start = 30;      // position of the first record
constexpr std::string_view idx_head = "KORVO v0.1 IDX File Format\n";
constexpr std::size_t sig_at = 4;  // offset of the signature in a record
constexpr std::size_t act_at = 24; // offset of the action position

struct idx_rec {
    std::int32_t sig_off = 0; // 0: offset of the signature in the target
    std::array<std::uint8_t, sig_len> sig{}; // 4: signature, zero-padded
    std::int32_t act_pos = 0; // 24: position of the action in fileid.dat
};

// The record of the moment: set by the driver, filled by the scan, read by
// the launcher for its action position.
extern idx_rec *p_s;

using rec_bytes = std::array<std::uint8_t, rec_len>;

// The record as stored: little-endian numbers, no gaps.
rec_bytes rec_put(const idx_rec &r);

// Puts record `n` (counted from 0), `r`, at the end of `out`, the bytes of
// an index that follow the header text and the records before it: the
// first record after the three zero bytes that come after the header, each
// record as stored. An index of no record is the header alone.
void img_add(std::string &out, std::size_t n, const idx_rec &r);

// A 32-bit number as stored.
inline std::int32_t get32(std::span<const std::uint8_t, 4> p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(p)));
}

idx_rec rec_get(std::span<const std::uint8_t, rec_len> b);

// The fields of a record as stored, read in place.
inline std::int32_t rec_off(std::span<const std::uint8_t, rec_len> b)
{
    return get32(b.first<4>());
}

inline std::span<const std::uint8_t, sig_len>
rec_sig(std::span<const std::uint8_t, rec_len> b)
{
    return b.subspan<sig_at, sig_len>();
}

inline std::int32_t rec_act(std::span<const std::uint8_t, rec_len> b)
{
    return get32(b.subspan<act_at, 4>());
}

// The number of whole records in an index of `size` bytes: a trailing
// partial record is no record.
inline std::size_t idx_recs(std::int64_t size)
{
    return size > rec_start
               ? static_cast<std::size_t>(size - rec_start) / rec_len
               : 0;
}

// The whole records of the index bytes `b`, as stored: what every reader
// reads of them.
inline std::string_view idx_records(std::string_view b)
{
    const std::size_t n = idx_recs(static_cast<std::int64_t>(b.size()));
    return n == 0 ? std::string_view()
                  : b.substr(static_cast<std::size_t>(rec_start), n * rec_len);
}

// The position of record `i` (from 0) in the index.
inline std::int64_t rec_pos(std::size_t i)
{
    return rec_start + static_cast<std::int64_t>(i * rec_len);
}

// Number of signature bytes: those before the first zero byte, or all 20.
inline std::size_t sig_size(std::span<const std::uint8_t, sig_len> sig)
{
    return static_cast<std::size_t>(std::find(sig.begin(), sig.end(), 0) -
                                    sig.begin());
}

// The signature bytes of a record, as text.
inline std::string_view sig_view(const idx_rec &r)
{
    return {reinterpret_cast<const char *>(r.sig.data()), sig_size(r.sig)};
}
