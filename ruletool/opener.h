// What korvo-rules knows of korvo-open, the program that opens a file with
// the application that the desktop chose for a type.
#pragma once

#include <string>
#include <string_view>

// Whether the program word `prog` runs korvo-open: its base name.
bool is_opener(std::string_view prog);

// What korvo-open, run as `prog`, says it would open `file` as, given
// `type`, and with what, without opening anything: "as image/svg+xml with:
// Image Viewer (org.gnome.eog.desktop)", or "with: nothing: " and why.
std::string open_query(const std::string &prog, const std::string &type,
                       const std::string &file);
