// The rule file as the builder reads it.
#include "ruletool/ruleset.h"

#include <algorithm>

#include "plat/die.h"
#include "plat/file.h"
#include "plat/txt.h"
#include "ruledb/build.h"
#include "ruledb/conv.h"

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

// The rule line `raw`, its text `text`, with the record that the builder
// wrote for it; false at the line that stopped the builder.
static bool add_rule(rule_set &rs, const rules_res &built, rule_line &r,
                     const std::string &raw, const std::string &text,
                     int &act_line)
{
    const std::size_t n = rs.rules.size();
    if (built.fault != rule_fault::none &&
        built.fault != rule_fault::read_err &&
        n == static_cast<std::size_t>(built.rule_no)) {
        rs.fault = built.fault;
        rs.fault_line = r.line;
        return false;
    }
    if (n >= img_recs(rs.img))
        return false;
    r.rec = img_get(rs.img, n);
    // Only a command of its own moves the action on: positions grow.
    const std::int32_t before = n > 0 ? rs.rules.back().rec.act_pos : 0;
    r.own_act = r.rec.act_pos != before;
    if (r.own_act)
        act_line = r.line;
    r.act_line = act_line;
    const std::string_view all = *rs.bytes;
    r.raw = all.substr(static_cast<std::size_t>(r.start), raw.size());
    if (raw.compare(0, text.size(), text) == 0)
        r.text_len = static_cast<int>(text.size());
    rs.rules.push_back(r);
    return true;
}

rule_set load_rules(std::FILE *dat, std::FILE *img)
{
    rule_set rs;
    *rs.bytes = all_bytes(dat);
    const bool read_err = std::ferror(dat) != 0;
    const file_ptr mem(open_mem(*rs.bytes));
    if (!mem)
        die("korvo-rules: cannot make a temporary file\n");
    dat = mem.get();
    rs.rules.reserve(static_cast<std::size_t>(
        std::count(rs.bytes->begin(), rs.bytes->end(), '\n') + 1));
    const rules_res built = write_idx(dat, img);
    std::fflush(img);
    rs.img = all_bytes(img);
    std::rewind(dat);
    std::string raw;
    std::string text;
    std::int64_t line_start = 0;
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
        if (!add_rule(rs, built, r, raw, text, act_line))
            break;
    }
    // A read that failed looks like the end of the file to the line reader.
    if (rs.fault == rule_fault::none &&
        (read_err || built.fault == rule_fault::read_err)) {
        rs.fault = rule_fault::read_err;
        rs.fault_line = 0;
    }
    return rs;
}

std::string_view rule_text(const rule_line &r, std::string &buf)
{
    if (r.text_len >= 0)
        return r.raw.substr(0, static_cast<std::size_t>(r.text_len));
    line_class(r.raw, buf);
    return buf;
}

std::string fault_msg(const rule_set &rs)
{
    return fault_text(
        {.fault = rs.fault, .rule_no = static_cast<int>(rs.rules.size())});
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

idx_rec img_get(std::string_view b, std::size_t i)
{
    return rec_get(std::span<const std::uint8_t, rec_len>(
        reinterpret_cast<const std::uint8_t *>(img_rec(b, i).data()), rec_len));
}

std::size_t rec_index(std::string_view b, const idx_rec &r)
{
    const rec_bytes want = rec_put(r);
    const std::string_view want_b(reinterpret_cast<const char *>(want.data()),
                                  want.size());
    std::size_t at = 0;
    while (at < img_recs(b) && img_rec(b, at) != want_b)
        ++at;
    return at;
}

std::string line_text(std::string_view raw)
{
    std::string t = txt_text(raw);
    trimr(t, '\n');
    return t;
}

std::string all_bytes(std::FILE *f)
{
    std::string s;
    // Room for the whole at once: growing by doubling would copy it over.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long n = std::ftell(f);
        if (n > 0)
            s.reserve(static_cast<std::size_t>(n));
    }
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

rule_set open_rules(const std::string &path, file_ptr &dat, file_ptr &img)
{
    dat.reset(open_rd(path));
    if (!dat)
        die("Cannot find fileid.dat !\n");
    img.reset(open_scratch());
    if (!img)
        die("korvo-rules: cannot make a temporary file\n");
    return load_rules(dat.get(), img.get());
}
