// Which rule korvo would pick for a file, and what it would run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ruletool/paths.h"

struct which_opts {
    std::vector<std::string> files;
    std::optional<std::string> arg; // korvo's second argument
    bool verbose = false;           // show every rule tried before
};

// korvo-rules which: the rule file, then a block per file on standard
// output. Gives 26 when no file meets a rule, as korvo does, else 0; 255 on
// a rule error or a file that korvo could not read.
int run_which(const data_paths &p, const which_opts &o);
