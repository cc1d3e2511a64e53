// Decoders of the rule file's fields, and a small string cutter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Value of one character as a hex digit: 0-9, A-F, a-f; every other
// character counts as 0.
int hex_val(char c);

// Whether `c` is a hex digit at all: "0" counts 0 as every other character
// does, but on purpose.
bool is_hex(char c);

// The characters of an offset field that count: the last 8 (the value is
// taken modulo 2^32).
constexpr std::size_t off_digits = 8;

// The offset field: every character is a hex digit place, the last the
// lowest, summed modulo 2^32.
std::int32_t convert2l(std::string_view field);

// The signature field as decoded: its pairs of hex digits, one byte each
// (at least one pair; a missing last digit counts as 0), and the bytes kept,
// those before the first zero byte.
struct sig_dec {
    std::vector<std::uint8_t> bytes; // the signature kept
    std::size_t pairs = 0;           // the pairs the field makes
    // The pair whose zero byte cut the signature short, when one did.
    std::optional<std::size_t> cut;
};

sig_dec sig_decode(std::string_view field);

// The signature field's bytes as sig_decode keeps them.
std::vector<std::uint8_t> convert2c(std::string_view field);

// Cuts `s` at the first `c`, if any, and gives `s`.
std::string &trimr(std::string &s, char c);
