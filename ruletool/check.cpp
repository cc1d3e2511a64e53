// The check of the rule file's lines.
#include "ruletool/check.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "launch/act.h"
#include "plat/die.h"
#include "plat/file.h"
#include "plat/proc.h"
#include "plat/where.h"
#include "ruledb/conv.h"
#include "ruletool/shadow.h"

namespace {

// Where the findings of one line go.
struct line_out {
    std::vector<finding> *fs;
    int line;
    // Whether each program named so far is found: one search for each.
    std::unordered_map<std::string, bool> *progs;
};

void add(const line_out &o, level lv, const std::string &text)
{
    o.fs->push_back({.line = o.line, .lv = lv, .text = text});
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// A hex digit by korvo's own digit values: every other character counts 0.
bool hex_digit(char c)
{
    return c == '0' || hex_val(c) != 0;
}

// The characters of `s` that are not hex digits, each once.
std::string non_hex(std::string_view s)
{
    std::string bad;
    for (const char c : s) {
        if (!hex_digit(c) && bad.find(c) == std::string::npos)
            bad += c;
    }
    return bad;
}

std::string non_hex_text(const std::string &bad)
{
    std::string s;
    for (const char c : bad) {
        if (!s.empty())
            s += ", ";
        s += shown(std::string(1, c));
    }
    return s +
           (bad.size() == 1 ? " is not a hexadecimal digit and counts"
                            : " are not hexadecimal digits and count") +
           " as 0";
}

void offset_check(const line_out &o, std::string_view f, const idx_rec &r)
{
    const bool empty_sig = sig_size(r.sig) == 0;
    const std::int32_t v = r.sig_off;
    const std::string bad = non_hex(f);
    if (bad.empty() && f.size() <= 8 && v >= 0)
        return;
    const std::string val =
        hex_num(v) + (v >= 0 ? " (" + std::to_string(v) + ")" : "");
    if (!bad.empty()) {
        add(o, level::warning,
            "offset " + shown(f) + ": " + non_hex_text(bad) +
                ", giving offset " + val);
    }
    if (f.size() > 8) {
        add(o, level::warning,
            "offset " + shown(f) +
                " has more than 8 digits: only the last 8 "
                "count, giving offset " +
                val);
    }
    if (v < 0 && !empty_sig) {
        add(o, level::warning,
            "offset " + hex_num(v) +
                " is 80000000 or more, a negative position "
                "to korvo: the rule never matches");
    }
}

// The signature field as korvo's decoder reads it: the bytes it keeps, and
// the pair that is 00 when one ends it before its last pair.
struct sig_read {
    std::string kept;
    long cut = -1;
};

sig_read sig_pairs(std::string_view f, const idx_rec &r)
{
    // The record holds the bytes that the decoder kept.
    sig_read s{.kept = std::string(sig_view(r))};
    const std::string &b = s.kept;
    const std::size_t pairs = f.size() < 2 ? 1 : f.size() / 2;
    if (b.size() < pairs)
        s.cut = static_cast<long>(b.size());
    return s;
}

std::string kept_text(const std::string &kept)
{
    return kept.empty() ? "no byte, so the rule meets every file"
                        : hex_bytes(kept);
}

void cut_check(const line_out &o, std::string_view f, const sig_read &s)
{
    const auto after = static_cast<std::size_t>(2 * s.cut + 2);
    const std::string_view lost =
        after < f.size() ? f.substr(after) : std::string_view();
    if (std::all_of(lost.begin(), lost.end(), blank))
        return;
    add(o, level::warning,
        "signature " + shown(f) + " is cut short by the 00 pair at digit " +
            std::to_string(after - 1) + ": it keeps " + kept_text(s.kept) +
            ", and " + shown(lost) + " after it is lost");
}

void sig_check(const line_out &o, std::string_view f, const idx_rec &r)
{
    const sig_read s = sig_pairs(f, r);
    // The pair that ended the signature counts too, unless it is blanks (as
    // before a comment): "ZZ" gives no byte as "00" does, but by mistake.
    std::size_t seen = 2 * s.kept.size();
    if (s.cut >= 0 && seen < f.size()) {
        const std::string_view end = f.substr(seen, 2);
        if (!std::all_of(end.begin(), end.end(), blank))
            seen += end.size();
    }
    const std::string bad = non_hex(f.substr(0, std::min(f.size(), seen)));
    if (!bad.empty()) {
        add(o, level::warning,
            "signature " + shown(f) + ": " + non_hex_text(bad) + ", giving " +
                (s.kept.empty() ? kept_text(s.kept)
                                : "the bytes " + hex_bytes(s.kept)));
    }
    if (f.size() == 1) {
        add(o, level::warning,
            "signature " + shown(f) +
                " is a single digit: it becomes the high half of the byte, "
                "giving " +
                kept_text(s.kept));
    } else if (s.cut >= 0) {
        cut_check(o, f, s);
    } else if (f.size() % 2 == 1 && !blank(f.back())) {
        add(o, level::warning,
            "signature " + shown(f) +
                " has an odd number of digits: the last, " +
                shown(f.substr(f.size() - 1)) + ", is ignored");
    }
}

// The text that a rule without any command runs: what stands at the start
// of the file, read as a command is read.
std::string text_at_start(const rule_set &rs)
{
    return act_text(rs.first_raw);
}

void no_act_check(const line_out &o, const rule_set &rs, const rule_line &r,
                  std::string_view field)
{
    const auto rest = field.find_first_not_of(" \t");
    const std::string start = text_at_start(rs);
    const std::string from =
        r.act_line > 0 ? "the command of line " + std::to_string(r.act_line)
        : start.empty()
            ? "the text at the start of the file, which is empty, as no rule "
              "before it has a command: nothing runs and korvo ends with "
              "status 255"
            : "the text at the start of the file, " + shown(start) +
                  ", as no rule before it has a command";
    if (rest != std::string_view::npos) {
        add(o, level::warning,
            "the command " + shown(field) +
                " starts with a space, so korvo never runs "
                "it: the rule runs " +
                from);
    } else if (r.act_line > 0) {
        add(o, level::note, "no command of its own: the rule runs " + from);
    } else {
        add(o, level::warning, "no command of its own: the rule runs " + from);
    }
}

// The word of the command that holds byte `at`.
std::string word_at(std::string_view act, std::size_t at)
{
    const auto b = act.rfind(' ', at);
    const auto from = b == std::string_view::npos ? 0 : b + 1;
    return std::string(act.substr(from, act.find(' ', at) - from));
}

void words_check(const line_out &o, std::string_view act)
{
    const auto tab = act.find('\t');
    if (tab != std::string_view::npos) {
        add(o, level::warning,
            "the command holds a tab, which separates no words: korvo "
            "passes " +
                shown(word_at(act, tab)) + " as one word");
    }
    const auto two = act.find("  ");
    if (two != std::string_view::npos) {
        const auto rest = act.substr(two + 2);
        const auto from = rest.find_first_not_of(' ');
        if (from != std::string_view::npos) {
            add(o, level::warning,
                "two spaces in a row after " + shown(act.substr(0, two)) +
                    ": they end the arguments, so " + shown(rest.substr(from)) +
                    " is never passed");
        }
    }
}

void prog_check(const line_out &o, std::string_view act)
{
    // The program word, looked for as korvo's launch looks for it.
    const std::string prog(act.substr(0, act.find(' ')));
    const bool placeholder = prog.find('%') != std::string::npos;
    const bool relative =
        prog.find('/') != std::string::npos && prog.front() != '/';
    if (placeholder || relative)
        return;
    const auto known = o.progs->try_emplace(prog, false);
    if (known.second)
        known.first->second = prog_found(prog);
    if (!known.first->second) {
        const bool slash = prog.find('/') != std::string::npos;
        add(o, level::note,
            "the program " + shown(prog) + " is not found" +
                (slash ? "" : " along PATH") + " (as this check sees it)");
    }
}

// Commands shorter than this are not looked at for the system's limits: the
// words of 512 bytes and a pointer to each take under 3 KiB, and every
// system takes at least 4 KiB of arguments.
constexpr std::size_t short_act = 512;

void launch_check(const line_out &o, std::string_view act)
{
    if (act.size() < short_act)
        return;
    // The words as korvo makes them, for a file of an empty name: the
    // shortest they can be.
    if (argv_fits(act_argv(act, "", std::nullopt)))
        return;
    add(o, level::warning,
        "the system refuses to launch the command: a word or the whole is "
        "longer than it takes (with the environment of this check), so "
        "korvo ends with status 255");
}

void act_check(const line_out &o, const rule_set &rs, const rule_line &r,
               std::string_view text, const std::vector<std::string_view> &f)
{
    if (!r.own_act) {
        no_act_check(o, rs, r, f.size() > 2 ? f[2] : std::string_view());
        return;
    }
    // The command runs to the end of the text: its "@" are its own.
    const auto act =
        text.substr(static_cast<std::size_t>(f[2].data() - text.data()));
    words_check(o, act);
    prog_check(o, act);
    launch_check(o, act);
    if (act.find("%d") != std::string_view::npos) {
        add(o, level::note,
            "the command uses %d: without a second argument korvo warns "
            "\"Need a second argument\" and passes %d as it stands");
    }
}

const char *end_reason(const std::string &raw)
{
    const std::string t = line_text(raw);
    const auto first = t.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "a blank line";
    if (t[first] == ';')
        return "an indented comment";
    return "a line without \"@\"";
}

void layout_check(const rule_set &rs, std::vector<finding> &fs)
{
    std::size_t lead = 0;
    for (const char c : rs.first_raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (u >= 0x20 || c == '\t' || c == '\r' || c == '\n'))
            break;
        ++lead;
    }
    if (lead > 0) {
        const auto b = rs.first_raw.substr(0, lead);
        const char *what = b == "\xEF\xBB\xBF" ? " (a UTF-8 byte-order mark)"
                           : b == "\xFF\xFE" || b == "\xFE\xFF"
                               ? " (a UTF-16 byte-order mark)"
                               : "";
        const bool ended = rs.end_line == 1;
        // A file of nothing but such bytes is one long run: a few dozen
        // tell what they are, the count the rest.
        constexpr std::size_t lead_shown = 32;
        const std::string more =
            lead > lead_shown
                ? " and " + std::to_string(lead - lead_shown) + " more"
                : "";
        fs.push_back({.line = 1,
                      .lv = level::warning,
                      .text = "the bytes " +
                              hex_bytes(b.substr(0, lead_shown)) + more + what +
                              " stand before the text of the first line: "
                              "korvo reads them as text, so " +
                              (ended ? "the line holds no \"@\" and ends "
                                       "the rule list at once"
                                     : "they are part of the first field")});
    }
    if (rs.ctrl_z_line > 0) {
        fs.push_back({.line = rs.ctrl_z_line,
                      .lv = level::warning,
                      .text = "a 0x1A byte ends the rule file here: korvo "
                              "never reads the rules after it"});
    }
    for (const int line : rs.stray_cr) {
        fs.push_back({.line = line,
                      .lv = level::warning,
                      .text = "a CR that ends no line: korvo leaves it out, "
                              "so the text on either side of it joins"});
    }
    if (rs.after_count > 0) {
        const int more = rs.after_count - 1;
        fs.push_back(
            {.line = rs.after_first,
             .lv = level::warning,
             .text =
                 "line " + std::to_string(rs.end_line) + ", " +
                 end_reason(rs.end_raw) +
                 ", ended the rule list: korvo never reads this rule" +
                 (more > 0
                      ? " nor the " + std::to_string(more) +
                            (more == 1 ? " more below it that looks like a rule"
                                       : " more below it that look "
                                         "like rules")
                      : "")});
    }
}

std::string rule_desc(const rule_line &r)
{
    return "line " + std::to_string(r.line) + " (" +
           hex_bytes(sig_view(r.rec)) + " at offset " + hex_num(r.rec.sig_off) +
           ")";
}

void shadow_check(const rule_set &rs, std::vector<finding> &fs)
{
    std::vector<idx_rec> recs;
    recs.reserve(rs.rules.size());
    for (const auto &r : rs.rules)
        recs.push_back(r.rec);
    const shadow_res sh = find_shadows(recs);
    for (std::size_t i = 0; i < sh.by.size(); ++i) {
        if (sh.by[i] < 0)
            continue;
        const auto &by = rs.rules[static_cast<std::size_t>(sh.by[i])];
        fs.push_back({.line = rs.rules[i].line,
                      .lv = level::warning,
                      .text = "never met: " + rule_desc(by) +
                              " meets every file that this rule meets"});
    }
    const auto after = static_cast<std::size_t>(sh.catch_all) + 1;
    if (sh.catch_all >= 0 && after < rs.rules.size()) {
        const std::size_t more = rs.rules.size() - after - 1;
        fs.push_back(
            {.line = rs.rules[after].line,
             .lv = level::warning,
             .text =
                 "never met" +
                 (more > 0 ? ", nor the " + std::to_string(more) +
                                 (more == 1 ? " rule" : " rules") + " after it"
                           : std::string()) +
                 ": line " +
                 std::to_string(
                     rs.rules[static_cast<std::size_t>(sh.catch_all)].line) +
                 " has an empty signature and meets every file"});
    }
}

} // namespace

