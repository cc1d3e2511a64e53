// Building the index from the rule file.
#include "ruledb/build.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "plat/die.h"
#include "plat/file.h"
#include "plat/idx_tmp.h"
#include "plat/signals.h"
#include "ruledb/conv.h"
#include "ruledb/idx.h"
#include "ruledb/rule.h"
#include "ruledb/trust.h"

rules_res write_rules(std::FILE *rules, std::FILE *out)
{
    rule_rd rd{.f = rules};
    rule_ln ln;
    rules_res res;
    // Comment lines are skipped, but their bytes still count in the
    // positions of the lines after them.
    while (rule_next(rd, ln) && ln.kind != line_kind::end) {
        if (ln.kind != line_kind::rule)
            continue;
        res.fault = ln.fault;
        if (res.fault != rule_fault::none)
            break;
        const auto rec = rec_put(ln.rec);
        // A failed write shows in the stream's error flag, checked before
        // the index is put in place.
        std::fwrite(rec.data(), 1, rec.size(), out);
    }
    if (ln.fault == rule_fault::read_err)
        res.fault = rule_fault::read_err;
    res.rule_no = rd.rule_no;
    return res;
}

rules_res write_idx(std::FILE *rules, std::FILE *out)
{
    std::rewind(out);
    std::fwrite(idx_head.data(), 1, idx_head.size(), out);
    // The three bytes before the first record are left unwritten: they
    // come into being, as zeros, with the first record.
    std::fseek(out, rec_start, SEEK_SET);
    return write_rules(rules, out);
}

std::string fault_text(const rules_res &res)
{
    const std::string n = std::to_string(res.rule_no);
    switch (res.fault) {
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

// Writes the stamp of the rule file after the last record of `out`.
static void write_stamp(std::FILE *out, const idx_stamp &st)
{
    const stamp_bytes b = stamp_put(st);
    // After the last record, or at the records' start when there is none:
    // the bytes before it are then zeros.
    std::fseek(out, 0, SEEK_END);
    const long end = std::max(std::ftell(out), rec_start);
    std::fseek(out, end, SEEK_SET);
    std::fwrite(b.data(), 1, b.size(), out);
}

std::FILE *create_idx(std::FILE *rules, const std::string &dat,
                      const std::string &idx)
{
    // What the rule file is as it is read: the index goes in place only
    // for that file. Its bytes are hashed before they are parsed, and again
    // after: a save that a coarse clock does not show, of the same size,
    // still changes them.
    const file_stamp read = stamp_of(rules);
    const idx_stamp st{.stat_h = stat_hash(read), .bytes_h = bytes_hash(rules)};
    std::rewind(rules);
    // From the temporary file's creation to its rename nothing may end the
    // run but our own failures, and the temporary file goes with those.
    hold_signals();
    std::FILE *out = open_idx_tmp(idx);
    if (out == nullptr)
        die("Cannot create fileid.idx !\n");
    const rules_res res = write_idx(rules, out);
    // The temporary index goes with the run.
    if (res.fault != rule_fault::none)
        die("%s\n", fault_text(res).c_str());
    write_stamp(out, st);
    // A stamp that no file has keeps the index out as a changed file does.
    const bool same = bytes_hash(rules) == st.bytes_h;
    // Kept out, it still serves this run: it was built from the stream that
    // the action is read from.
    if (put_idx_tmp(dat, same ? read : file_stamp{}) == idx_put::failed)
        die("Cannot create fileid.idx !\n");
    release_signals();
    std::rewind(out);
    return out;
}

std::FILE *create_idx(const std::string &dat, const std::string &idx)
{
    const file_ptr rules(open_rd(dat));
    if (!rules)
        die("Cannot find fileid.dat !\n");
    return create_idx(rules.get(), dat, idx);
}
