// Identifying the target against the index.
#include "match/scan.h"

#include <algorithm>
#include <array>

#include "ruledb/idx.h"

std::FILE *tgt_p = nullptr;

std::size_t fid(std::int32_t off, std::span<std::uint8_t> buf)
{
    // A position before the start of the file holds no bytes.
    if (off < 0 || std::fseek(tgt_p, off, SEEK_SET) != 0)
        return 0;
    return std::fread(buf.data(), 1, buf.size(), tgt_p);
}

// The target matches when all of the signature's bytes stand at its offset;
// a short read (offset at or past the end) is a mismatch, and an empty
// signature matches every target.
static bool sig_hit(const idx_rec &r)
{
    const std::size_t len = sig_size(r);
    if (len == 0)
        return true;
    std::array<std::uint8_t, sig_len> got{};
    const auto want = std::span(r.sig).first(len);
    return fid(r.sig_off, std::span(got).first(len)) == len &&
           std::equal(want.begin(), want.end(), got.begin());
}

bool scan_idx(std::FILE *idx)
{
    // The header is never examined: records start at a fixed position.
    if (std::fseek(idx, rec_start, SEEK_SET) != 0)
        return false;
    rec_bytes b{};
    // A trailing partial record is no record.
    while (std::fread(b.data(), 1, b.size(), idx) == b.size()) {
        *p_s = rec_get(b);
        if (sig_hit(*p_s))
            return true;
    }
    return false;
}
