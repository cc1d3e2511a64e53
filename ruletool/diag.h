// Findings about the rule file and the index, in the form editors read:
// FILE:LINE: LEVEL: TEXT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/proc.h"

// A note is legal and worth knowing; a warning, a rule that does not do
// what it seems to; an error, what stops korvo's builder.
enum class level { note, warning, error };

struct finding {
    std::string file = "fileid.dat";
    int line = 0; // counted from 1; 0 for the file as a whole
    level lv = level::note;
    std::string text;
    std::string id; // stable, for the manual and for accepting it
};

// "FILE:LINE: LEVEL: TEXT [ID]\n", or "FILE: LEVEL: TEXT [ID]\n" without a
// line.
std::string diag_line(const finding &f);

// Each finding on standard output, in order.
void print_findings(const std::vector<finding> &fs);

// The status of a check: 0 with notes at most, 1 with a warning, 255 with
// an error.
int check_status(const std::vector<finding> &fs);

// `n` and the name of what it counts: `one` when it is 1, else `many`
// ("1 rule", "2 rules").
std::string counted(std::size_t n, std::string_view one, std::string_view many);

// A piece of the rule file shown inside a message: in double quotes, with
// bytes that a terminal would not show as themselves escaped (escaped()),
// a double quote and a backslash after a backslash.
std::string shown(std::string_view s);

// A position in upper-case hex digits, as the rule file writes offsets; a
// stored offset that is negative is shown as its 32 bits: 80000000.
std::string hex_num(std::int64_t v);

// The byte `c` as two upper-case hex digits put at the end of `s`.
void put_hex(std::string &s, char c);

// Bytes as pairs of upper-case hex digits separated by spaces: "4D 5A".
std::string hex_bytes(std::string_view b);

// Why a command that holds the character of `t` is never launched: what
// the ANSI code page makes of it, and that korvo ends with status 255.
std::string turn_text(const arg_turn &t);
