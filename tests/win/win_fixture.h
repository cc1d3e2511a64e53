// What the Windows fixture offers beyond tests/fixture.h.
#pragma once

#include <string>
#include <vector>

#include "tests/fixture.h"

// UTF-16 of UTF-8 text, by the system's converter.
std::wstring wide(const std::string &s);

// What the recorder received in its last run (from work/), argument 0 (the
// path it was started at) included; a single "<none>" when it did not run.
std::vector<std::string> dumped_all(const inst &in);
