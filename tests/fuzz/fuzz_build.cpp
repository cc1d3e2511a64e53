// Fuzz target: any bytes as a rule file. Every record written is whole, its
// signature has no byte after a zero byte, and its action position lies in
// the rule file at a character that can start an action.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "ruledb/build.h"
#include "ruledb/idx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size)
{
    std::string dat(reinterpret_cast<const char *>(data), size);
    std::FILE *rules = fmemopen(dat.data(), dat.size(), "rb");
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *out = open_memstream(&buf, &len);
    if (rules == nullptr || out == nullptr)
        std::abort();
    const rules_res res = write_rules(rules, out);
    std::fclose(rules);
    std::fclose(out);
    if (len % rec_len != 0 ||
        len / rec_len != static_cast<std::size_t>(res.rule_no))
        std::abort();
    for (std::size_t at = 0; at < len; at += rec_len) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(buf + at);
        const idx_rec r =
            rec_get(std::span<const std::uint8_t, rec_len>(p, rec_len));
        for (std::size_t i = sig_size(r.sig); i < sig_len; ++i)
            if (r.sig[i] != 0)
                std::abort();
        if (r.act_pos < 0 || static_cast<std::size_t>(r.act_pos) > size)
            std::abort();
        const char c = r.act_pos < static_cast<std::int32_t>(size)
                           ? dat[static_cast<std::size_t>(r.act_pos)]
                           : '\0';
        if (r.act_pos != 0 &&
            (c == ' ' || c == '\r' || c == '\n' || c == '@' || c == ';'))
            std::abort();
    }
    std::free(buf);
    return 0;
}
