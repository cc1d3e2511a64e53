// UTF-8, the encoding of the program's names and messages on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Puts the UTF-8 bytes of the code `c` (below 0x110000) at the end of
// `out`; a surrogate's code is written as the three bytes it would take.
void put_utf8(std::string &out, std::uint32_t c);

// The code of the character that starts at byte `i` of `s`, with `i` moved
// past it. A byte that starts no whole, shortest sequence stands for the
// code of its own value (as in Latin-1), with `i` moved past that one byte.
std::uint32_t get_utf8(std::string_view s, std::size_t &i);
