// Building the index from the rule file.
#include "ruledb/build.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "plat/die.h"
#include "plat/file.h"
#include "plat/replace.h"
#include "ruledb/conv.h"
#include "ruledb/idx.h"
#include "ruledb/rule.h"
#include "ruledb/trust.h"

// Reads the rule lines of `rules` and hands each record to `put`, up to the
// end of the rule list or the first faulty rule line.
static rules_res read_recs(std::FILE *rules,
                           const std::function<void(const idx_rec &)> &put)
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
        put(ln.rec);
    }
    if (ln.fault == rule_fault::read_err)
        res.fault = rule_fault::read_err;
    res.rule_no = rd.rule_no;
    return res;
}

rules_res write_rules(std::FILE *rules, std::FILE *out)
{
    return read_recs(rules, [out](const idx_rec &r) {
        const auto rec = rec_put(r);
        // A failed write shows in the stream's error flag, checked before
        // the index is put in place.
        std::fwrite(rec.data(), 1, rec.size(), out);
    });
}

rules_res write_idx(std::FILE *rules, std::FILE *out)
{
    std::rewind(out);
    // Laid out by img_add, and written a piece at a time: a large rule file
    // needs no image of its whole index in memory.
    constexpr std::size_t piece = 65536;
    std::string buf(idx_head);
    std::size_t n = 0;
    // A failed write shows in the stream's error flag, checked before the
    // index is put in place.
    const auto put = [&buf, out] {
        std::fwrite(buf.data(), 1, buf.size(), out);
        buf.clear();
    };
    const rules_res res = read_recs(rules, [&](const idx_rec &r) {
        img_add(buf, n++, r);
        if (buf.size() >= piece)
            put();
    });
    put();
    return res;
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
    read_as was{dat, read};
    const replace_res r = replace_with(idx, was, [&](std::FILE *out) {
        const rules_res res = write_idx(rules, out);
        // The new index goes with the run.
        if (res.fault != rule_fault::none)
            die("%s\n", fault_text(res).c_str());
        write_stamp(out, st);
        // Rules whose bytes changed while they were read keep the index
        // out as a changed file does: a stamp that no file has.
        if (bytes_hash(rules) != st.bytes_h)
            was.stamp = file_stamp{};
        return true;
    });
    // Kept out, it still serves this run: it was built from the stream that
    // the action is read from.
    if (r.f == nullptr)
        die("Cannot create fileid.idx !\n");
    return r.f;
}

std::FILE *create_idx(const std::string &dat, const std::string &idx)
{
    const file_ptr rules(open_rd(dat));
    if (!rules)
        die("Cannot find fileid.dat !\n");
    return create_idx(rules.get(), dat, idx);
}
