// The checks of the rule file as a whole, apart from those of each rule.
#pragma once

#include <vector>

#include "ruletool/diag.h"
#include "ruletool/ruleset.h"

// Bytes before the text of the first line, a 0x1A byte short of the end, a
// CR that ends no line, rules after the end of the rule list.
std::vector<finding> layout_findings(const rule_set &rs);
