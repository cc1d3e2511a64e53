// Building the index from the rule file.
#pragma once

#include <cstdio>
#include <string>

// Reads the rule file at `dat` and writes the index at `idx`: one record per
// rule line, in order. The index appears whole or not at all. Gives the new
// index open for reading, at its start. Never returns on failure.
std::FILE *create_idx(const std::string &dat, const std::string &idx);
