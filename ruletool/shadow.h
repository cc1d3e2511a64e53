// Rules that an earlier rule keeps from ever being met.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ruledb/idx.h"

struct shadow_res {
    // For each rule, the index of an earlier rule that meets every file it
    // meets, the earliest such; -1 for none. Rules after a catch-all are
    // left at -1: catch_all covers them.
    std::vector<int> by;
    // The first rule with an empty signature, which meets every file; -1
    // for none.
    int catch_all = -1;
};

// Finds the rules that can never be met: those after a catch-all, and those
// whose every byte an earlier signature covers at the same file positions.
// Each rule looks up in sorted tables only the pieces of its own bytes that
// an earlier signature could equal: those of a length that signatures
// starting at that position with that byte have, at most 210 in all, a
// binary search each, so the time grows as n log n for n rules, whatever
// bytes the rules were given and however many share a position and a
// first byte.
shadow_res find_shadows(std::span<const idx_rec> recs);
