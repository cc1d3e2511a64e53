// The index file's record layout.
#include "ruledb/idx.h"

#include <algorithm>

// Turns records into their stored bytes and back, and appends them to an index image.
idx_rec *p_s = nullptr;

static void put32(std::span<std::uint8_t, 4> p, std::int32_t v)
{
    // The cast keeps the bits, so -1 is stored as four FF bytes and get32 reads it back as -1.
    put_le(p, static_cast<std::uint32_t>(v));
}

rec_bytes rec_put(const idx_rec &r)
{
    rec_bytes b{};
    put32(std::span(b).first<4>(), r.sig_off);
    std::copy(r.sig.begin(), r.sig.end(), b.begin() + sig_at);
    put32(std::span(b).subspan<act_at, 4>(), r.act_pos);
    return b;
}

void img_add(std::string &out, std::size_t n, const idx_rec &r)
{
    // Goes by n, not by the size of `out`, which write_idx empties between pieces.
    if (n == 0)
        out.append(static_cast<std::size_t>(rec_start) - idx_head.size(), '\0');
    const rec_bytes b = rec_put(r);
    out.append(b.begin(), b.end());
}

idx_rec rec_get(std::span<const std::uint8_t, rec_len> b)
{
    idx_rec r;
    r.sig_off = rec_off(b);
    const auto sig = rec_sig(b);
    std::copy(sig.begin(), sig.end(), r.sig.begin());
    r.act_pos = rec_act(b);
    return r;
}
