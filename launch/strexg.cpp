// Replacing a pattern in a text.
#include "launch/strexg.h"

// Moves src past each match, so text put into res is never searched.
std::string strexg(std::string_view src, std::string_view pat,
                   std::optional<std::string_view> rep)
{
    // An empty pattern would match at 0 forever, removing nothing.
    if (!rep || pat.empty())
        return std::string(src);
    std::string res;
    for (auto at = src.find(pat); at != std::string_view::npos;
         at = src.find(pat)) {
        res.append(src.substr(0, at));
        res.append(*rep);
        src.remove_prefix(at + pat.size());
    }
    res.append(src);
    return res;
}
