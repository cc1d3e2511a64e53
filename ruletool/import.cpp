// korvo-rules import: the desktop's MIME database made into rules.
#include "ruletool/import.h"

#include <filesystem>
#include <map>
#include <string_view>

#include "launch/act.h"
#include "plat/die.h"
#include "plat/file.h"
#include "plat/replace.h"
#include "plat/share.h"
#include "ruledb/rule.h"
#include "ruletool/magic.h"
#include "ruletool/mimexml.h"
#include "ruletool/opener.h"
#include "ruletool/rebuild.h"
#include "ruletool/ruleset.h"
#include "ruletool/status.h"

namespace {

// The directory of the file `path`, with its "/"; "" for none.
std::string dir_of(const std::string &path)
{
    return path.substr(0, path.rfind('/') + 1);
}

// The first magic file of the desktop's database along its directories.
std::string default_magic()
{
    const std::vector<std::string> dirs = share_dirs();
    if (dirs.empty()) {
        die("korvo-rules: this system has no MIME database of the desktop; "
            "name a magic file with --from FILE\n");
    }
    for (const std::string &d : dirs) {
        const file_ptr f(open_rd(d + "mime/magic"));
        if (f)
            return d + "mime/magic";
    }
    std::string where;
    for (const std::string &d : dirs)
        where += (where.empty() ? "" : ", ") + d + "mime/magic";
    die("korvo-rules: no MIME database: there is no %s\n", where.c_str());
}

// The whole stream `f` into `out`; false when a read failed.
bool read_rest(std::FILE *f, std::string &out)
{
    out = all_bytes(f);
    return std::ferror(f) == 0;
}

// The whole file at `path`; false when it cannot be read.
bool read_all(const std::string &path, std::string &out)
{
    const file_ptr f(open_rd(path));
    return f && read_rest(f.get(), out);
}

// The comments of the types of `db`, from the database beside the magic
// file: each type's own file, else the package files it was made from.
std::map<std::string, std::string> comments(const std::string &dir,
                                            const std::vector<imp_rule> &rs)
{
    std::map<std::string, std::string> out;
    std::string pkgs;
    bool pkgs_read = false;
    for (const imp_rule &r : rs) {
        if (out.contains(r.type))
            continue;
        std::string xml;
        std::string c;
        if (read_all(dir + r.type + ".xml", xml))
            c = xml_comment(xml, r.type);
        if (c.empty() && !pkgs_read) {
            pkgs_read = true;
            // Stepped with an error code: a directory that fails half way
            // ends the walk, it throws nothing.
            std::error_code ec;
            for (std::filesystem::directory_iterator it(dir + "packages", ec);
                 !ec && it != std::filesystem::directory_iterator();
                 it.increment(ec)) {
                if (it->path().extension() == ".xml" &&
                    read_all(it->path().string(), xml))
                    pkgs += xml;
            }
        }
        if (c.empty())
            c = xml_comment(pkgs, r.type);
        out[r.type] = c;
    }
    return out;
}

// A path as it is shown in the rule file: a byte that would end the line
// there is a "?".
std::string path_shown(std::string p)
{
    for (char &c : p) {
        if (c == '\n' || c == '\r' || c == '\x1a' || c == '\0')
            c = '?';
    }
    return p;
}

// The block of rule lines, each ended by `eol`, after a comment line that
// says where it comes from and, where the block is shown, one for each
// signature of `left` that was left out as text may open with it.
std::string block(const std::vector<imp_rule> &rs,
                  const std::vector<imp_rule> &left, const std::string &from,
                  std::size_t n_types, const std::string &eol)
{
    const auto cs = comments(dir_of(from), rs);
    std::string lines;
    for (const imp_rule &r : left) {
        lines += "; left out, as text may open with it too: " + sig_text(r.s) +
                 " for " + r.type + eol;
    }
    for (const imp_rule &r : rs) {
        const auto c = cs.find(r.type);
        lines += rule_text(r, c == cs.end() ? "" : c->second) + eol;
    }
    return "; korvo-rules import: " + counted(rs.size(), "rule", "rules") +
           " for " + std::to_string(cs.size()) + " of the " +
           counted(n_types, "type", "types") + " with magic in " +
           path_shown(from) + eol + lines;
}

// The number of types that have a section in `db`.
std::size_t type_count(const magic_res &db)
{
    std::map<std::string, int> seen;
    for (const magic_sect &s : db.sects)
        seen[s.type] = 1;
    return seen.size();
}

// The rule file read once: its stamp taken first, so that a change made
// while it is read shows at the rename, and its rules parsed from the very
// bytes that the merge writes again.
rule_set read_once(const std::string &path, std::string &bytes)
{
    const file_ptr f(open_rd(path));
    if (!f)
        die("Cannot find fileid.dat !\n");
    const file_stamp st = stamp_of(f.get());
    if (!read_rest(f.get(), bytes))
        die("korvo-rules: cannot read fileid.dat\n");
    const file_ptr mem(open_mem(bytes));
    if (!mem) {
        die("korvo-rules: cannot keep fileid.dat in a temporary file in "
            "%s\n",
            scratch_dir().c_str());
    }
    rule_set rs = load_rules(mem.get());
    rs.stamp = st;
    return rs;
}

// Whether the rule file `merged` holds the rules of `old` (read from
// `bytes`), each with its record's offset and signature and the command it
// ran, with the `n` rules of the block, each with a command of its own,
// after the first `k` of them.
bool merge_held(const rule_set &old, const std::string &bytes,
                const std::string &merged, std::size_t k, std::size_t n)
{
    const file_ptr of(open_mem(bytes));
    const file_ptr nf(open_mem(merged));
    if (!of || !nf)
        return false;
    const rule_set now = load_rules(nf.get());
    if (now.fault != rule_fault::none ||
        now.rules.size() != old.rules.size() + n)
        return false;
    for (std::size_t j = k; j < k + n; ++j) {
        if (!now.rules[j].own_act)
            return false;
    }
    for (std::size_t i = 0; i < old.rules.size(); ++i) {
        const idx_rec &a = old.rules[i].rec;
        const idx_rec &b = now.rules[i < k ? i : i + n].rec;
        if (a.sig_off != b.sig_off || a.sig != b.sig ||
            read_act(of.get(), a.act_pos) != read_act(nf.get(), b.act_pos))
            return false;
    }
    return true;
}

} // namespace

