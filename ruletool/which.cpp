// Which rule korvo would pick for a file, and what it would run.
#include "ruletool/which.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "launch/act.h"
#include "match/scan.h"
#include "plat/die.h"
#include "plat/file.h"
#include "plat/path.h"
#include "plat/perm.h"
#include "plat/proc.h"
#include "plat/where.h"
#include "ruledb/idx.h"
#include "ruletool/diag.h"
#include "ruletool/opener.h"
#include "ruletool/quote.h"
#include "ruletool/ruleset.h"
#include "ruletool/stale.h"
#include "ruletool/status.h"

namespace {

// What the run of one file needs besides the file.
struct which_ctx {
    const which_opts &o;
    const rule_set &rs;
    std::FILE *dat;
    std::FILE *img;      // the index that the rule file gives
    bool unread = false; // a file could not be read
    // Whether each program named so far is found: one search for each.
    std::unordered_map<std::string, bool> *progs = nullptr;
    std::FILE *old = nullptr; // the index on disk, when it is stale
    std::string old_bytes;
    bool no_idx = false; // korvo can neither read nor build the index
};

// The length of the target; read_at sets the position itself on each read.
std::int64_t tgt_len()
{
    if (std::fseek(tgt_p, 0, SEEK_END) != 0)
        return 0;
    return std::max(std::int64_t{std::ftell(tgt_p)}, std::int64_t{0});
}

// Why the rule `r` does not meet the file: read from the file as the scan
// reads it.
std::string miss_reason(const idx_rec &r)
{
    const std::size_t len = sig_size(r.sig);
    if (r.sig_off < 0) {
        return "offset " + hex_num(r.sig_off) +
               " is 80000000 or more: never matches";
    }
    std::array<std::uint8_t, sig_len> got{};
    const std::size_t n = fid(r.sig_off, std::span(got).first(len));
    for (std::size_t i = 0; i < n; ++i) {
        if (got[i] != r.sig[i]) {
            const char have[] = {static_cast<char>(got[i]), 0};
            const char want[] = {static_cast<char>(r.sig[i]), 0};
            return "offset " +
                   hex_num(r.sig_off + static_cast<std::int64_t>(i)) +
                   " holds " + hex_bytes(std::string_view(have, 1)) + ", not " +
                   hex_bytes(std::string_view(want, 1));
        }
    }
    // Where nothing was read the file ends before the offset: at its length.
    const std::int64_t end =
        n > 0 ? r.sig_off + static_cast<std::int64_t>(n) : tgt_len();
    return "the file ends at offset " + hex_num(end) +
           ", before the signature does";
}

std::string comment_of(std::string_view raw)
{
    const std::string t = line_shown(raw);
    const auto semi = t.find(';');
    if (semi == std::string::npos)
        return {};
    const auto from = t.find_first_not_of(" \t", semi + 1);
    return from == std::string::npos ? std::string() : t.substr(from);
}

// A program that korvo's launch cannot start: where it was looked for, or
// that it was found and is never started.
void show_not_found(const std::string &prog)
{
    if (prog_refused(prog)) {
        std::printf("    but korvo never starts it: %s is a batch file or a "
                    "file's stream (the command interpreter would read the "
                    "arguments again), so korvo would end with status 255\n",
                    shown(prog).c_str());
        return;
    }
    std::string where;
    if (has_dir(prog)) {
        where = "";
    } else {
        const char *path = std::getenv("PATH");
        where = std::string(" along PATH (") +
                (path != nullptr ? path : "not set") + ")";
    }
    std::printf("    but korvo cannot start it: %s is not found%s as a "
                "program it may run, so korvo would end with status 255\n",
                shown(prog).c_str(), where.c_str());
}

// The korvo-open that `prog` starts, when it is the one installed with
// korvo-rules: beside it, or the one korvo finds for the bare name. Any
// other program of that name is never started: which runs no rule's
// command.
std::string own_opener(const std::string &prog)
{
    std::string at = prog_at(prog);
    if (at.empty())
        return {};
    const file_stamp s = stamp_at(at);
    for (const std::string &mine :
         {prog_at(self_dir() + "korvo-open"), prog_at("korvo-open")}) {
        if (!mine.empty() && same_file(stamp_at(mine), s))
            return at;
    }
    return {};
}

// What application the korvo-open of the rule `prog` would start for
// `type`, asked of the installed korvo-open alone.
void show_opens(const std::string &prog, const std::string &type,
                const std::string &file)
{
    const std::string own = own_opener(prog);
    if (own.empty()) {
        std::printf("    opens with: not asked: %s is not the korvo-open "
                    "installed with korvo-rules\n",
                    shown(prog).c_str());
        return;
    }
    std::printf("    opens %s\n", open_query(own, type, file).c_str());
}

// The words that korvo runs for the command at `pos` and the file `name`.
void show_run(const which_ctx &c, std::int32_t pos, const std::string &name,
              const std::string &how)
{
    const std::string act = read_act(c.dat, pos);
    const std::optional<std::string_view> arg2 =
        c.o.arg ? std::optional<std::string_view>(*c.o.arg) : std::nullopt;
    const auto words = act_argv(act, name, arg2);
    if (words.empty()) {
        std::printf("    %s nothing: the command has no program name, so "
                    "korvo ends with status 255\n",
                    how.c_str());
        return;
    }
    // Where the program gets a command line, that line is what it reads;
    // else the words, as a shell would need them typed.
    const std::string line = argv_line(words);
    std::printf("    %s: %s\n", how.c_str(),
                (line.empty() ? sh_join(words) : line).c_str());
    const auto known = c.progs->try_emplace(words[0], false);
    if (known.second)
        known.first->second = prog_found(words[0]);
    if (!known.first->second) {
        show_not_found(words[0]);
        return;
    }
    if (!argv_fits(words)) {
        std::printf("    but the system refuses to launch it: a word or "
                    "the whole is longer than it takes, so korvo ends with "
                    "status 255\n");
    }
    const arg_turn t = argv_turn(words);
    if (t.ch != 0)
        std::printf("    but %s\n", turn_text(t).c_str());
    const open_ask a = open_asked(words);
    if (a.type_ok && words.size() > 2)
        show_opens(words[0], a.type, words[2]);
    if (!c.o.arg && needs_arg2(act)) {
        std::printf("    korvo warns \"Need a second argument\" and passes "
                    "%%d as it stands\n");
    }
}

std::string rule_ref(const which_ctx &c, const rule_line &r)
{
    return "fileid.dat:" + std::to_string(r.line) + ": " +
           line_shown(line_at(c.dat, r.start));
}

void show_stale(const which_ctx &c, const std::string &name)
{
    if (!scan_idx(c.old)) {
        std::printf("    the index is stale: by it korvo finds no rule\n");
        return;
    }
    const std::size_t at = rec_index(c.old_bytes, *p_s);
    show_run(c, p_s->act_pos, name,
             "the index is stale: by it korvo picks its record " +
                 std::to_string(at + 1) + " and runs");
}

// One file's block. True when a rule meets the file.
bool which_one(which_ctx &c, const std::string &name)
{
    std::printf("%s\n", sh_name(name).c_str());
    tgt_p = open_rd(name);
    if (tgt_p == nullptr) {
        std::printf("    cannot be read: korvo says \"Error Cannot find "
                    "%s\"\n",
                    ctl_escaped(name).c_str());
        c.unread = true;
        return false;
    }
    const bool found = scan_idx(c.img);
    // The rule of the record that korvo's scan left in *p_s: the index
    // holds one record for each rule, in order.
    const std::size_t at =
        found ? rec_index(c.rs.img, *p_s) : c.rs.rules.size();
    for (std::size_t i = 0; c.o.verbose && i < at; ++i) {
        std::printf("    tried fileid.dat:%d: %s\n", c.rs.rules[i].line,
                    miss_reason(c.rs.rules[i].rec).c_str());
    }
    if (found) {
        const rule_line &r = c.rs.rules[at];
        std::printf("%s\n", rule_ref(c, r).c_str());
        const std::string com = comment_of(line_at(c.dat, r.start));
        if (!com.empty())
            std::printf("    format: %s\n", com.c_str());
        const std::string how =
            r.own_act ? "runs"
            : r.act_line > 0
                ? "runs the command of line " + std::to_string(r.act_line)
                : "runs the text at the start of the file";
        show_run(c, r.rec.act_pos, name, how);
    } else {
        std::printf("    no rule\n");
    }
    if (c.old != nullptr)
        show_stale(c, name);
    if (c.no_idx) {
        std::printf("    but korvo runs nothing: it ends first with "
                    "\"Cannot create fileid.idx !\" and status 255\n");
    }
    std::fclose(tgt_p);
    tgt_p = nullptr;
    return found;
}

} // namespace

