// The statuses with which korvo-rules ends, as its manual lists them.
#pragma once

constexpr int st_ok = 0;       // done; for check, notes at most
constexpr int st_warning = 1;  // check: a rule does not do what it seems to
constexpr int st_no_rule = 26; // which: no file meets a rule, as korvo ends
constexpr int st_fault = 255;  // bad usage, a rule error, or a failure
