// What the Windows fixture offers beyond tests/fixture.h.
#pragma once

#include <string>
#include <vector>

#include "tests/fixture.h"

// UTF-16 of UTF-8 text, by the system's converter.
std::wstring wide(const std::string &s);
