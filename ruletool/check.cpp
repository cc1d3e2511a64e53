// The check of the rule file's lines.
#include "ruletool/check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>

#include "launch/act.h"
#include "plat/die.h"
#include "plat/file.h"
#include "plat/proc.h"
#include "plat/where.h"
#include "ruledb/conv.h"
#include "ruletool/layout.h"
#include "ruletool/opener.h"
#include "ruletool/shadow.h"
#include "ruletool/stale.h"
#include "ruletool/writers.h"

namespace {

// Where the findings of one line go.
struct line_out {
    std::vector<finding> *fs;
    int line;
    // Whether each program named so far is found: one search for each.
    std::unordered_map<std::string, bool> *progs;
};

void add(const line_out &o, level lv, const std::string &text, const char *id)
{
    o.fs->push_back({.line = o.line, .lv = lv, .text = text, .id = id});
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The characters of `s` that are not hex digits, each once.
std::string non_hex(std::string_view s)
{
    std::string bad;
    for (const char c : s) {
        if (!is_hex(c) && bad.find(c) == std::string::npos)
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
    if (bad.empty() && f.size() <= off_digits && v >= 0)
        return;
    const std::string val =
        hex_num(v) + (v >= 0 ? " (" + std::to_string(v) + ")" : "");
    if (!bad.empty()) {
        add(o, level::warning,
            "offset " + shown(f) + ": " + non_hex_text(bad) +
                ", giving offset " + val,
            "offset-hex");
    }
    if (f.size() > off_digits) {
        const std::string n = std::to_string(off_digits);
        add(o, level::warning,
            "offset " + shown(f) + " has more than " + n +
                " digits: only the last " + n + " count, giving offset " + val,
            "offset-long");
    }
    if (v < 0 && !empty_sig) {
        add(o, level::warning,
            "offset " + hex_num(v) +
                " is 80000000 or more, a negative position "
                "to korvo: the rule never matches",
            "offset-negative");
    }
}

// The signature field as korvo's decoder reads it: the bytes it keeps, and
// the pair that is 00 when one ends it.
struct sig_read {
    std::string kept;
    std::optional<std::size_t> cut;
};

std::string kept_text(const std::string &kept)
{
    return kept.empty() ? "no byte, so the rule meets every file"
                        : hex_bytes(kept);
}

void cut_check(const line_out &o, std::string_view f, const sig_read &s)
{
    const std::size_t after = 2 * *s.cut + 2;
    const std::string_view lost =
        after < f.size() ? f.substr(after) : std::string_view();
    if (std::all_of(lost.begin(), lost.end(), blank))
        return;
    add(o, level::warning,
        "signature " + shown(f) + " is cut short by the 00 pair at digit " +
            std::to_string(after - 1) + ": it keeps " + kept_text(s.kept) +
            ", and " + shown(lost) + " after it is lost",
        "sig-cut");
}

void sig_check(const line_out &o, std::string_view f, const rule_ln &ln)
{
    // The record holds the bytes that the decoder kept.
    const sig_read s{.kept = std::string(sig_view(ln.rec)), .cut = ln.sig_cut};
    // The pair that ended the signature counts too, unless it is blanks (as
    // before a comment): "ZZ" gives no byte as "00" does, but by mistake.
    std::size_t seen = 2 * s.kept.size();
    if (s.cut && seen < f.size()) {
        const std::string_view end = f.substr(seen, 2);
        if (!std::all_of(end.begin(), end.end(), blank))
            seen += end.size();
    }
    const std::string bad = non_hex(f.substr(0, std::min(f.size(), seen)));
    if (!bad.empty()) {
        add(o, level::warning,
            "signature " + shown(f) + ": " + non_hex_text(bad) + ", giving " +
                (s.kept.empty() ? kept_text(s.kept)
                                : "the bytes " + hex_bytes(s.kept)),
            "sig-hex");
    }
    if (f.size() == 1) {
        add(o, level::warning,
            "signature " + shown(f) +
                " is a single digit: it becomes the high half of the byte, "
                "giving " +
                kept_text(s.kept),
            "sig-digit");
    } else if (s.cut) {
        cut_check(o, f, s);
    } else if (f.size() % 2 == 1 && !blank(f.back())) {
        add(o, level::warning,
            "signature " + shown(f) +
                " has an odd number of digits: the last, " +
                shown(f.substr(f.size() - 1)) + ", is ignored",
            "sig-odd");
    }
}

// The text that a rule without any command runs: what stands at the start
// of the file, read as a command is read.
std::string text_at_start(const rule_set &rs)
{
    return line_text(rs.first_raw);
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
                from,
            "act-space");
    } else {
        add(o, r.act_line > 0 ? level::note : level::warning,
            "no command of its own: the rule runs " + from, "act-none");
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
                shown(word_at(act, tab)) + " as one word",
            "act-tab");
    }
    const auto two = act.find("  ");
    if (two != std::string_view::npos) {
        const auto rest = act.substr(two + 2);
        const auto from = rest.find_first_not_of(' ');
        if (from != std::string_view::npos) {
            add(o, level::warning,
                "two spaces in a row after " + shown(act.substr(0, two)) +
                    ": they end the arguments, so " + shown(rest.substr(from)) +
                    " is never passed",
                "act-spaces");
        }
    }
}

