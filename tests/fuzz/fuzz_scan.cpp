// Fuzz target: any records and target bytes; the records stand after a
// header and up to 7,650 records that never match, so that the scan goes
// past its first blocks of records. The scan stops at exactly the first whole
// record whose signature stands in the target at its offset, as a plain reading
// of the bytes finds it; so does a scan with room for a few waiting rules and
// short stretches of records, sizes taken from the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "match/scan.h"
#include "ruledb/idx.h"

// The first matching record's number, read straight from the bytes.
static long first_match(const std::string &idx, const std::string &tgt)
{
    for (std::size_t at = 30, n = 0; at + 28 <= idx.size(); at += 28, ++n) {
        std::uint32_t off = 0;
        for (int i = 3; i >= 0; --i)
            off = off << 8 | static_cast<std::uint8_t>(
                                 idx[at + static_cast<std::size_t>(i)]);
        const char *sig = idx.data() + at + 4;
        const auto len =
            static_cast<std::size_t>(std::find(sig, sig + 20, '\0') - sig);
        if (len == 0)
            return static_cast<long>(n);
        if (off < 0x80000000U && off + len <= tgt.size() &&
            std::memcmp(tgt.data() + off, sig, len) == 0)
            return static_cast<long>(n);
    }
    return -1;
}

// The target's bytes as a file of their own, as a user's target is one.
static std::FILE *file_of(const std::string &bytes)
{
    std::FILE *f = std::tmpfile();
    if (f == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fflush(f) != 0)
        std::abort();
    return f;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t split = std::min<std::size_t>(
        size - 3, static_cast<std::size_t>(data[0] << 8 | data[1]));
    // A record that no target matches: a signature at a negative offset.
    std::string miss(28, '\0');
    miss[3] = '\x80';
    miss[4] = 'x';
    std::string idx(30, 'h');
    for (std::size_t n = data[2] * std::size_t{30}; n > 0; --n)
        idx += miss;
    idx.append(reinterpret_cast<const char *>(data + 3), split);
    std::string tgt(reinterpret_cast<const char *>(data + 3 + split),
                    size - 3 - split);
    tgt_p = file_of(tgt);
    const long want = first_match(idx, tgt);
    scan_caps small;
    small.wait = 1 + data[1] % 16U;
    // Each stretch reads its first block of records whole: a few, when
    // many records stand before those of the input.
    small.stretch = data[2] < 8 ? 1 + data[1] % 64U : 256 + data[1] * 8U;
    for (const scan_caps &caps : {scan_caps{}, small}) {
        std::FILE *fi = fmemopen(idx.data(), idx.size(), "rb");
        if (fi == nullptr || tgt_p == nullptr)
            std::abort();
        idx_rec rec;
        p_s = &rec;
        const bool found = scan_within(fi, caps);
        std::fclose(fi);
        if (found != (want >= 0))
            std::abort();
        // The record left for the launcher is the one that matched.
        const auto at = 30 + 28 * static_cast<std::size_t>(want);
        if (found && std::memcmp(rec_put(rec).data(), idx.data() + at, 28) != 0)
            std::abort();
    }
    std::fclose(tgt_p);
    return 0;
}
