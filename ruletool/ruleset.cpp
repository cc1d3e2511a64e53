// The rule file as the builder reads it.
#include "ruletool/ruleset.h"

#include "plat/txt.h"
#include "ruledb/build.h"

static bool has_stray_cr(const std::string &raw)
{
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && (i + 1 == raw.size() || raw[i + 1] != '\n'))
            return true;
    }
    return false;
}

// Counts the lines after the end of the list that would be rule lines.
static void read_after(std::FILE *dat, int line, rule_set &rs)
{
    std::string raw;
    for (bool more = true; more;) {
        more = txt_getl(dat, raw);
        if (raw.empty())
            break;
        ++line;
        std::string text;
        if (line_class(raw, text) != line_kind::rule)
            continue;
        if (rs.after_count++ == 0)
            rs.after_first = line;
    }
}

// Reads the rule line `raw`, its text `text`, the way the builder does.
static bool add_rule(rule_set &rs, rule_line &r, std::string &raw,
                     const std::string &text, std::int32_t &last_act,
                     int &act_line)
{
    const std::int32_t before = last_act;
    const rule_fault fault = read_rule(text, raw, r.start, last_act, r.rec);
    if (fault != rule_fault::none) {
        rs.fault = fault;
        rs.fault_line = r.line;
        return false;
    }
    // Only a command of its own moves the action on: positions grow.
    r.own_act = last_act != before;
    if (r.own_act)
        act_line = r.line;
    r.act_line = act_line;
    r.raw = std::move(raw);
    rs.rules.push_back(std::move(r));
    return true;
}

rule_set load_rules(std::FILE *dat)
{
    rule_set rs;
    std::string raw;
    std::int64_t line_start = 0;
    std::int32_t last_act = 0;
    int act_line = 0;
    int line = 0;
    for (bool more = true; more;) {
        more = txt_getl(dat, raw);
        // The reader stops at a 0x1A byte short of the file's end.
        if (!more && std::feof(dat) == 0 && std::ferror(dat) == 0 &&
            std::fgetc(dat) != EOF)
            rs.ctrl_z_line = line + 1;
        // An empty read is the end of the file, not a line.
        if (raw.empty())
            break;
        if (++line == 1)
            rs.first_raw = raw;
        if (has_stray_cr(raw))
            rs.stray_cr.push_back(line);
        rule_line r{.line = line, .start = line_start};
        std::string text;
        const line_kind kind = line_class(raw, text);
        line_start += static_cast<std::int64_t>(raw.size());
        if (kind == line_kind::comment)
            continue;
        if (kind == line_kind::end) {
            rs.end_line = line;
            rs.end_raw = raw;
            if (more)
                read_after(dat, line, rs);
            break;
        }
        if (!add_rule(rs, r, raw, text, last_act, act_line))
            break;
    }
    // A read that failed looks like the end of the file to the line reader.
    if (rs.fault == rule_fault::none && std::ferror(dat) != 0) {
        rs.fault = rule_fault::read_err;
        rs.fault_line = 0;
    }
    return rs;
}

std::string fault_msg(const rule_set &rs)
{
    const std::string n = std::to_string(rs.rules.size());
    switch (rs.fault) {
    case rule_fault::first_arg:
        return "Error in first argument line " + n + " of fileid.dat !";
    case rule_fault::second_arg:
        return "Error in second argument line " + n + " of fileid.dat !";
    case rule_fault::sig_long:
        return "Signature too long line " + n + " of fileid.dat !";
    case rule_fault::pos_big:
        return "Cannot create fileid.idx !";
    case rule_fault::read_err:
        return "Cannot find fileid.dat !";
    case rule_fault::none:
        break;
    }
    return {};
}

bool build_img(std::FILE *dat, std::FILE *img)
{
    std::rewind(dat);
    const rules_res res = write_idx(dat, img);
    std::fflush(img);
    std::rewind(img);
    return res.fault == rule_fault::none;
}

std::size_t img_recs(std::string_view b)
{
    const auto start = static_cast<std::size_t>(rec_start);
    return b.size() > start ? (b.size() - start) / rec_len : 0;
}

std::string_view img_rec(std::string_view b, std::size_t i)
{
    return b.substr(static_cast<std::size_t>(rec_start) + i * rec_len, rec_len);
}

std::string all_bytes(std::FILE *f)
{
    std::string s;
    std::rewind(f);
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n == 0)
            break;
        s.append(buf, n);
    }
    std::rewind(f);
    return s;
}
