// The bytes that a terminal shows as themselves, and how korvo-rules writes
// the others in every message and block it prints.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the character at byte `at` of `s` when a terminal shows it
// as itself: 1 for a printable ASCII character (a space among them), the
// whole sequence for a UTF-8 character that is neither a control nor a
// surrogate; 0 for a byte that it does not show so: a control byte (a tab,
// a line end, a CR), DEL, a byte of no whole UTF-8 sequence.
std::size_t visible_len(std::string_view s, std::size_t at);

// Whether some byte of `s` is one that a terminal does not show as itself.
bool has_hidden(std::string_view s);

// `s` with each byte that a terminal does not show as itself written as
// \t, \n, \r or \xHH (upper-case digits), and each byte of `quoted` after
// a backslash, so that the text stays on its line and reads back.
std::string escaped(std::string_view s, std::string_view quoted);
