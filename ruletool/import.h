// korvo-rules import: the desktop's MIME database made into rules that open
// files through korvo-open.
#pragma once

#include <string>

#include "ruletool/check.h"
#include "ruletool/mkrule.h"
#include "ruletool/ruleset.h"

// What the rule file `rs`, whose bytes are `bytes`, already has before its
// first rule with an empty signature (which meets every file), and the
// place where imported rules go so that no rule's command changes: the
// start of that rule, or where it has no command of its own the start of
// the rule whose command it takes (npos: it takes none); else the end of
// the last rule, or of the rule list.
known_rules rules_known(const rule_set &rs, const std::string &bytes,
                        std::size_t &at);

// Puts `merged` in the place of the rule file of `p` in one step, only if
// that file still holds the `bytes` that `rs` was read from, its stamp and
// its bytes alike. Never returns on failure: nothing is then written.
void merge_into(const data_paths &p, const rule_set &rs,
                const std::string &bytes, const std::string &merged);

struct import_opts {
    std::string from; // the magic file; "" for the desktop's own
    bool merge = false;
};

// korvo-rules import [--from FILE] [--merge]: prints the rules for the types of
// the magic file FILE (by default that of the desktop's database) that the rule
// file does not name yet, or with
// --merge puts them into the rule file, in one step, and builds the index.
// Gives 0; never returns on failure.
int run_import(const data_paths &p, const import_opts &o);
