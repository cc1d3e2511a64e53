// Text between the program's UTF-8 and the system's UTF-16 (inside the
// Windows half of the platform layer only).
#pragma once

#include <string>
#include <string_view>

// UTF-16 of UTF-8 text. A lone surrogate that utf8_of wrote comes back as
// it was, so that every name the system hands over can be handed back.
std::wstring utf16_of(std::string_view s);

// UTF-8 of UTF-16 text; a lone surrogate is written as the three bytes its
// code would take (as some file names hold one).
std::string utf8_of(std::wstring_view w);
