// korvo-rules import: the desktop's MIME database made into rules.
#include "ruletool/import.h"

#include <filesystem>
#include <map>
#include <string_view>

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

// The whole file at `path`; false when it cannot be read.
bool read_all(const std::string &path, std::string &out)
{
    const file_ptr f(open_rd(path));
    if (!f)
        return false;
    out = all_bytes(f.get());
    return std::ferror(f.get()) == 0;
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
            std::error_code ec;
            for (const auto &e :
                 std::filesystem::directory_iterator(dir + "packages", ec)) {
                if (e.path().extension() == ".xml" &&
                    read_all(e.path().string(), xml))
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
// says where it comes from.
std::string block(const std::vector<imp_rule> &rs, const std::string &from,
                  std::size_t n_types, const std::string &eol)
{
    const auto cs = comments(dir_of(from), rs);
    std::string lines;
    for (const imp_rule &r : rs)
        lines += rule_text(r, cs.at(r.type)) + eol;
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

// Puts `text` into the rule file at `p` at byte `at`, as one step, then
// builds the index.
void merge_into(const data_paths &p, const file_stamp &read,
                const std::string &bytes, std::size_t at,
                const std::string &text)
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
    const replace_res r = replace_with(dat, {dat, read}, [&](std::FILE *out) {
        if (!same_mode(dat, out))
            return false;
        std::fwrite(bytes.data(), 1, at, out);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fwrite(bytes.data() + at, 1, bytes.size() - at, out);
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

} // namespace

// Where the line `line` (counted from 1) of `bytes` starts; the end of the
// bytes for line 0, the end of the file.
static std::size_t line_pos(const std::string &bytes, int line)
{
    if (line == 0)
        return bytes.size();
    std::size_t at = 0;
    for (int n = 1; n < line && at < bytes.size(); ++n)
        at = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
    return at;
}

known_rules rules_known(const rule_set &rs, const std::string &bytes,
                        std::size_t &at)
{
    known_rules k;
    // With no rule, the block goes after the comment lines at the top.
    at = line_pos(bytes, rs.end_line);
    for (const rule_line &r : rs.rules) {
        const auto start = static_cast<std::size_t>(r.start);
        if (sig_size(r.rec.sig) == 0) {
            at = start;
            return k;
        }
        k.recs.push_back(r.rec);
        // The line as stored runs to its LF, or to the end of the file.
        const std::size_t lf = bytes.find('\n', start);
        at = lf == std::string::npos ? bytes.size() : lf + 1;
        const std::string text =
            line_text(std::string_view{bytes}.substr(start, at - start));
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

int run_import(const data_paths &p, const import_opts &o)
{
    file_ptr dat;
    const rule_set rs = open_rules(p.dat, dat);
    if (rs.fault != rule_fault::none)
        die("%s\n", fault_msg(rs).c_str());
    // The whole file, to write it again with the block in it.
    const std::string bytes = all_bytes(dat.get());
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
    const std::vector<imp_rule> rules = make_rules(db, k, read_parents(subs));
    const std::string eol =
        rs.first_raw.ends_with("\r\n") ? std::string("\r\n") : "\n";
    if (!o.merge) {
        if (!rules.empty())
            std::fputs(block(rules, from, type_count(db), eol).c_str(), stdout);
        return st_ok;
    }
    if (rules.empty()) {
        std::printf("fileid.dat: nothing new to import from %s\n",
                    from.c_str());
        return st_ok;
    }
    std::string text = block(rules, from, type_count(db), eol);
    // A last line without its line end would run into the block.
    if (pos > 0 && bytes[pos - 1] != '\n')
        text.insert(0, eol);
    dat.reset();
    merge_into(p, rs.stamp, bytes, pos, text);
    std::printf("fileid.dat: %s imported from %s\n",
                counted(rules.size(), "rule", "rules").c_str(), from.c_str());
    return run_build(p);
}
