// The compiled magic file of the desktop's MIME database.
#include "ruletool/magic.h"

#include <algorithm>

namespace {

constexpr std::string_view magic_head{"MIME-Magic\0\n", 12};

// The reader's place in the bytes; a fault stops it.
struct cursor {
    std::string_view b;
    std::size_t at = 0;
    std::string fault;
    bool refused = false; // the section being read is left out
};

bool done(const cursor &c)
{
    return c.at >= c.b.size();
}

void cut_short(cursor &c)
{
    if (c.fault.empty())
        c.fault = "cut short at byte " + std::to_string(c.b.size());
}

// A fault: the end of the bytes, or `what` missing where the reader stands.
bool lacks(cursor &c, const std::string &what)
{
    if (done(c)) {
        cut_short(c);
    } else if (c.fault.empty()) {
        c.fault = "no " + what + " at byte " + std::to_string(c.at);
    }
    return false;
}

// Decimal digits, none too many for 32 bits; false when there are none.
bool read_num(cursor &c, std::int64_t &n)
{
    const std::size_t from = c.at;
    n = 0;
    while (!done(c) && c.b[c.at] >= '0' && c.b[c.at] <= '9' &&
           c.at - from < 10) {
        n = n * 10 + (c.b[c.at] - '0');
        ++c.at;
    }
    return c.at > from;
}

// A byte that must come next.
bool want(cursor &c, char ch)
{
    if (done(c) || c.b[c.at] != ch)
        return lacks(c, std::string("\"") + ch + "\"");
    ++c.at;
    return true;
}

// `n` bytes from here on.
bool take(cursor &c, std::size_t n, std::string &out)
{
    if (c.b.size() - c.at < n) {
        cut_short(c);
        return false;
    }
    out.assign(c.b.substr(c.at, n));
    c.at += n;
    return true;
}

// "[priority:type]\n".
bool read_head(cursor &c, magic_sect &s)
{
    std::int64_t prio = 0;
    if (!want(c, '['))
        return false;
    if (!read_num(c, prio))
        return lacks(c, "priority");
    if (!want(c, ':'))
        return false;
    const auto end = c.b.find(']', c.at);
    if (end == std::string_view::npos) {
        cut_short(c);
        return false;
    }
    s.prio = static_cast<int>(prio);
    s.type.assign(c.b.substr(c.at, end - c.at));
    c.at = end + 1;
    return want(c, '\n');
}

// What follows the value: mask, word size, range, each optional, then the
// line end. Something else where the line end should be makes the line one
// to skip: false.
bool read_tail(cursor &c, magic_test &t, std::size_t len)
{
    std::string mask;
    if (!done(c) && c.b[c.at] == '&') {
        ++c.at;
        if (!take(c, len, mask))
            return false;
        t.masked = true;
    }
    if (!done(c) && c.b[c.at] == '~') {
        ++c.at;
        read_num(c, t.word);
        // The database's own reader takes no other word size: it leaves
        // out the whole section of such a test.
        c.refused |= t.word != 0 && t.word != 1 && t.word != 2 && t.word != 4;
    }
    if (!done(c) && c.b[c.at] == '+') {
        ++c.at;
        read_num(c, t.range);
    }
    if (done(c)) {
        cut_short(c);
        return false;
    }
    if (c.b[c.at] == '\n') {
        ++c.at;
        return true;
    }
    const auto nl = c.b.find('\n', c.at);
    if (nl == std::string_view::npos) {
        cut_short(c);
        return false;
    }
    c.at = nl + 1;
    return false;
}

// One test line into `s`; false at a fault.
bool read_test(cursor &c, magic_sect &s)
{
    magic_test t;
    std::int64_t indent = 0;
    read_num(c, indent);
    t.indent = static_cast<int>(indent);
    if (!want(c, '>'))
        return false;
    if (!read_num(c, t.off))
        return lacks(c, "offset");
    if (!want(c, '='))
        return false;
    // A type whose earlier tests, in other directories, are to be dropped.
    constexpr std::string_view no_magic = "__NOMAGIC__\n";
    if (c.b.substr(c.at).starts_with(no_magic)) {
        c.at += no_magic.size();
        s.tests.clear();
        return true;
    }
    if (c.b.size() - c.at < 2) {
        cut_short(c);
        return false;
    }
    const auto len =
        static_cast<std::size_t>(static_cast<unsigned char>(c.b[c.at]) << 8 |
                                 static_cast<unsigned char>(c.b[c.at + 1]));
    c.at += 2;
    if (!take(c, len, t.value))
        return false;
    if (read_tail(c, t, len)) {
        if (t.indent > 0 && !s.tests.empty())
            s.tests.back().has_kids |= s.tests.back().indent < t.indent;
        s.tests.push_back(t);
    }
    return c.fault.empty();
}

// Leaves out the section being read, and its lines up to the next one that
// starts with "[", as the database's own reader does.
void skip_sect(cursor &c, magic_res &res)
{
    res.sects.pop_back();
    c.refused = false;
    while (!done(c) && c.b[c.at] != '[') {
        const auto nl = c.b.find('\n', c.at);
        c.at = nl == std::string_view::npos ? c.b.size() : nl + 1;
    }
}

} // namespace

magic_res read_magic(std::string_view b)
{
    magic_res res;
    if (!b.starts_with(magic_head)) {
        res.fault = "not a MIME magic file: it does not start with "
                    "\"MIME-Magic\"";
        return res;
    }
    cursor c{.b = b, .at = magic_head.size()};
    while (!done(c) && c.fault.empty()) {
        if (c.b[c.at] == '[') {
            magic_sect s;
            if (read_head(c, s))
                res.sects.push_back(std::move(s));
            continue;
        }
        if (res.sects.empty()) {
            lacks(c, "\"[\"");
            break;
        }
        read_test(c, res.sects.back());
        if (c.refused)
            skip_sect(c, res);
    }
    res.fault = c.fault;
    return res;
}
