// Identifying the target against the index.
#include "match/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "plat/file.h"
#include "ruledb/idx.h"

std::FILE *tgt_p = nullptr;

// Bytes of the target kept for the scan: a window read in one piece, which
// also tells where the target ends when the read came up short.
struct tgt_win {
    std::vector<std::uint8_t> b; // capacity of the window
    std::int64_t start = 0;      // position of b[0] in the target
    std::size_t n = 0;           // bytes read into b
    bool loaded = false;
};

// The target's first bytes, read once, where nearly every rule looks; and
// one window that moves to the rules that look further on.
struct tgt_keep {
    tgt_win head;
    tgt_win far;
};

// Records read from the index in one piece.
constexpr std::size_t blk_recs = 2048;

// Bytes of the target kept by a run: enough for the headers of most files.
constexpr std::size_t keep_len = 4096;

std::size_t fid(std::int64_t off, std::span<std::uint8_t> buf)
{
    // A position before the start of the file holds no bytes.
    if (off < 0)
        return 0;
    return read_at(tgt_p, off, buf);
}

static void win_load(tgt_win &w, std::int64_t off)
{
    w.start = off;
    w.n = fid(off, w.b);
    w.loaded = true;
}

// The byte at `off` when a window already holds it, else -1.
static int kept_byte(const tgt_keep &k, std::int64_t off)
{
    for (const tgt_win *w : {&k.head, &k.far}) {
        const std::int64_t in = off - w->start;
        if (w->loaded && in >= 0 && in < static_cast<std::int64_t>(w->n))
            return w->b[static_cast<std::size_t>(in)];
    }
    return -1;
}

// The `len` bytes of the target at `off`, from a window that holds them, or
// from the far window read anew at `off`. nullptr when the target does not
// hold them all: a window that came up short ends where the target ends.
static const std::uint8_t *tgt_at(tgt_keep &k, std::int64_t off,
                                  std::size_t len)
{
    const auto end = off + static_cast<std::int64_t>(len);
    if (!k.head.loaded)
        win_load(k.head, 0);
    const auto head_end = static_cast<std::int64_t>(k.head.n);
    if (end <= head_end)
        return k.head.b.data() + off;
    if (k.head.n < k.head.b.size())
        return nullptr;
    tgt_win &w = k.far;
    if (!w.loaded || off < w.start ||
        (end > w.start + static_cast<std::int64_t>(w.n) && w.n == w.b.size()))
        win_load(w, off);
    if (end > w.start + static_cast<std::int64_t>(w.n))
        return nullptr;
    return w.b.data() + (off - w.start);
}

// The target matches when all of the signature's bytes stand at its offset;
// a short read (offset at or past the end) is a mismatch, and an empty
// signature matches every target. `rec` is a record as stored.
static bool sig_hit(std::span<const std::uint8_t, rec_len> rec, tgt_keep &k)
{
    const auto sig = rec_sig(rec);
    if (sig[0] == 0)
        return true;
    const std::int32_t off = rec_off(rec);
    if (off < 0)
        return false;
    // Most rules fail on their first byte: when the window holds it, that
    // settles them without measuring the signature.
    const int first = kept_byte(k, off);
    if (first >= 0 && first != sig[0])
        return false;
    const std::size_t len = sig_size(sig);
    if (len > k.head.b.size()) {
        std::array<std::uint8_t, sig_len> got{};
        return fid(off, std::span(got).first(len)) == len &&
               std::memcmp(got.data(), sig.data(), len) == 0;
    }
    const std::uint8_t *got = tgt_at(k, off, len);
    return got != nullptr && std::memcmp(got, sig.data(), len) == 0;
}

bool scan_idx(std::FILE *idx)
{
    // The header is never examined: records start at a fixed position.
    if (std::fseek(idx, rec_start, SEEK_SET) != 0)
        return false;
    tgt_keep k;
    k.head.b.resize(keep_len);
    k.far.b.resize(keep_len);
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
            if (sig_hit(rec, k)) {
                *p_s = rec_get(rec);
                return true;
            }
        }
        // A trailing partial record is no record.
        if (got == 0)
            return false;
        std::copy(blk.begin() + static_cast<std::ptrdiff_t>(whole),
                  blk.begin() + static_cast<std::ptrdiff_t>(have), blk.begin());
        have -= whole;
    }
}
