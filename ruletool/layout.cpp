// The checks of the rule file as a whole: the bytes before its first
// line, where it ends, its line ends, the rules after the end of the list.
#include "ruletool/layout.h"

static const char *end_reason(const std::string &raw)
{
    const std::string t = line_shown(raw);
    const auto first = t.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "a blank line";
    if (t[first] == ';')
        return "an indented comment";
    return "a line without \"@\"";
}

// Bytes that are not text before the first line's text: a byte-order mark
// or a file that is no text at all.
static void lead_finding(const rule_set &rs, std::vector<finding> &fs)
{
    std::size_t lead = 0;
    for (const char c : rs.first_raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (u >= 0x20 || c == '\t' || c == '\r' || c == '\n'))
            break;
        ++lead;
    }
    if (lead == 0)
        return;
    {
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
                                     : "they are part of the first field"),
                      .id = "lead-bytes"});
    }
}

std::vector<finding> layout_findings(const rule_set &rs)
{
    std::vector<finding> fs;
    lead_finding(rs, fs);
    if (rs.ctrl_z_line > 0) {
        fs.push_back({.line = rs.ctrl_z_line,
                      .lv = level::warning,
                      .text = "a 0x1A byte ends the rule file here: korvo "
                              "never reads the rules after it",
                      .id = "ctrl-z"});
    }
    for (const int line : rs.stray_cr) {
        fs.push_back({.line = line,
                      .lv = level::warning,
                      .text = "a CR that ends no line: korvo leaves it out, "
                              "so the text on either side of it joins",
                      .id = "stray-cr"});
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
                      : ""),
             .id = "after-end"});
    }
    return fs;
}
