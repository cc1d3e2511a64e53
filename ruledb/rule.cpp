// One line of the rule file as the builder reads it.
#include "ruledb/rule.h"

#include <algorithm>
#include <limits>

#include "plat/txt.h"
#include "ruledb/conv.h"

line_kind line_class(std::string_view raw, std::string &text)
{
    text = txt_text(raw);
    if (!text.empty() && text.front() == ';')
        return line_kind::comment;
    // The text ends at a comment, at the line end and at a NUL byte.
    trimr(trimr(trimr(text, ';'), '\n'), '\0');
    if (text.find('@') == std::string::npos)
        return line_kind::end;
    return line_kind::rule;
}

std::vector<std::string_view> fields(std::string_view text)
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

std::size_t raw_off(std::string_view raw, std::size_t text_off)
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

rule_fault read_rule(std::string_view text, std::string_view raw,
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
        const std::int64_t pos =
            line_start + static_cast<std::int64_t>(raw_off(raw, off));
        // The record holds a signed 32-bit position: a rule file of 2 GiB
        // or more would wrap it into another rule's action.
        if (pos > std::numeric_limits<std::int32_t>::max())
            return rule_fault::pos_big;
        r.act_pos = static_cast<std::int32_t>(pos);
        last_act = r.act_pos;
    }
    return rule_fault::none;
}
