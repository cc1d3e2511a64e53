// What korvo-open takes for a MIME type.
#include "opener/mime.h"

// The characters of a registered type name, as the media-type registry
// restricts them.
static bool name_ok(std::string_view s)
{
    if (s.empty() || s.size() > 127)
        return false;
    for (const char c : s) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9');
        if (!alnum &&
            std::string_view("!#$&-^_.+").find(c) == std::string_view::npos)
            return false;
    }
    // A name starts with a letter or digit, so none reads as an option.
    return s.front() != '-' && std::string_view("!#$&^_.+").find(s.front()) ==
                                   std::string_view::npos;
}

bool mime_ok(std::string_view type)
{
    const auto slash = type.find('/');
    if (slash == std::string_view::npos)
        return false;
    return name_ok(type.substr(0, slash)) && name_ok(type.substr(slash + 1));
}
