// Building the index anew from the rule file, in place.
#pragma once

#include "ruletool/paths.h"

// korvo-rules build: korvo's own builder, with its guarantees (the index
// appears whole or not at all) and its messages. Gives 0; never returns on
// failure.
int run_build(const data_paths &p);