int run_which(const data_paths &p, const which_opts &o)
{
    file_ptr dat;
    const rule_set rs = open_rules(p.dat, dat);
    if (rs.fault != rule_fault::none) {
        die("fileid.dat:%d: error: %s\n", rs.fault_line, fault_msg(rs).c_str());
    }
    // An image cut short would give wrong answers: none is given.
    errno = 0;
    const file_ptr img(open_mem(rs.img));
    if (!img) {
        const int err = errno;
        die("korvo-rules: cannot write the index image to a temporary file "
            "in %s%s%s\n",
            scratch_dir().c_str(), err != 0 ? ": " : "",
            err != 0 ? std::strerror(err) : "");
    }
    std::printf("%s: %s\n", p.dat.c_str(),
                counted(rs.rules.size(), "rule", "rules").c_str());
    std::unordered_map<std::string, bool> progs;
    which_ctx c{
        .o = o, .rs = rs, .dat = dat.get(), .img = img.get(), .progs = &progs};
    const file_ptr old(open_rd(p.idx));
    const idx_trust t =
        old ? judge_idx(old.get(), dat.get()) : idx_trust::by_stamp;
    // Not trusted, korvo builds it anew from these rules and picks by them.
    c.no_idx = old && !trusted(t) && !can_put(p.idx);
    std::fputs(trust_line(t, !c.no_idx).c_str(), stdout);
    if (old && trusted(t)) {
        c.old_bytes = all_bytes(old.get());
        if (idx_records(c.old_bytes) != idx_records(rs.img)) {
            c.old = old.get();
            std::printf("fileid.idx: warning: the index is stale: korvo "
                        "picks rules by it; korvo-rules build makes it "
                        "anew\n");
        }
    } else if (!old && !can_put(p.idx)) {
        c.no_idx = true;
        std::printf("fileid.idx: error: the index cannot be read, and korvo "
                    "cannot build it in its place: korvo ends with \"Cannot "
                    "create fileid.idx !\" and status 255\n");
    }
    p_s = new idx_rec{};
    bool any = false;
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        if (i > 0)
            std::printf("\n");
        any = which_one(c, o.files[i]) || any;
    }
    delete p_s;
    p_s = nullptr;
    if (c.no_idx || c.unread)
        return st_fault;
    return any ? st_ok : st_no_rule;
}
