// The rule file as the builder reads it.
#include "ruletool/ruleset.h"

#include <algorithm>

#include "plat/die.h"
#include "plat/file.h"
#include "plat/txt.h"
#include "ruledb/build.h"
#include "ruledb/conv.h"

// A CR counts as stray unless the very next byte is LF, so a CR that is the last byte of the line
// counts too. In "y\r\r\n" the first CR is stray, as another CR follows it, and the second is not.
static bool has_stray_cr(std::string_view raw)
{
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && (i + 1 == raw.size() || raw[i + 1] != '\n'))
            return true;
    }
    return false;
}

// The findings that the comment of the rule line `raw` accepts:
// "korvo-rules: ignore ID[,ID]".
static void accepted_ids(const rule_ln &ln, rule_set &rs)
{
    constexpr std::string_view tag = "korvo-rules: ignore ";
    // The tag is looked for only from the first ';' on, so the same words earlier in the line
    // accept nothing.
    const auto semi = ln.raw.find(';');
    if (semi == std::string::npos)
        return;
    const std::string_view raw = ln.raw;
    const std::string_view com = raw.substr(semi);
    const auto at = com.find(tag);
    if (at == std::string_view::npos)
        return;
    std::string_view ids = com.substr(at + tag.size());
    // The list ends at the first blank or line end: "a,b c" accepts a and b. Where neither is
    // found, npos keeps the whole rest.
    ids = ids.substr(0, ids.find_first_of(" \t\r\n"));
    // Each turn takes the ID before the next comma. An empty one is passed over: "a,,b" stores a,
    // then finds the comma at 0 and stores nothing, then stores b as the last piece.
    while (!ids.empty()) {
        const auto comma = ids.find(',');
        if (comma != 0)
            rs.accepted.emplace_back(ln.line, ids.substr(0, comma));
        ids = comma == std::string_view::npos ? std::string_view()
                                              : ids.substr(comma + 1);
    }
}

// The line `ln` after the end of the list: counted when it would be a
// rule line.
static void add_after(const rule_ln &ln, rule_set &rs)
{
    if (ln.text.find('@') == std::string::npos)
        return;
    if (rs.after_count++ == 0)
        rs.after_first = ln.line;
}

// `act_line` belongs to the caller and carries over from rule to rule: one without a command of
// its own takes the line of the last rule that had one. "0@4D", then "0@5A@y" give 0 and 2.
static void add_rule(const rule_ln &ln, rule_set &rs, int &act_line)
{
    if (ln.own_act)
        act_line = ln.line;
    rs.rules.push_back({.line = ln.line,
                        .start = ln.start,
                        .end = ln.end,
                        .rec = ln.rec,
                        .own_act = ln.own_act,
                        .act_line = act_line});
    // The rule is already in the list, so its own number is the size less one.
    img_add(rs.img, rs.rules.size() - 1, ln.rec);
    accepted_ids(ln, rs);
}

rule_set load_rules(std::FILE *dat, const rule_hook &hook)
{
    rule_set rs;
    rs.img = idx_head;
    // Comment lines whole: a CR in them is looked at too.
    rule_rd rd{.f = dat, .whole = true};
    rule_ln ln;
    int act_line = 0;
    while (rule_next(rd, ln)) {
        // This comes first so that lines after the list leave the stray CRs and the 0x1A line as
        // they were: those describe only what was read up to the list's end.
        if (ln.kind == line_kind::ignored) {
            add_after(ln, rs);
            continue;
        }
        rs.ctrl_z_line = rd.ctrl_z_line;
        if (ln.line == 1)
            rs.first_raw = ln.raw;
        if (has_stray_cr(ln.raw))
            rs.stray_cr.push_back(ln.line);
        // The loop stops before the faulty line is added, so `rules` and `img` hold just the rules
        // ahead of it. A read error belongs to no line and gets 0.
        if (ln.fault != rule_fault::none) {
            rs.fault = ln.fault;
            rs.fault_line = ln.fault == rule_fault::read_err ? 0 : ln.line;
            rs.fault_no = ln.rule_no;
            break;
        }
        if (ln.kind == line_kind::end) {
            rs.end_line = ln.line;
            rs.end_raw = ln.raw;
            rs.list_end = ln.start;
        } else if (ln.kind == line_kind::rule) {
            add_rule(ln, rs, act_line);
            // Calling an empty std::function, the default here, would throw.
            if (hook)
                hook(rs, ln);
        }
    }
    // No line ended the list, so the file did. The last call of rule_next gave false and never
    // entered the loop body, so what it left in the reader is picked up here.
    if (rs.end_line == 0 && rs.fault == rule_fault::none) {
        rs.ctrl_z_line = rd.ctrl_z_line;
        rs.list_end = rd.next_start;
    }
    return rs;
}

rule_set open_rules(const std::string &path, file_ptr &dat,
                    const rule_hook &hook)
{
    // The caller owns the stream and finds it still open afterwards, for line_at say.
    dat.reset(open_rd(path));
    if (!dat)
        die("Cannot find fileid.dat !\n");
    rule_set rs = load_rules(dat.get(), hook);
    rs.stamp = stamp_of(dat.get());
    return rs;
}

// Moves the stream's position. A seek that fails gives an empty string, as an empty read would.
std::string line_at(std::FILE *dat, std::int64_t start)
{
    std::string raw;
    if (std::fseek(dat, static_cast<long>(start), SEEK_SET) != 0)
        return raw;
    // Whether the file goes on after this line does not matter here.
    static_cast<void>(txt_getl(dat, raw));
    return raw;
}

std::string fault_msg(const rule_set &rs)
{
    return fault_text({.fault = rs.fault, .rule_no = rs.fault_no});
}

std::size_t img_recs(std::string_view b)
{
    return idx_recs(static_cast<std::int64_t>(b.size()));
}

// `i` must be below img_recs(b): substr throws or gives a short view beyond that. The view points
// into `b`, whose bytes must outlive it.
std::string_view img_rec(std::string_view b, std::size_t i)
{
    return b.substr(static_cast<std::size_t>(rec_pos(i)), rec_len);
}

// The span takes rec_len bytes whatever the view's size, so here too `i` must be below
// img_recs(b).
idx_rec img_get(std::string_view b, std::size_t i)
{
    return rec_get(std::span<const std::uint8_t, rec_len>(
        reinterpret_cast<const std::uint8_t *>(img_rec(b, i).data()), rec_len));
}

std::size_t rec_index(std::string_view b, const idx_rec &r)
{
    // The record is put into its stored form once, and the search then compares bytes, from the
    // first record on.
    const rec_bytes want = rec_put(r);
    const std::string_view want_b(reinterpret_cast<const char *>(want.data()),
                                  want.size());
    std::size_t at = 0;
    while (at < img_recs(b) && img_rec(b, at) != want_b)
        ++at;
    return at;
}

std::string line_shown(std::string_view raw)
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
    // The seek above left the stream at its end, where nothing could be read. The size was only a
    // hint: the loop reads until fread gives 0, even if the size could not be had.
    std::rewind(f);
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n == 0)
            break;
        s.append(buf, n);
    }
    // The next reader of the stream starts at its first byte again.
    std::rewind(f);
    return s;
}
