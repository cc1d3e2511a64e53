// The index file's record layout.
#include "ruledb/idx.h"

#include <algorithm>

idx_rec *p_s = nullptr;

static void put32(std::uint8_t *p, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

rec_bytes rec_put(const idx_rec &r)
{
    rec_bytes b{};
    put32(b.data(), r.sig_off);
    std::copy(r.sig.begin(), r.sig.end(), b.begin() + 4);
    put32(b.data() + 24, r.act_pos);
    return b;
}

idx_rec rec_get(std::span<const std::uint8_t, rec_len> b)
{
    idx_rec r;
    r.sig_off = get32(b.first<4>());
    std::copy(b.begin() + 4, b.begin() + 24, r.sig.begin());
    r.act_pos = get32(b.subspan<24, 4>());
    return r;
}
