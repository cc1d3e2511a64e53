// Words shown as a POSIX shell would need them typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `w` as one word of a shell command line: as it stands when it holds only
// characters that no shell treats specially (characters beyond ASCII that
// a terminal shows among them), else in single quotes, each
// single quote written '\''. An empty word gives ''. A line end stays
// inside the quotes: the word then spans lines, as any POSIX shell reads it.
std::string sh_quote(std::string_view w);

// `w` on a line of its own, as a name to read rather than to paste: as
// sh_quote gives it, but where it holds a byte that a terminal does not
// show as itself (has_hidden: a tab, a line end, a control byte, a byte of
// no UTF-8 character) in the $'...' form, each such byte escaped and a
// quote or a backslash after a backslash, so that it never breaks its line.
std::string sh_name(std::string_view w);

// `w` as it stands, or in sh_name's $'...' form where it holds a byte that
// a terminal does not show as itself.
std::string ctl_escaped(std::string_view w);

// The words quoted, joined by single spaces: a command line that a shell
// runs as korvo runs `words`. A program name that a shell may take for its
// own (a reserved word such as "if", a built-in such as "exec" or ".") is
// run through "env", which looks for it along PATH as korvo does.
std::string sh_join(const std::vector<std::string> &words);
