// The check of the index against the rule file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ruledb/trust.h"
#include "ruletool/diag.h"
#include "ruletool/ruleset.h"

// The findings about the index at `idx` against the rule file open in `dat`,
// whose rules `rs` holds: missing, unreadable, not trusted by korvo (which
// then builds it anew), trusted only by the rule file's bytes, or trusted
// and stale, and which rules differ.
std::vector<finding> idx_findings(const rule_set &rs, const std::string &idx,
                                  std::FILE *dat);

// Why korvo does not trust an index judged `t` (not trusted(t)): the
// first words of a finding.
std::string untrusted_why(idx_trust t);

// The note on an index that korvo trusts for its rule file's bytes alone.
std::string by_hash_text();

// What which says first of an index that korvo judged `t`, where korvo may
// build it anew (`buildable`) or not: a line, or nothing when korvo trusts
// it by its stamp or its time.
std::string trust_line(idx_trust t, bool buildable);
