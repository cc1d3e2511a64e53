// Decoders of the rule file's fields, and a small string cutter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Value of one character as a hex digit: 0-9, A-F, a-f; every other
// character counts as 0.
int hex_val(char c);

// The offset field: every character is a hex digit place, the last the
// lowest, summed modulo 2^32.
std::int32_t convert2l(std::string_view field);

// The signature field: pairs of hex digits, one byte each (at least one byte;
// a missing last digit counts as 0). Gives the bytes before the first zero
// byte.
std::vector<std::uint8_t> convert2c(std::string_view field);

// Cuts `s` at the first `c`, if any, and gives `s`.
std::string &trimr(std::string &s, char c);
