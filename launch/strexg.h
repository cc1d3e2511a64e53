// Replacing a pattern in a text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `src` with every occurrence of `pat` (not empty), found left to right and
// never overlapping, replaced by `rep`; the replacement is not searched
// again. An absent replacement leaves `src` unchanged.
std::string strexg(std::string_view src, std::string_view pat,
                   std::optional<std::string_view> rep);
