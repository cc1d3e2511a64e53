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
// Each rule looks up only the signatures that start at a position its own
// bytes cover and agree with them from there, so the time grows with the
// number of rules, not with its square.
shadow_res find_shadows(std::span<const idx_rec> recs);
