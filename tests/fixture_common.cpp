// The parts of the black-box fixture that are the same on every system.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "tests/fixture.h"

// Runs a program to its end for the tests and reads or builds the files around it. The argument
// dump is split into strings, with or without its first entry. Index bytes are put together from a
// header, fixed-size records and a stamp, which hashes the rule file's status fields and its
// content separately.
run_res run_prog(const inst &in, const std::string &exe,
                 const std::string &argv0, const std::vector<std::string> &args,
                 const std::vector<std::string> &env)
{
    return wait_prog(in, start_prog(in, exe, argv0, args, env, ""), "");
}

bool keep_asked()
{
    const char *keep = std::getenv("KORVO_TEST_KEEP");
    return keep != nullptr && *keep != '\0';
}

std::vector<std::string> dumped_all(const inst &in)
{
    // Every system takes "/" between the names of a path.
    const std::string all = get_file(in.work + "/args.out");
    if (all == "<none>")
        return {"<none>"};
    std::vector<std::string> v;
    for (std::size_t at = 0; at < all.size();) {
        // A last piece with no zero byte ends at the end of the text; empty arguments are kept, so
        // "a\0\0b\0" gives "a", "" and "b".
        const auto z = std::min(all.find('\0', at), all.size());
        v.push_back(all.substr(at, z - at));
        at = z + 1;
    }
    return v;
}

std::vector<std::string> dumped_args(const inst &in)
{
    std::vector<std::string> v = dumped_all(in);
    if (!v.empty() && v != std::vector<std::string>{"<none>"})
        v.erase(v.begin());
    return v;
}

static void put_le32(std::string &s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

std::string idx_rec_bytes(std::uint32_t off, const std::string &sig,
                          std::uint32_t act)
{
    std::string s;
    put_le32(s, off);
    s += sig;
    // Pads or cuts the signature to 20 bytes, so the action position starts at byte 24 and the
    // record is 28 bytes long.
    s.resize(24, '\0');
    put_le32(s, act);
    return s;
}

std::string idx_header()
{
    return std::string("KORVO v0.1 IDX File Format\n") + std::string(3, '\0');
}

static std::uint64_t fnv1a(std::uint64_t h, const std::string &b)
{
    // Without the cast, a byte such as 0x89 would be sign-extended where char is signed, and
    // change the hash's upper bits.
    for (const char c : b)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h;
}

static std::string le64(std::uint64_t v)
{
    std::string s;
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

std::string stamp_for(const std::array<std::uint64_t, 7> &f,
                      const std::string &bytes)
{
    std::string fields;
    for (const std::uint64_t v : f)
        fields += le64(v);
    constexpr std::uint64_t basis = 0xcbf29ce484222325ULL;
    return "KVs1" + le64(fnv1a(basis, fields)) + le64(fnv1a(basis, bytes));
}

std::string with_stamp(const std::string &idx, const std::string &dat)
{
    std::array<std::uint64_t, 7> f{};
    if (!file_status(dat, f))
        return "<no rule file>";
    std::string s = idx;
    // A shorter index is filled with zero bytes, so the stamp never starts before byte 30, the
    // header's length.
    if (s.size() < 30)
        s.resize(30, '\0');
    return s + stamp_for(f, get_file(dat));
}