std::vector<finding> rule_findings(const rule_set &rs)
{
    std::vector<finding> fs;
    std::unordered_map<std::string, bool> progs;
    std::string buf;
    layout_check(rs, fs);
    for (const auto &r : rs.rules) {
        const line_out o{&fs, r.line, &progs};
        if (r.raw.find('\0') != std::string_view::npos) {
            add(o, level::warning,
                "a NUL byte cuts the line: korvo reads nothing of it after "
                "the NUL");
        }
        const std::string_view text = rule_text(r, buf);
        const auto f = fields(text);
        offset_check(o, f[0], r.rec);
        sig_check(o, f[1], r.rec);
        act_check(o, rs, r, text, f);
    }
    shadow_check(rs, fs);
    if (rs.fault != rule_fault::none) {
        fs.push_back(
            {.line = rs.fault_line, .lv = level::error, .text = fault_msg(rs)});
    }
    std::stable_sort(
        fs.begin(), fs.end(),
        [](const finding &a, const finding &b) { return a.line < b.line; });
    return fs;
}

int run_check(const data_paths &p)
{
    file_ptr dat;
    file_ptr img;
    const rule_set rs = open_rules(p.dat, dat, img);
    std::vector<finding> fs = rule_findings(rs);
    if (rs.fault == rule_fault::none) {
        const auto more = idx_findings(rs, p.idx);
        fs.insert(fs.end(), more.begin(), more.end());
    }
    const auto perm = perm_findings(p);
    fs.insert(fs.end(), perm.begin(), perm.end());
    print_findings(fs);
    return check_status(fs);
}
