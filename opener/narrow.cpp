// The type that korvo-open opens a file as.
#include "opener/narrow.h"

#include <algorithm>
#include <array>

#include "plat/file.h"
#include "plat/mimedb.h"

// The types whose files are programs, or launch one: the default
// application of each runs the file (Wine for a Windows program, a shell
// for a script, Java for a jar, the desktop for an entry's Exec line), so a
// file that a rule names as something else must never reach it by its
// bytes. The database's kinds of them (a C shell script, an AppImage in
// ISO 9660, a Python script) count too.
constexpr std::array<std::string_view, 13> prog_types = {
    "application/x-executable",        "application/x-sharedlib",
    "application/x-pie-executable",    "application/x-shellscript",
    "application/x-ms-dos-executable", "application/x-msi",
    "application/x-msdownload",        "application/java-archive",
    "application/x-java-jnlp-file", // Java Web Start: runs what it names
    "application/x-desktop",
    "application/x-ms-shortcut", // a Windows shortcut: runs its target
    "application/vnd.appimage",
    "application/vnd.flatpak.ref", // installs and runs an application
};

std::string_view prog_type(const std::string &type)
{
    for (const std::string_view p : prog_types) {
        if (mime_is_a(type, std::string(p)))
            return p;
    }
    return {};
}

// No control character but white space and backspace, as the database's
// own fallback to text/plain takes text.
static bool no_controls(std::span<const std::uint8_t> head)
{
    return std::ranges::all_of(head, [](std::uint8_t c) {
        const bool ws = c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
                        c == '\r' || c == '\b';
        return (c >= 0x20 && c != 0x7f) || ws;
    });
}

// The length of the UTF-8 sequence at the start of `s`: 0 when it is none,
// its length too when `s` ends inside it (the window cut it).
static std::size_t utf8_len(std::span<const std::uint8_t> s)
{
    const std::uint8_t c = s[0];
    std::size_t n = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < n && i < s.size(); ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    }
    return n;
}

// Text: no control characters, and UTF-8, or a legacy 8-bit text whose
// letters beyond ASCII are a few among the rest (erased flash, all FF
// bytes, is none).
static bool is_text(std::span<const std::uint8_t> head)
{
    if (!no_controls(head))
        return false;
    std::size_t high = 0;
    bool utf8 = true;
    for (std::size_t i = 0; i < head.size();) {
        const std::size_t n = utf8_len(head.subspan(i));
        utf8 = utf8 && n != 0;
        if (head[i] >= 0x80)
            ++high;
        i += n == 0 ? 1 : n;
    }
    return utf8 || high * 4 <= head.size();
}

// The database's find where the bytes bear it out: a kind of text for text,
// and no other type for bytes that are text throughout, which only a weak
// test (a word that text may open with: PACK, BLENDER, glTF) can give:
// they are text, as the database says of text that no test meets. ""
// where it is a kind of text and the bytes are not text (random bytes that
// open with "%" are MATLAB source to the database).
static std::string borne_out(const std::string &found,
                             std::span<const std::uint8_t> head)
{
    const bool text = is_text(head);
    if (mime_is_a(found, "text/plain"))
        return text ? found : "";
    return text ? "text/plain" : found;
}

std::string narrow_type(const std::string &type,
                        std::span<const std::uint8_t> head)
{
    // No bytes (an empty file, one that cannot be read) show no type.
    const std::string guess = head.empty() ? "" : mime_guess(head);
    std::string seen = guess.empty() ? "" : borne_out(guess, head);
    if (seen.empty() || !mime_is_a(seen, type))
        return type;
    return seen;
}

std::vector<std::uint8_t> file_head(const std::string &file)
{
    const file_ptr f(open_rd(file));
    if (!f)
        return {};
    std::vector<std::uint8_t> head(mime_head_len);
    head.resize(read_at(f.get(), 0, head));
    return head;
}
