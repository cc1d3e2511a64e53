// The rule file as korvo reads it, line by line.
#include "ruledb/rule.h"

#include <algorithm>
#include <limits>

#include "plat/txt.h"
#include "ruledb/conv.h"

std::string line_text(std::string_view raw)
{
    std::string text = txt_text(raw);
    trimr(trimr(trimr(text, ';'), '\n'), '\0');
    return text;
}

line_kind line_class(std::string_view raw, std::string &text)
{
    // A comment line is known by its first character, CRs left out.
    const auto first = raw.find_first_not_of('\r');
    if (first != std::string_view::npos && raw[first] == ';') {
        text.clear();
        return line_kind::comment;
    }
    text = line_text(raw);
    if (text.find('@') == std::string::npos)
        return line_kind::end;
    return line_kind::rule;
}

// The fields of `text` into `f`, whose room is used again line after line.
static void split_fields(std::string_view text,
                         std::vector<std::string_view> &f)
{
    f.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '@') {
            ++at;
            continue;
        }
        const auto end = std::min(text.find('@', at), text.size());
        f.push_back(text.substr(at, end - at));
        at = end;
    }
}

std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> f;
    split_fields(text, f);
    return f;
}

std::size_t raw_off(std::string_view raw, std::size_t text_off)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r')
            continue;
        if (seen == text_off)
            return i;
        ++seen;
    }
    return raw.size();
}

// What a rule line gives besides its record: whether its action is its own,
// where its signature was cut.
struct rule_more {
    bool own = false;
    std::optional<std::size_t> cut;
};

// The record of a rule line whose fields are `f`.
static rule_fault rule_rec(const std::vector<std::string_view> &f,
                           std::string_view text, std::string_view raw,
                           std::int64_t line_start, std::int32_t &last_act,
                           idx_rec &r, rule_more &more)
{
    more = {};
    if (f.empty())
        return rule_fault::first_arg;
    r.sig_off = convert2l(f[0]);
    if (f.size() < 2)
        return rule_fault::second_arg;
    const sig_dec sig = sig_decode(f[1]);
    if (sig.bytes.size() > sig_len)
        return rule_fault::sig_long;
    std::copy(sig.bytes.begin(), sig.bytes.end(), r.sig.begin());
    more.cut = sig.cut;
    r.act_pos = last_act;
    if (f.size() > 2 && f[2].front() != ' ') {
        const auto off = static_cast<std::size_t>(f[2].data() - text.data());
        const std::int64_t pos =
            line_start + static_cast<std::int64_t>(raw_off(raw, off));
        // The record holds a signed 32-bit position: a rule file of 2 GiB
        // or more would wrap it into another rule's action.
        if (pos > std::numeric_limits<std::int32_t>::max())
            return rule_fault::pos_big;
        r.act_pos = static_cast<std::int32_t>(pos);
        last_act = r.act_pos;
        more.own = true;
    }
    return rule_fault::none;
}

rule_fault read_rule(std::string_view text, std::string_view raw,
                     std::int64_t line_start, std::int32_t &last_act,
                     idx_rec &r)
{
    rule_more more;
    return rule_rec(fields(text), text, raw, line_start, last_act, r, more);
}

// One line into `ln.raw`, its size in the file into `len`; false when the
// file has ended with it. Of a comment line only the ";" is kept, unless
// `whole`, so that one of any length costs no memory.
static bool rule_getl(std::FILE *f, bool whole, std::string &raw,
                      std::int64_t &len)
{
    const int c = std::getc(f);
    if (c == ';' && !whole) {
        raw.assign(1, ';');
        const bool more = txt_skipl(f, len);
        ++len;
        return more;
    }
    // At the end of the file there is nothing to put back.
    if (c != EOF)
        std::ungetc(c, f);
    const bool more = txt_getl(f, raw);
    len = static_cast<std::int64_t>(raw.size());
    return more;
}

// The file has ended short of its last byte: at a 0x1A byte, not at its end
// nor at an error.
static bool ctrl_z_end(std::FILE *f)
{
    return std::feof(f) == 0 && std::ferror(f) == 0 && std::getc(f) != EOF;
}

bool rule_next(rule_rd &rd, rule_ln &ln)
{
    if (rd.done)
        return false;
    std::int64_t len = 0;
    const bool more = rule_getl(rd.f, rd.whole, ln.raw, len);
    ln.start = rd.next_start;
    ln.end = ln.start;
    ln.fault = rule_fault::none;
    ln.f.clear();
    if (!more) {
        rd.done = true;
        if (std::ferror(rd.f) != 0) {
            // A read that failed is no end of the rules.
            ln.line = ++rd.line;
            ln.kind = line_kind::end;
            ln.fault = rule_fault::read_err;
            ln.rule_no = rd.rule_no;
            ln.text.clear();
            return true;
        }
        if (ctrl_z_end(rd.f))
            rd.ctrl_z_line = rd.line + 1;
        // An empty read is the end of the file, not a line.
        if (ln.raw.empty())
            return false;
    }
    rd.next_start += len;
    ln.end = rd.next_start;
    ln.line = ++rd.line;
    ln.rule_no = rd.rule_no;
    ln.kind = line_class(ln.raw, ln.text);
    if (rd.ended) {
        ln.kind = line_kind::ignored;
        return true;
    }
    if (ln.kind == line_kind::end)
        rd.ended = true;
    if (ln.kind != line_kind::rule)
        return true;
    split_fields(ln.text, ln.f);
    ln.rec = idx_rec{};
    rule_more got;
    ln.fault =
        rule_rec(ln.f, ln.text, ln.raw, ln.start, rd.last_act, ln.rec, got);
    ln.own_act = got.own;
    ln.sig_cut = got.cut;
    if (ln.fault == rule_fault::none)
        ++rd.rule_no;
    return true;
}
