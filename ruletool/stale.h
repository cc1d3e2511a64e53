// The check of the index against the rule file.
#pragma once

#include <string>
#include <vector>

#include "ruletool/diag.h"
#include "ruletool/ruleset.h"

// The findings about the index at `idx` against the index that the rule
// file gives now: missing, unreadable or stale, and which rules differ.
std::vector<finding> idx_findings(const rule_set &rs, const std::string &idx);
