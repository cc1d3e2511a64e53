// Words shown as a POSIX shell would need them typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `w` as one word of a shell command line: as it stands when it holds only
// characters that no shell treats specially, else in single quotes, each
// single quote written '\''. An empty word gives ''.
std::string sh_quote(std::string_view w);

// The words quoted, joined by single spaces.
std::string sh_join(const std::vector<std::string> &words);
