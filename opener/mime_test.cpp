// What korvo-open takes for a MIME type.
#include "opener/mime.h"

#include <gtest/gtest.h>

TEST(MimeOk, FormOfTypeSlashSubtype)
{
    struct row {
        const char *name;
        std::string_view type;
        bool want;
    };

    constexpr row rows[] = {
        {"plain", "image/png", true},
        {"vendor", "application/vnd.oasis.opendocument.text", true},
        {"plus_suffix", "image/svg+xml", true},
        {"x_prefix", "audio/x-wav", true},
        {"digits", "video/3gpp", true},
        {"no_slash", "png", false},
        {"empty", "", false},
        {"empty_type", "/png", false},
        {"empty_subtype", "image/", false},
        {"two_slashes", "image/png/x", false},
        {"space", "image/ png", false},
        {"option", "-image/png", false},
        {"sub_starts_dash", "image/-png", false},
        {"parameter", "text/plain;charset=utf-8", false},
        {"non_ascii", "image/p\xc3\xa9g", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(mime_ok(r.type), r.want);
    }
}
