// The type that korvo-open opens a file as.
#include "opener/narrow.h"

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
    for (const std::string_view p : prog_types)
        if (mime_is_a(type, std::string(p)))
            return p;
    return {};
}

// Text as the database's own fallback to text/plain takes it: no control
// character but white space and backspace.
static bool is_text(std::span<const std::uint8_t> head)
{
    for (const std::uint8_t c : head) {
        const bool ws = c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
                        c == '\r' || c == '\b';
        if ((c < 0x20 || c == 0x7f) && !ws)
            return false;
    }
    return true;
}

std::string narrow_type(const std::string &type,
                        std::span<const std::uint8_t> head)
{
    const std::string found = mime_guess(head);
    if (found.empty() || found == type || !mime_is_a(found, type))
        return type;
    if (mime_is_a(found, "text/plain") && !is_text(head))
        return type;
    return found;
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
