// Rules made from the tests of the MIME database: which tests korvo's rule
// form can hold, in which order, and which of them a rule file already has.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ruledb/idx.h"
#include "ruletool/magic.h"

// A signature at an offset.
struct imp_sig {
    std::int64_t off = 0;
    std::string sig; // 3 to 20 bytes, none of them zero
};

// The signatures that korvo can hold of the test `t`: none for a test with
// nested tests, a mask or a range, a value longer than a signature, or one
// too weak to single a format out (fewer than 3 bytes); a value with a zero
// byte gives its longest run of 4 bytes or more without one, at that run's
// offset; a test of words gives one signature for each byte order.
std::vector<imp_sig> test_sigs(const magic_test &t);

// Whether `s` is one that text may open with too: at most 8 bytes of
// printable ASCII, tabs and line ends at the start of a file.
bool text_opening(const imp_sig &s);

// Each type of the database to the types it is a kind of (its
// "sub-class-of" parents), as the database's file "subclasses" lists them.
using mime_parents = std::map<std::string, std::vector<std::string>>;

// The lines "TYPE PARENT" of the database's file "subclasses".
mime_parents read_parents(std::string_view text);

// One rule to import.
struct imp_rule {
    int prio = 0;
    std::string type;
    imp_sig s;
};

// What a rule file already has, before the place where imported rules go.
struct known_rules {
    std::vector<idx_rec> recs;   // its rules, in order
    std::set<std::string> types; // the types that korvo-open runs for
    int catch_all = 0; // the line of the first rule that meets every file
};

// The rules of the sections of `db` for the types that `k` does not name:
// higher priority first, then longer signatures first, so that none is
// shadowed by another. A type is left out when a rule of `k` runs
// korvo-open for it, or a rule's signature and one of its tests of 3 bytes
// or more overlap at the same place (whether that test gives a rule or
// not); a rule that an imported one of another type would shadow is left
// out alone. Guesses stay out: the tests of text types (kinds of text/plain
// in `up`) below the default priority 50, a signature that stands inside
// another type's test, unless that type is a kind of its own (it would meet
// that type's files too), and one that text may open with (text_opening),
// which goes to `text_like` when given.
std::vector<imp_rule> make_rules(const magic_res &db, const known_rules &k,
                                 const mime_parents &up,
                                 std::vector<imp_rule> *text_like = nullptr);

// The offset and signature of `s` as a rule line has them: "OFF@SIG".
std::string sig_text(const imp_sig &s);

// The rule line of `r`, without its line end:
// "OFF@SIG@korvo-open TYPE %f ; TYPE: COMMENT (MIME database)".
std::string rule_text(const imp_rule &r, const std::string &comment);
