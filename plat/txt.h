// Reading the rule file as DOS text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Reads one line as it is stored, line end (LF, and any CR) included, into
// `raw`; its size is the number of bytes the line occupies in the file. A
// 0x1A byte ends the file: it and everything after it are never read. Gives
// false when the file has ended with this line (raw may then be empty).
bool txt_getl(std::FILE *f, std::string &raw);

// Reads on to the end of the current line as txt_getl does, keeping none
// of its bytes (a line may be of any length); their number, line end
// included, goes to `n`. False when the file has ended with this line.
bool txt_skipl(std::FILE *f, std::int64_t &n);

// The text of a stored line as DOS reads it: every CR left out.
std::string txt_text(std::string_view raw);
