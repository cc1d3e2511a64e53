// The check of the rule file and its index: what each rule really does,
// where that differs from what it seems to do, and whether korvo's index
// still matches the rule file.
#pragma once

#include <string>
#include <vector>

#include "ruletool/diag.h"
#include "ruletool/ruleset.h"

// Where an installation's data files lie.
struct data_paths {
    std::string dir; // with a trailing "/", or "" for the current directory
    std::string dat; // the rule file
    std::string idx; // the index
};

// The findings about the lines of the rule file, in line order: their
// fields, their commands, rules that are never met, lines the builder
// never reads; an error for the faulty rule line that stops the builder.
std::vector<finding> rule_findings(const rule_set &rs);

// The findings about the index at `idx` against the index that the rule
// file gives now: missing, unreadable or stale, and which rules differ.
std::vector<finding> idx_findings(const rule_set &rs, const std::string &idx);

// The data files and their directory, when someone besides their owner
// may write them.
std::vector<finding> perm_findings(const data_paths &p);

// korvo-rules check: prints the findings, gives 0, 1 or 255.
int run_check(const data_paths &p);
