// The English comment of a type in the MIME database's own XML.
#include "ruletool/mimexml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "plat/utf8.h"
#include "ruledb/conv.h"

namespace {

// A character reference's value: "#NNN" or "#xHH"; 0 when it is none.
std::uint32_t char_ref(std::string_view name)
{
    if (!name.starts_with('#') || name.size() < 2)
        return 0;
    const bool hex = name[1] == 'x';
    std::uint32_t v = 0;
    for (const char ch : name.substr(hex ? 2 : 1)) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool letter =
            (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (!digit && !(hex && letter))
            return 0;
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(hex_val(ch));
        if (v >= 0x110000)
            return 0;
    }
    return v;
}

// The entities that XML itself defines.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> entities{
    {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}}};

// The text of an element: entities decoded, each run of white space (line
// ends and tabs among it) one space, none at either end; a control
// character is a space too, so that the comment stays on its rule line.
std::string plain_text(std::string_view raw)
{
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string ch(1, raw[i]);
        if (raw[i] == '&') {
            const auto semi = raw.find(';', i);
            const std::string_view name = semi == std::string_view::npos
                                              ? ""
                                              : raw.substr(i + 1, semi - i - 1);
            std::string got;
            for (const auto &[e, t] : entities) {
                if (name == e)
                    got = t;
            }
            if (const std::uint32_t c = char_ref(name); got.empty() && c != 0)
                put_utf8(got, c);
            if (!got.empty()) {
                ch = got;
                i = semi;
            }
        }
        if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) <= 0x20) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += ch;
    }
    return out;
}

} // namespace

std::string xml_comment(std::string_view xml, std::string_view type)
{
    const std::string attr = "type=\"" + std::string(type) + "\"";
    std::size_t at = 0;
    for (;;) {
        at = xml.find("<mime-type", at);
        if (at == std::string_view::npos)
            return {};
        const auto end = xml.find('>', at);
        if (end == std::string_view::npos)
            return {};
        const std::string_view tag = xml.substr(at, end - at);
        at = end;
        if (tag.find(attr) != std::string_view::npos)
            break;
    }
    const auto close = std::min(xml.find("</mime-type>", at), xml.size());
    const std::string_view elem = xml.substr(at, close - at);
    constexpr std::string_view open = "<comment>";
    const auto from = elem.find(open);
    if (from == std::string_view::npos)
        return {};
    const auto to = elem.find("</comment>", from);
    if (to == std::string_view::npos)
        return {};
    return plain_text(elem.substr(from + open.size(), to - from - open.size()));
}
