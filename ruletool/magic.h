// The compiled magic file of the desktop's MIME database: its sections, one
// per type and priority, and their tests as stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One test line: its bytes at a file offset, or anywhere in a range.
struct magic_test {
    int indent = 0;         // nesting depth: 0 for a test of its own
    std::int64_t off = 0;   // where the value starts in the file
    std::string value;      // the bytes, as stored (big-endian words)
    bool masked = false;    // a mask follows the value
    std::int64_t word = 1;  // the size of the words to swap on a
                            // little-endian host: 0 or 1 (none), 2, 4
    std::int64_t range = 1; // the number of offsets from `off` on tried
    bool has_kids = false;  // lines nested under it follow
};

// One section: a type at a priority, with its test lines in order.
struct magic_sect {
    int prio = 0;
    std::string type;
    std::vector<magic_test> tests;
};

struct magic_res {
    std::vector<magic_sect> sects; // in the file's order
    // Empty when the file is whole; else what is wrong with it, for a
    // message after the file's name.
    std::string fault;
};

// Reads the bytes of a compiled magic file: the "MIME-Magic\0\n" header,
// then sections of "[priority:type]" and their test lines. A line that
// goes on with something unknown where its line end should be is skipped
// as the format asks; a section with a word size other than 0, 1, 2 and 4
// is left out whole; a header that is missing or a line cut short is a
// fault.
magic_res read_magic(std::string_view b);