// Where imported rules go so that no rule's command changes: before the
// empty-signature rule `e` when it has a command of its own, else before
// the rule whose command it takes; npos when it takes none of a rule's.
static std::size_t place_before(const rule_set &rs, const rule_line &e)
{
    if (e.own_act)
        return static_cast<std::size_t>(e.start);
    for (const rule_line &r : rs.rules) {
        if (e.act_line > 0 && r.line == e.act_line)
            return static_cast<std::size_t>(r.start);
    }
    return std::string::npos;
}

known_rules rules_known(const rule_set &rs, const std::string &bytes,
                        std::size_t &at)
{
    known_rules k;
    // With no rule, the block goes after the comment lines at the top.
    at = static_cast<std::size_t>(rs.list_end);
    for (const rule_line &r : rs.rules) {
        const auto start = static_cast<std::size_t>(r.start);
        const auto end = static_cast<std::size_t>(r.end);
        if (sig_size(r.rec.sig) == 0) {
            at = place_before(rs, r);
            k.catch_all = r.line;
            return k;
        }
        k.recs.push_back(r.rec);
        at = end;
        // The reader's positions lie inside the bytes it read.
        if (end > bytes.size() || start > end)
            continue;
        const std::string text =
            line_text(std::string_view{bytes}.substr(start, end - start));
        const auto f = fields(text);
        if (f.size() < 3)
            continue;
        // The command runs to the end of the text, "@" and all.
        const std::string_view act = std::string_view{text}.substr(
            static_cast<std::size_t>(f[2].data() - text.data()));
        const open_ask a = act_opens(act);
        if (a.opener)
            k.types.insert(a.type);
    }
    return k;
}

// Ends the run when the rule file at `path` no longer holds the `bytes`
// that were read from it: the stamp tells changes apart only as finely as
// the system's clock, and a read during an in-place save can show a
// broken line that no saved state of the file holds.
static void die_if_changed(const std::string &path, const std::string &bytes)
{
    std::string now;
    if (!read_all(path, now) || now != bytes) {
        die("korvo-rules: fileid.dat changed while it was read: nothing was "
            "written\n");
    }
}

