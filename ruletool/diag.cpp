// Findings about the rule file and the index.
#include "ruletool/diag.h"

#include <algorithm>
#include <cstdio>

#include "ruletool/status.h"
#include "ruletool/visible.h"

// Turns findings into printed lines and an exit status, and builds the text pieces that messages
// are made of. print_findings writes what diag_line returns, in the caller's order, while
// check_status looks at the levels alone. The hex helpers share one digit table, which hex_bytes
// reaches through put_hex.
static const char *level_name(level lv)
{
    switch (lv) {
    case level::note:
        return "note";
    case level::warning:
        return "warning";
    case level::error:
        return "error";
    }
    return "";
}

std::string diag_line(const finding &f)
{
    std::string s = f.file + ":";
    if (f.line > 0)
        s += std::to_string(f.line) + ":";
    return s + " " + level_name(f.lv) + ": " + f.text + " [" + f.id + "]\n";
}

void print_findings(const std::vector<finding> &fs)
{
    for (const auto &f : fs)
        std::fputs(diag_line(f).c_str(), stdout);
}

int check_status(const std::vector<finding> &fs)
{
    int st = st_ok;
    for (const auto &f : fs) {
        // An error outranks the rest, so it ends the scan; after a warning the loop goes on, as an
        // error may still follow.
        if (f.lv == level::error)
            return st_fault;
        if (f.lv == level::warning)
            st = st_warning;
    }
    return st;
}

std::string counted(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

static const char hex_digit[] = "0123456789ABCDEF";

void put_hex(std::string &s, char c)
{
    // Where char is signed, a byte from 0x80 up would otherwise be negative and index before the
    // table.
    const auto u = static_cast<unsigned char>(c);
    s += hex_digit[u >> 4];
    s += hex_digit[u & 15];
}

std::string shown(std::string_view s)
{
    // Appended, not added to a literal: g++ 12 at -O3 warns of a false
    // overlap in `"..." + std::string`.
    std::string q = "\"";
    q += escaped(s, "\"\\");
    q += '"';
    return q;
}

std::string hex_num(std::int64_t v)
{
    // Narrowing to 32 bits first keeps a negative value at eight digits: -2147483648 gives
    // 80000000, not FFFFFFFF80000000.
    const auto u =
        v < 0 ? static_cast<std::uint64_t>(static_cast<std::uint32_t>(v))
              : static_cast<std::uint64_t>(v);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(u));
    return buf;
}

std::string hex_bytes(std::string_view b)
{
    std::string s;
    for (const char c : b) {
        // The space goes before each pair but the first, so empty input gives an empty string.
        if (!s.empty())
            s += ' ';
        put_hex(s, c);
    }
    return s;
}

std::string turn_text(const arg_turn &t)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(t.ch));
    // Any character not named here is called a line end, so a new kind of replacement needs its
    // own case.
    const char *as = t.as == '"'    ? "a double quote"
                     : t.as == '\\' ? "a backslash"
                     : t.as == '\t' ? "a tab"
                     : t.as == ' '  ? "a space"
                                    : "a line end";
    return std::string(code) + " has no exact form in the ANSI code page " +
           std::to_string(t.cp) + ", which puts " + as +
           " in its place: a program that reads its command line in that "
           "code page would get other arguments, so korvo refuses to launch "
           "it and ends with status 255";
}
