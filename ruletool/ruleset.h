// The rule file as korvo's builder reads it, in one pass: each rule line
// with its record and its line in the file, the index that korvo builds
// from it, and what stands around the rule list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/file.h"
#include "ruledb/idx.h"
#include "ruledb/rule.h"

struct rule_line {
    int line = 0;           // its line in the file, counted from 1
    std::int64_t start = 0; // position of its first byte
    std::int64_t end = 0;   // position just past its line end
    idx_rec rec;            // the record it gives
    bool own_act = false;   // it has a command of its own
    int act_line = 0;       // the line whose command it runs; 0: none
};

struct rule_set {
    std::vector<rule_line> rules; // the rule lines, in order
    rule_fault fault = rule_fault::none;
    int fault_line = 0;        // the line of the faulty rule
    int fault_no = 0;          // the number in its message
    std::string first_raw;     // the file's first line, as stored
    std::vector<int> stray_cr; // lines read that hold a CR not before LF
    int ctrl_z_line = 0;       // a 0x1A byte with bytes after it ends the
                               // file on this line; 0: none
    int end_line = 0;          // the line that ended the list; 0: the file
    std::string end_raw;       // that line, as stored
    // Where the rule list ends: the start of the line that ended it, else
    // where korvo's reading of the file stopped (its end, a 0x1A byte).
    std::int64_t list_end = 0;
    int after_first = 0; // the first line after it that reads as a rule
    int after_count = 0; // the lines after it that read as rules
    std::string img;     // the index that korvo builds from the file
    // Findings that the author accepted on a rule line: its line and the
    // finding's ID, from "; korvo-rules: ignore ID[,ID]".
    std::vector<std::pair<int, std::string>> accepted;
    file_stamp stamp; // the rule file's, as it was read (open_rules)
};

// Called for each rule line without a fault, as it is read: the set so far
// (the line already in it), the line as the reader gave it.
using rule_hook = std::function<void(const rule_set &, const rule_ln &)>;

// Reads the rule file `dat` once with korvo's own line reader, up to the
// first faulty rule line, and every line after the end of the rule list for
// a look at what follows.
rule_set load_rules(std::FILE *dat, const rule_hook &hook = {});

// Opens the rule file at `path` into `dat` and loads its rules. Never
// returns when it cannot be read.
rule_set open_rules(const std::string &path, file_ptr &dat,
                    const rule_hook &hook = {});

// The line of the rule file that starts at `start`, as stored.
std::string line_at(std::FILE *dat, std::int64_t start);

// The message that the builder ends the run with for the fault of `rs`.
std::string fault_msg(const rule_set &rs);

// The number of whole records in the index bytes `b`.
std::size_t img_recs(std::string_view b);

// Record `i` of the index bytes `b`, as stored.
std::string_view img_rec(std::string_view b, std::size_t i);

// Record `i` of the index bytes `b`, read.
idx_rec img_get(std::string_view b, std::size_t i);

// The number of the first record of the index bytes `b` that is `r`;
// img_recs(b) when none is.
std::size_t rec_index(std::string_view b, const idx_rec &r);

// A stored line as it is shown: CRs left out, without its line end.
std::string line_shown(std::string_view raw);

// The whole contents of a stream from its start.
std::string all_bytes(std::FILE *f);
