// What a program that reads its command line in an ANSI code page gets of
// it (inside the Windows half of the platform layer only).
#pragma once

#include <string_view>

#include "plat/proc.h"

// The first character of `line` that the code page `cp` has no exact form
// for and that the system's nearest form ("best fit") turns into one that
// the C runtime reads when it splits a command line into words: a double
// quote, a backslash, a space, a tab, a line end. None (ch 0) in UTF-8.
arg_turn line_turn(std::wstring_view line, unsigned cp);
