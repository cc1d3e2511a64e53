// What korvo-open takes for a MIME type.
#pragma once

#include <string_view>

// Whether `type` has the form of a MIME type: a top-level type and a
// subtype, each of the letters, digits and punctuation that type names
// use, joined by one "/" ("image/png", "application/vnd.ms-excel").
bool mime_ok(std::string_view type);