void prog_check(const line_out &o, std::string_view act)
{
    // The program word, looked for as korvo's launch looks for it.
    const std::string prog(act.substr(0, act.find(' ')));
    const bool placeholder = prog.find('%') != std::string::npos;
    const bool relative = has_dir(prog) && !from_root(prog);
    if (placeholder || relative)
        return;
    const auto known = o.progs->try_emplace(prog, false);
    if (known.second)
        known.first->second = prog_found(prog);
    if (known.first->second)
        return;
    if (prog_refused(prog)) {
        add(o, level::warning,
            "the program " + shown(prog) +
                " is a batch file or a file's stream, which korvo never "
                "starts (the command interpreter would read the arguments "
                "again): korvo ends with status 255",
            "prog-refused");
        return;
    }
    add(o, level::note,
        "the program " + shown(prog) + " is not found" +
            (has_dir(prog) ? "" : " along PATH") + " (as this check sees it)",
        "prog-missing");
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
        "korvo ends with status 255",
        "act-too-long");
}

// A command that runs korvo-open names the type it opens as type/subtype.
void open_check(const line_out &o, std::string_view act)
{
    const open_ask a = act_opens(act);
    if (!a.opener || a.type_ok)
        return;
    add(o, level::warning,
        (a.type.empty() ? "korvo-open is given no type"
                        : "korvo-open is given the type " + shown(a.type) +
                              ", which is not of the form type/subtype") +
            ": it opens nothing and ends with status 2",
        "open-type");
}

// A character of the command's own that the system changes for a program
// that reads its command line in the ANSI code page.
void turn_check(const line_out &o, std::string_view act)
{
    const arg_turn t = argv_turn(act_argv(act, "", std::nullopt));
    if (t.ch != 0)
        add(o, level::warning, "in the command, " + turn_text(t), "best-fit");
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
    open_check(o, act);
    turn_check(o, act);
    if (needs_arg2(act)) {
        add(o, level::note,
            "the command uses %d: without a second argument korvo warns "
            "\"Need a second argument\" and passes %d as it stands",
            "act-arg2");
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
                              " meets every file that this rule meets",
                      .id = "shadow"});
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
                 " has an empty signature and meets every file",
             .id = "after-catch-all"});
    }
}

// Drops the findings that their rule line's comment accepts; an error stops
// korvo whatever the comment says.
void drop_accepted(const rule_set &rs, std::vector<finding> &fs)
{
    if (rs.accepted.empty())
        return;
    std::erase_if(fs, [&rs](const finding &f) {
        return f.lv != level::error && f.file == "fileid.dat" &&
               std::find(rs.accepted.begin(), rs.accepted.end(),
                         std::pair{f.line, f.id}) != rs.accepted.end();
    });
}

// The kinds of notes that a check counts in one line when they are many,
// as the line says them.
struct note_kind {
    const char *id;
    const char *one;
    const char *many;
};

constexpr note_kind note_kinds[] = {
    {"prog-missing", "command's program is not on PATH",
     "commands' programs are not on PATH"},
    {"act-none", "rule has no command of its own and runs the one before it",
     "rules have no command of their own and run the one before them"},
    {"act-arg2", "command uses %d", "commands use %d"},
};

// More notes of one kind than this are one line: a machine without most of
// the rules' programs would bury the warnings under a hundred notes.
constexpr std::size_t many_notes = 5;

