// The check of who may write the data files and their directories.
#pragma once

#include <vector>

#include "ruletool/diag.h"
#include "ruletool/paths.h"

// The data files and their directory, and every directory on the way to
// them, when someone besides their owner may write them.
std::vector<finding> perm_findings(const data_paths &p);
