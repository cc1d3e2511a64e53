// Identifying the target: the scan of the index for the first rule whose
// signature stands in the target at the rule's offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// The target's stream: opened by the driver, read by fid, closed by the
// driver after the scan.
extern std::FILE *tgt_p;

// Reads up to buf.size() bytes of the target from `off` on into `buf`;
// gives the number read. A negative offset reads nothing.
std::size_t fid(std::int64_t off, std::span<std::uint8_t> buf);

// Walks the records of the index stream `idx` (a file or one in memory,
// header included) from the first on and stops at the first that the
// target tgt_p matches, leaving it in *p_s. False when none matches. Rules
// that look past the target's first bytes are settled together, the target
// read for them in offset order: the answer is the same.
bool scan_idx(std::FILE *idx);

// What the scan keeps of the rules that look past the target's first
// bytes: at most `wait` of them (16,384 at most) wait at once, 8 bytes each,
// more being settled in bands of offsets, the index walked again for each
// band; and the records are taken in stretches of `stretch` (2^25 at most,
// what a waiting rule's key can count). The answer is the same for any
// sizes from 1 on.
struct scan_caps {
    std::size_t wait = 16384;
    std::size_t stretch = std::size_t{1} << 25U;
};

// scan_idx within the sizes `caps`.
bool scan_within(std::FILE *idx, const scan_caps &caps);
