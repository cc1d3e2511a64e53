// Tests of the index's stamp of its rule file: its hash and where it lies.
#include "ruledb/trust.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "plat/file.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

std::uint64_t fnv_of(std::string_view s)
{
    return fnv64(fnv_start,
                 {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()});
}

// The published values of 64-bit FNV-1a.
TEST(Fnv64, KnownValues)
{
    EXPECT_EQ(fnv_of(""), 0xcbf29ce484222325U);
    EXPECT_EQ(fnv_of("a"), 0xaf63dc4c8601ec8cU);
    EXPECT_EQ(fnv_of("foobar"), 0x85944171f73967e8U);
    // In pieces, the same.
    EXPECT_EQ(fnv64(fnv_of("foo"),
                    {reinterpret_cast<const std::uint8_t *>("bar"), 3}),
              0x85944171f73967e8U);
}

file_ptr scratch_with(const std::string &bytes)
{
    file_ptr f(open_scratch());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::fflush(f.get());
    return f;
}

// The stamp is the 20 bytes after the last whole record, tag first; every
// other length, and other bytes there, hold none.
TEST(StampGet, OnlyAfterTheLastWholeRecord)
{
    const std::string head = "KORVO v0.1 IDX File Format\n\0\0\0"s;
    const std::string rec(28, 'r');
    const std::string stamp =
        "KVs1\x01\x02\x03\x04\x05\x06\x07\x08\x11\x12\x13\x14\x15\x16\x17\x18"s;
    for (const std::string &recs : {""s, rec, rec + rec}) {
        SCOPED_TRACE(recs.size());
        const std::string idx = head + recs + stamp;
        const file_ptr f = scratch_with(idx);
        for (std::size_t len = 0; len <= idx.size(); ++len) {
            const auto got = stamp_get(f.get(), static_cast<std::int64_t>(len));
            EXPECT_EQ(got.has_value(), len == idx.size()) << len;
        }
        const auto got =
            stamp_get(f.get(), static_cast<std::int64_t>(idx.size()));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->stat_h, 0x0807060504030201U);
        EXPECT_EQ(got->bytes_h, 0x1817161514131211U);
        const stamp_bytes put = stamp_put(*got);
        EXPECT_EQ(std::string(put.begin(), put.end()), stamp);
    }
    // A partial record of the same length is no stamp.
    const std::string other = head + rec + "KVs2" + std::string(16, '\0');
    const file_ptr f = scratch_with(other);
    EXPECT_FALSE(stamp_get(f.get(), static_cast<std::int64_t>(other.size())));
}

} // namespace
