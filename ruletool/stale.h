// The check of the index against the rule file.
#pragma once

#include <string>
#include <vector>

#include "ruletool/diag.h"
#include "ruletool/ruleset.h"

// The findings about the index at `idx` against the index that the rule
// file gives now: missing, unreadable or stale, and which rules differ.
std::vector<finding> idx_findings(const rule_set &rs, const std::string &idx);

// Whether korvo takes the index open in `idx` for missing and builds it
// anew from the rules of `rs`: it was written before the rule file.
bool idx_older(std::FILE *idx, const rule_set &rs);
