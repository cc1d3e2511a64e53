// Where the data files of the korvo installation at hand lie.
#pragma once

#include <string>

struct data_paths {
    std::string dir; // with the system's separator at its end, or "" for
                     // none found
    std::string dat; // the rule file
    std::string idx; // the index
};

// The data files in `dir`, by their whole paths.
data_paths data_in(std::string dir);

// The data files that korvo uses for this user: those of the first korvo
// found along PATH, as korvo finds its own; else those beside `argv0`, this
// program. dir is "" when neither has a rule file.
data_paths data_found(const char *argv0);
