// The desktop's database of MIME types, as GIO reads it (shared-mime-info's
// magic, aliases and kinds).
#include "plat/mimedb.h"

#include <memory>

#include <gio/gio.h>

using gstr_ptr = std::unique_ptr<char, decltype(&g_free)>;

std::string mime_guess(std::span<const std::uint8_t> head)
{
    gboolean unsure = FALSE;
    // With no name, GIO goes by the bytes alone, and says "unsure" exactly
    // when they match no type of its database.
    const gstr_ptr t(
        g_content_type_guess(nullptr, head.data(), head.size(), &unsure),
        &g_free);
    if (!t || unsure != FALSE)
        return "";
    return t.get();
}

bool mime_is_a(const std::string &sub, const std::string &kind)
{
    return g_content_type_is_a(sub.c_str(), kind.c_str()) != FALSE;
}

std::string mime_desc(const std::string &type)
{
    const gstr_ptr d(g_content_type_get_description(type.c_str()), &g_free);
    return d ? d.get() : type;
}
