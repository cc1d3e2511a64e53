// Building the index from the rule file.
#include "ruledb/build.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "plat/die.h"
#include "plat/file.h"
#include "plat/signals.h"
#include "plat/txt.h"
#include "ruledb/conv.h"
#include "ruledb/idx.h"

// The fields of a rule line: the text between "@" separators; leading "@"
// and runs of "@" make no empty fields.
static std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> f;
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
    return f;
}

// Where the character at `text_off` of a line's text stands in the line as
// stored: the CRs left out of the text still take up bytes in the file.
static std::size_t raw_off(std::string_view raw, std::size_t text_off)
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

// One rule line into its record. A rule without an action of its own (none,
// or one that starts with a space) takes the most recent rule's action.
static rule_fault read_rule(std::string_view text, std::string_view raw,
                            std::int64_t line_start, std::int32_t &last_act,
                            idx_rec &r)
{
    const auto f = fields(text);
    if (f.empty())
        return rule_fault::first_arg;
    r.sig_off = convert2l(f[0]);
    if (f.size() < 2)
        return rule_fault::second_arg;
    const auto sig = convert2c(f[1]);
    if (sig.size() > sig_len)
        return rule_fault::sig_long;
    std::copy(sig.begin(), sig.end(), r.sig.begin());
    r.act_pos = last_act;
    if (f.size() > 2 && f[2].front() != ' ') {
        const auto off = static_cast<std::size_t>(f[2].data() - text.data());
        r.act_pos = static_cast<std::int32_t>(
            line_start + static_cast<std::int64_t>(raw_off(raw, off)));
        last_act = r.act_pos;
    }
    return rule_fault::none;
}

rules_res write_rules(std::FILE *rules, std::FILE *out)
{
    std::string raw;
    std::int64_t line_start = 0;
    std::int32_t last_act = 0;
    rules_res res;
    for (bool more = true; more;) {
        more = txt_getl(rules, raw);
        const auto next_start =
            line_start + static_cast<std::int64_t>(raw.size());
        std::string text = txt_text(raw);
        // A comment line is skipped, but its bytes still count in the
        // positions of the lines after it.
        if (!text.empty() && text.front() == ';') {
            line_start = next_start;
            continue;
        }
        // The text ends at a comment, at the line end and at a NUL byte.
        trimr(trimr(trimr(text, ';'), '\n'), '\0');
        // A line without "@" (a blank line, the end of the file) ends the
        // rule list.
        if (text.find('@') == std::string::npos)
            break;
        idx_rec r;
        res.fault = read_rule(text, raw, line_start, last_act, r);
        if (res.fault != rule_fault::none)
            break;
        const auto rec = rec_put(r);
        // A failed write shows in the stream's error flag, checked before
        // the index is put in place.
        std::fwrite(rec.data(), 1, rec.size(), out);
        line_start = next_start;
        ++res.rule_no;
    }
    return res;
}

// Ends the run for a faulty rule line, leaving no index behind.
[[noreturn]] static void rule_fail(const rules_res &res, const std::string &tmp)
{
    std::remove(tmp.c_str());
    switch (res.fault) {
    case rule_fault::first_arg:
        die("Error in first argument line %d of fileid.dat !\n", res.rule_no);
    case rule_fault::second_arg:
        die("Error in second argument line %d of fileid.dat !\n", res.rule_no);
    case rule_fault::sig_long:
    case rule_fault::none:
        break;
    }
    die("Signature too long line %d of fileid.dat !\n", res.rule_no);
}

std::FILE *create_idx(const std::string &dat, const std::string &idx)
{
    const file_ptr rules(open_rd(dat));
    if (!rules)
        die("Cannot find fileid.dat !\n");
    std::string tmp;
    // From the temporary file's creation to its rename nothing may end the
    // run but our own failures, which remove it first.
    sig_hold();
    std::FILE *out = open_tmp(idx, tmp);
    if (out == nullptr)
        die("Cannot create fileid.idx !\n");
    std::fwrite(idx_head.data(), 1, idx_head.size(), out);
    // The three bytes before the first record are left unwritten: they
    // come into being, as zeros, with the first record.
    std::fseek(out, rec_start, SEEK_SET);
    const rules_res res = write_rules(rules.get(), out);
    if (res.fault != rule_fault::none)
        rule_fail(res, tmp);
    if (!commit_tmp(out, tmp, idx)) {
        std::fclose(out);
        std::remove(tmp.c_str());
        die("Cannot create fileid.idx !\n");
    }
    sig_release();
    std::rewind(out);
    return out;
}
