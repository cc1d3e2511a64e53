// The rule file as the builder reads it, line by line, with what each rule
// line gives and where in the file it stands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/file.h"
#include "ruledb/idx.h"
#include "ruledb/rule.h"

struct rule_line {
    int line = 0;           // its line in the file, counted from 1
    std::int64_t start = 0; // position of its first byte
    std::string_view raw;   // as stored, line end included: in `bytes`
    // The text the fields are taken from, when it stands at the start of
    // `raw` as it is (a line without a CR): its length; else -1.
    int text_len = -1;
    idx_rec rec;          // the record it gives
    bool own_act = false; // it has a command of its own
    int act_line = 0;     // the line whose command it runs; 0: none
};

struct rule_set {
    // The rule file, whole, where the lines' views point: it stays in place
    // when the set is moved.
    std::unique_ptr<std::string> bytes = std::make_unique<std::string>();
    std::vector<rule_line> rules; // the rule lines, in order
    rule_fault fault = rule_fault::none;
    int fault_line = 0;        // the line of the faulty rule
    std::string first_raw;     // the file's first line, as stored
    std::vector<int> stray_cr; // lines read that hold a CR not before LF
    int ctrl_z_line = 0;       // a 0x1A byte with bytes after it ends the
                               // file on this line; 0: none
    int end_line = 0;          // the line that ended the list; 0: the file
    std::string end_raw;       // that line, as stored
    int after_first = 0;       // the first line after it that reads as a rule
    int after_count = 0;       // the lines after it that read as rules
    std::string img;           // the index that korvo builds from the file
};

// Reads the rule file `dat` into memory once, builds its index from those
// bytes with korvo's own builder into `img` (empty, open for reading and
// writing; left at its start), then reads the same bytes again with the
// builder's line reader, up to the first faulty rule line, each rule line with
// the record the builder wrote for it; and every line after the end of the rule
// list for a look at what follows.
rule_set load_rules(std::FILE *dat, std::FILE *img);

// Opens the rule file at `path` into `dat` and a temporary file for the
// index image into `img`, and loads the rules from them. Never returns
// when either cannot be had.
rule_set open_rules(const std::string &path, file_ptr &dat, file_ptr &img);

// The text of the rule line `r` as the builder takes its fields from: a
// view of the stored line, or `buf` holding it.
std::string_view rule_text(const rule_line &r, std::string &buf);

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
std::string line_text(std::string_view raw);

// The whole contents of a stream from its start.
std::string all_bytes(std::FILE *f);