void merge_into(const data_paths &p, const rule_set &rs,
                const std::string &bytes, const std::string &merged)
{
    // A rule file that is a symbolic link is written where the link leads:
    // the rename would put a file in the place of the link.
    std::string dat = p.dat;
    std::error_code ec;
    if (std::filesystem::is_symlink(dat, ec)) {
        const auto real = std::filesystem::canonical(dat, ec);
        if (!ec)
            dat = real.string();
    }
    // The new rule file comes into being as an index does: whole, beside
    // the old one, and only in place of the file that was read.
    const replace_res r =
        replace_with(dat, {dat, rs.stamp}, [&](std::FILE *out) {
            if (!same_mode(dat, out))
                return false;
            if (std::fwrite(merged.data(), 1, merged.size(), out) !=
                merged.size())
                die("korvo-rules: cannot write fileid.dat\n");
            die_if_changed(dat, bytes);
            return true;
        });
    if (r.f != nullptr)
        std::fclose(r.f);
    switch (r.st) {
    case replaced::put:
        break;
    case replaced::kept_out:
        die("korvo-rules: fileid.dat changed while it was read: nothing was "
            "written\n");
    case replaced::not_made:
        die("korvo-rules: cannot write fileid.dat: its directory may not be "
            "written\n");
    case replaced::failed:
        die("korvo-rules: cannot write fileid.dat\n");
    }
}

// The number of rules of `rs` that start before byte `at`.
static std::size_t rules_before(const rule_set &rs, std::size_t at)
{
    std::size_t k = 0;
    while (k < rs.rules.size() &&
           static_cast<std::size_t>(rs.rules[k].start) < at)
        ++k;
    return k;
}

// The rule file's `bytes` with `text` put in at `at`, checked to run every
// rule of `rs` as before; never returns when it would not.
static std::string merged_rules(const rule_set &rs, const std::string &bytes,
                                std::size_t at, std::string text, std::size_t n,
                                const std::string &eol)
{
    // A last line without its line end would run into the block.
    if (at > 0 && bytes[at - 1] != '\n')
        text.insert(0, eol);
    std::string merged = bytes.substr(0, at);
    merged += text;
    merged.append(bytes, at);
    if (!merge_held(rs, bytes, merged, rules_before(rs, at), n)) {
        die("korvo-rules: the merged rule file would not run every rule as "
            "before: nothing was written\n");
    }
    return merged;
}

int run_import(const data_paths &p, const import_opts &o)
{
    // The whole file, to write it again with the block in it.
    std::string bytes;
    const rule_set rs = read_once(p.dat, bytes);
    if (rs.fault != rule_fault::none) {
        die_if_changed(p.dat, bytes);
        die("%s\n", fault_msg(rs).c_str());
    }
    const std::string from = o.from.empty() ? default_magic() : o.from;
    std::string mbytes;
    if (!read_all(from, mbytes))
        die("korvo-rules: cannot read %s\n", from.c_str());
    const magic_res db = read_magic(mbytes);
    if (!db.fault.empty())
        die("korvo-rules: %s: %s\n", from.c_str(), db.fault.c_str());
    std::size_t pos = 0;
    const known_rules k = rules_known(rs, bytes, pos);
    // Without the list of kinds every type stands alone.
    std::string subs;
    static_cast<void>(read_all(dir_of(from) + "subclasses", subs));
    std::vector<imp_rule> left;
    const std::vector<imp_rule> rules =
        make_rules(db, k, read_parents(subs), &left);
    const std::string eol =
        rs.first_raw.ends_with("\r\n") ? std::string("\r\n") : "\n";
    if (!o.merge) {
        if (!rules.empty()) {
            std::fputs(block(rules, left, from, type_count(db), eol).c_str(),
                       stdout);
        }
        return st_ok;
    }
    if (rules.empty()) {
        std::printf("fileid.dat: nothing new to import from %s\n",
                    from.c_str());
        return st_ok;
    }
    if (pos > bytes.size()) {
        die("korvo-rules: fileid.dat:%d: the rule that meets every file runs "
            "the text at the start of the file: imported rules before it "
            "would give it their command instead; nothing was written\n",
            k.catch_all);
    }
    const std::string merged = merged_rules(
        rs, bytes, pos, block(rules, {}, from, type_count(db), eol),
        rules.size(), eol);
    merge_into(p, rs, bytes, merged);
    std::printf("fileid.dat: %s imported from %s\n",
                counted(rules.size(), "rule", "rules").c_str(), from.c_str());
    return run_build(p);
}
