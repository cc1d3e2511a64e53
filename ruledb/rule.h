// The rule file as korvo reads it: each line once, with its kind, its
// fields and the record it gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruledb/idx.h"

// What a line of the rule file is: a comment line (skipped, its bytes still
// counted), the end of the rule list (a line without "@": a blank line, an
// indented comment), a rule line, or a line after the end of the list,
// which korvo never reads.
enum class line_kind { comment, end, rule, ignored };

// How a rule line was read: whole, or with the fault that stops the build
// (pos_big: its action stands where a 32-bit position cannot reach); or
// read_err: the rule file could not be read to the end of the rule list.
enum class rule_fault {
    none,
    first_arg,
    second_arg,
    sig_long,
    pos_big,
    read_err
};

// One line of the rule file as the reader gives it.
struct rule_ln {
    int line = 0;           // its line in the file, counted from 1
    std::int64_t start = 0; // position of its first byte
    std::int64_t end = 0;   // position just past its line end, as stored
    line_kind kind = line_kind::end;
    // As stored, line end included; of a comment line only its ";", unless
    // the reader keeps comment lines whole.
    std::string raw;
    // As korvo reads it (line_text): for a rule line the text its fields
    // come from; for a line after the end the same, had it been read.
    std::string text;
    std::vector<std::string_view> f; // the fields of `text`, for a rule line
    rule_fault fault = rule_fault::none;
    int rule_no = 0;      // rule lines before it: the number in its message
    idx_rec rec;          // the record of a rule line without a fault
    bool own_act = false; // the record's action is the line's own
    // The signature's pair whose zero byte cut it short, when one did.
    std::optional<std::size_t> sig_cut;
};

// Where the reader stands in the rule file.
struct rule_rd {
    std::FILE *f = nullptr;
    bool whole = false; // keep comment lines whole, for a look into them
    // Position of the next line; once the file has ended, where korvo's
    // reading stopped: its end, or a 0x1A byte.
    std::int64_t next_start = 0;
    std::int32_t last_act = 0; // the action of the latest rule with one
    int line = 0;              // lines read so far
    int rule_no = 0;           // rule lines read without a fault
    bool ended = false;        // the rule list has ended
    bool done = false;         // the file has ended
    // A 0x1A byte with bytes after it ended the file on this line; 0: none.
    int ctrl_z_line = 0;
};

// Reads the next line of the rule file into `ln`, as korvo's builder reads
// it; false when the file has no more lines. A line that cannot be read
// whole comes as the end of the list with the fault read_err.
bool rule_next(rule_rd &rd, rule_ln &ln);

// The text of a stored line as korvo reads it, for its fields and for its
// action alike: CRs left out, cut at the line end, at a comment and at a NUL.
std::string line_text(std::string_view raw);

// The kind of the stored line `raw` (comment, end or rule); its text goes
// to `text` as line_text gives it.
line_kind line_class(std::string_view raw, std::string &text);

// The fields of a rule line's text: the text between "@" separators;
// leading "@" and runs of "@" make no empty fields.
std::vector<std::string_view> fields(std::string_view text);

// Where the character at `text_off` of a line's text stands in the line as
// stored: the CRs left out of the text still take up bytes in the file.
std::size_t raw_off(std::string_view raw, std::size_t text_off);

// One rule line into its record, the line starting at `line_start` of the
// rule file. A rule without an action of its own (none, or one that starts
// with a space) takes `last_act`, the most recent rule's action; one with an
// action sets it.
rule_fault read_rule(std::string_view text, std::string_view raw,
                     std::int64_t line_start, std::int32_t &last_act,
                     idx_rec &r);
