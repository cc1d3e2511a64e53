// The check of the rule file and its index: what each rule really does,
// where that differs from what it seems to do, and whether korvo's index
// still matches the rule file.
#pragma once

#include <vector>

#include "ruletool/diag.h"
#include "ruletool/paths.h"
#include "ruletool/ruleset.h"

// The checks of each rule line as the rule file is read: its fields, its
// command, into `fs`, which must outlive the hook.
rule_hook rule_checker(std::vector<finding> &fs);

// The findings about the lines of the rule file, in line order: those of
// the rule lines (`per_rule`), what stands around the rule list, rules that
// are never met; an error for the faulty rule line that stops the builder.
std::vector<finding> rule_findings(const rule_set &rs,
                                   const std::vector<finding> &per_rule);

// Every finding of a check of the data files of `p`, without those that
// the rule lines' comments accept; the rules go to `rs`.
std::vector<finding> all_findings(const data_paths &p, rule_set &rs);

// korvo-rules check: prints the findings and a summary, gives 0, 1 or 255;
// without `verbose`, the notes of a kind that are many in one line.
int run_check(const data_paths &p, bool verbose);
