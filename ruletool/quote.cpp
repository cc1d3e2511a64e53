// Words shown as a POSIX shell would need them typed.
#include "ruletool/quote.h"

#include <algorithm>
#include <array>

#include "ruletool/visible.h"

// Characters that mean nothing to a shell anywhere in a word. "=" is left
// out (it makes an assignment of a first word), "~" and "#" too (special at
// the start of a word).
static bool sh_plain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("_-+.,/:@%").find(c) != std::string_view::npos;
}

// A word that a shell takes as it stands: its ASCII characters plain, the
// others characters that a terminal shows (no shell gives them a meaning).
static bool sh_word(std::string_view w)
{
    for (std::size_t at = 0; at < w.size();) {
        const std::size_t n = visible_len(w, at);
        const bool other = n > 1 || static_cast<unsigned char>(w[at]) >= 0x80;
        if (n == 0 || (!other && !sh_plain(w[at])))
            return false;
        at += n;
    }
    return !w.empty();
}

std::string sh_quote(std::string_view w)
{
    if (sh_word(w))
        return std::string(w);
    std::string q = "'";
    for (const char c : w) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// A word in the $'...' form, where each byte that a terminal does not show
// as itself is written as an escape and a quote or a backslash after a
// backslash.
static std::string sh_escaped(std::string_view w)
{
    return "$'" + escaped(w, "'\\") + "'";
}

std::string sh_name(std::string_view w)
{
    return has_hidden(w) ? sh_escaped(w) : sh_quote(w);
}

std::string ctl_escaped(std::string_view w)
{
    return has_hidden(w) ? sh_escaped(w) : std::string(w);
}

// Names that a POSIX shell may take for its own before it looks along PATH:
// its reserved words, its special and regular built-in utilities, and the
// names whose meaning it leaves to each shell. Quotes do not help: a quoted
// reserved word is a plain name, but a quoted built-in is still built in.
constexpr std::array<std::string_view, 114> sh_own = {
    "!",         "{",           "}",
    "[[",        "]]",          "case",
    "do",        "done",        "elif",
    "else",      "esac",        "fi",
    "for",       "function",    "if",
    "in",        "namespace",   "select",
    "then",      "time",        "until",
    "while",     "coproc",      ".",
    ":",         "break",       "continue",
    "eval",      "exec",        "exit",
    "export",    "readonly",    "return",
    "set",       "shift",       "times",
    "trap",      "unset",       "alias",
    "bg",        "cd",          "command",
    "fc",        "fg",          "getopts",
    "hash",      "jobs",        "kill",
    "read",      "type",        "ulimit",
    "umask",     "unalias",     "wait",
    "[",         "echo",        "false",
    "newgrp",    "printf",      "pwd",
    "test",      "true",        "alloc",
    "autoload",  "bind",        "bindkey",
    "builtin",   "bye",         "caller",
    "cap",       "chdir",       "clone",
    "compgen",   "complete",    "compopt",
    "declare",   "dirs",        "disable",
    "disown",    "enable",      "help",
    "history",   "hist",        "let",
    "local",     "login",       "logout",
    "map",       "mapfile",     "popd",
    "print",     "pushd",       "readarray",
    "repeat",    "source",      "shopt",
    "stop",      "suspend",     "typeset",
    "whence",    "dosh",        "echotc",
    "echoti",    "savehistory", "comparguments",
    "compcall",  "compctl",     "compdescribe",
    "compfiles", "compgroups",  "compquote",
    "comptags",  "comptry",     "compvalues",
};

std::string sh_join(const std::vector<std::string> &words)
{
    // korvo runs the program of that name found along PATH; env runs just
    // that, where the shell would run its own.
    std::string s = !words.empty() && std::find(sh_own.begin(), sh_own.end(),
                                                words.front()) != sh_own.end()
                        ? "env"
                        : "";
    for (const auto &w : words) {
        if (!s.empty())
            s += ' ';
        s += sh_quote(w);
    }
    return s;
}
