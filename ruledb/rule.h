// One line of the rule file as the builder reads it: its kind, its fields
// and the record it gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ruledb/idx.h"

// What a line of the rule file is: a comment line (skipped, its bytes still
// counted), the end of the rule list (a line without "@": a blank line, an
// indented comment, the end of the file), or a rule line.
enum class line_kind { comment, end, rule };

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

// The kind of the stored line `raw`; for a rule line, `text` is its text as
// the fields are taken from: CRs left out, cut at the comment, at the line
// end and at a NUL byte.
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
