// Words shown as a POSIX shell would need them typed.
#include "ruletool/quote.h"

#include <algorithm>
#include <array>

#include "ruletool/diag.h"

// Characters that mean nothing to a shell anywhere in a word. "=" is left
// out (it makes an assignment of a first word), "~" and "#" too (special at
// the start of a word).
static bool sh_plain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("_-+.,/:@%").find(c) != std::string_view::npos;
}

// A byte that a terminal does not show as itself: a line end among them
// would break the line that shows the word.
static bool sh_control(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
}

// A word in the $'...' form, where each such byte is written as an escape
// and a quote or a backslash after a backslash.
static std::string sh_escaped(std::string_view w)
{
    std::string q = "$'";
    for (const char c : w) {
        if (c == '\n') {
            q += "\\n";
        } else if (c == '\r') {
            q += "\\r";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c == '\'' || c == '\\') {
            q += '\\';
            q += c;
        } else if (sh_control(c)) {
            q += "\\x";
            put_hex(q, c);
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string sh_quote(std::string_view w)
{
    bool plain = !w.empty();
    for (const char c : w)
        plain = plain && sh_plain(c);
    if (plain)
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

static bool has_control(std::string_view w)
{
    return std::any_of(w.begin(), w.end(), sh_control);
}

std::string sh_name(std::string_view w)
{
    return has_control(w) ? sh_escaped(w) : sh_quote(w);
}

std::string ctl_escaped(std::string_view w)
{
    return has_control(w) ? sh_escaped(w) : std::string(w);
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