// The findings as a check shows them without -v: warnings and errors each
// on its line, and the notes of a kind that are many counted in one line
// after the others.
std::vector<finding> folded(const std::vector<finding> &fs)
{
    std::vector<finding> shown_fs;
    std::vector<finding> sums;
    std::vector<std::string> ids;
    for (const auto &k : note_kinds) {
        const auto n = static_cast<std::size_t>(
            std::count_if(fs.begin(), fs.end(), [&k](const finding &f) {
                return f.lv == level::note && f.id == k.id;
            }));
        if (n <= many_notes)
            continue;
        ids.emplace_back(k.id);
        sums.push_back({.lv = level::note,
                        .text = counted(n, k.one, k.many) +
                                " (korvo-rules check -v lists them)",
                        .id = k.id});
    }
    for (const auto &f : fs) {
        if (f.lv != level::note ||
            std::find(ids.begin(), ids.end(), f.id) == ids.end())
            shown_fs.push_back(f);
    }
    shown_fs.insert(shown_fs.end(), sums.begin(), sums.end());
    return shown_fs;
}

// The last line of a check: the rule file by its whole path, how many
// rules it holds and what was found.
void print_summary(const rule_set &rs, const std::vector<finding> &fs,
                   const std::string &dat)
{
    std::size_t n[3] = {};
    std::size_t missing = 0;
    for (const auto &f : fs) {
        ++n[static_cast<int>(f.lv)];
        if (f.id == "prog-missing")
            ++missing;
    }
    std::string s = counted(rs.rules.size(), "rule", "rules");
    if (fs.empty())
        s += ", no findings";
    const char *names[3][2] = {
        {"note", "notes"}, {"warning", "warnings"}, {"error", "errors"}};
    for (int lv = 2; lv >= 0; --lv) {
        if (n[lv] > 0)
            s += ", " + counted(n[lv], names[lv][0], names[lv][1]);
    }
    if (missing > 0) {
        s +=
            ", " +
            counted(missing, "command's program is", "commands' programs are") +
            " not on PATH";
    }
    std::printf("%s: %s\n", dat.c_str(), s.c_str());
}

} // namespace

rule_hook rule_checker(std::vector<finding> &fs)
{
    // Whether each program named so far is found: one search for each.
    auto progs = std::make_shared<std::unordered_map<std::string, bool>>();
    return [&fs, progs](const rule_set &rs, const rule_ln &ln) {
        const line_out o{&fs, ln.line, progs.get()};
        if (ln.raw.find('\0') != std::string::npos) {
            add(o, level::warning,
                "a NUL byte cuts the line: korvo reads nothing of it after "
                "the NUL",
                "nul-cut");
        }
        const rule_line &r = rs.rules.back();
        offset_check(o, ln.f[0], r.rec);
        sig_check(o, ln.f[1], ln);
        act_check(o, rs, r, ln.text, ln.f);
    };
}

std::vector<finding> rule_findings(const rule_set &rs,
                                   const std::vector<finding> &per_rule)
{
    std::vector<finding> fs = layout_findings(rs);
    fs.insert(fs.end(), per_rule.begin(), per_rule.end());
    shadow_check(rs, fs);
    if (rs.fault != rule_fault::none) {
        fs.push_back({.line = rs.fault_line,
                      .lv = level::error,
                      .text = fault_msg(rs),
                      .id = "rule-error"});
    }
    std::stable_sort(
        fs.begin(), fs.end(),
        [](const finding &a, const finding &b) { return a.line < b.line; });
    return fs;
}

std::vector<finding> all_findings(const data_paths &p, rule_set &rs)
{
    std::vector<finding> per_rule;
    file_ptr dat;
    rs = open_rules(p.dat, dat, rule_checker(per_rule));
    std::vector<finding> fs = rule_findings(rs, per_rule);
    if (rs.fault == rule_fault::none) {
        const auto more = idx_findings(rs, p.idx, dat.get());
        fs.insert(fs.end(), more.begin(), more.end());
    }
    const auto perm = perm_findings(p);
    fs.insert(fs.end(), perm.begin(), perm.end());
    drop_accepted(rs, fs);
    return fs;
}

int run_check(const data_paths &p, bool verbose)
{
    rule_set rs;
    const std::vector<finding> fs = all_findings(p, rs);
    print_findings(verbose ? fs : folded(fs));
    print_summary(rs, fs, p.dat);
    return check_status(fs);
}
