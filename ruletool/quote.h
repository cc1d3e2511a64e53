// Words shown as a POSIX shell would need them typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `w` as one word of a shell command line: as it stands when it holds only
// characters that no shell treats specially, else in single quotes, each
// single quote written '\''. An empty word gives ''.
std::string sh_quote(std::string_view w);

// The words quoted, joined by single spaces: a command line that a shell
// runs as korvo runs `words`. A program name that a shell may take for its
// own (a reserved word such as "if", a built-in such as "exec" or ".") is
// run through "env", which looks for it along PATH as korvo does.
std::string sh_join(const std::vector<std::string> &words);
