// Building the index from the rule file.
#pragma once

#include <cstdio>
#include <string>

#include "ruledb/rule.h"

struct rules_res {
    rule_fault fault = rule_fault::none;
    int rule_no = 0; // rule lines written; the faulty line's number
};

// Reads the rule lines of `rules` and writes their records to `out`, from
// its current position on, up to the end of the rule list or the first
// faulty rule line.
rules_res write_rules(std::FILE *rules, std::FILE *out);

// Writes the whole index of the rules of `rules` to `out` from its start,
// as img_add lays it out: the header, then the records of write_rules. `out`
// may be a stream in memory, for a caller that scans the rules without an index
// file.
rules_res write_idx(std::FILE *rules, std::FILE *out);

// The message with which the build stops for the fault of `res` (a faulty
// rule line, a rule file that could not be read), without its line end.
std::string fault_text(const rules_res &res);

// Reads the rule file open in `rules` (the file at `dat`) from its start and
// writes the index at `idx`: one record per rule line, in order, then the
// stamp of the rule file as it was read (ruledb/trust.h). The index
// appears whole or not at all, and only while `dat` still names the file
// read, unchanged (its status and its bytes). Gives the index built, open for
// reading, at its start: the one put in place or, when the rule file changed
// meanwhile, one of this run alone that goes with it. Never returns on failure.
std::FILE *create_idx(std::FILE *rules, const std::string &dat,
                      const std::string &idx);

// The same for the rule file at `dat`, opened here.
std::FILE *create_idx(const std::string &dat, const std::string &idx);
