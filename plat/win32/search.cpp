// The search for a command's program: as the launch looks for it.
#include "plat/win32/search.h"

#include <cwctype>
#include <string_view>
#include <vector>

#include <windows.h>

#include "plat/win32/wide.h"

static bool is_sep(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The last part of a path: after its last separator or drive colon.
static std::wstring_view last_part(std::wstring_view p)
{
    const auto at = p.find_last_of(L"\\/:");
    return at == std::wstring_view::npos ? p : p.substr(at + 1);
}

static bool is_file(const std::wstring &p)
{
    const DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A path from the root of a drive, of the current drive or of a share.
static bool is_rooted(std::wstring_view d)
{
    return (!d.empty() && is_sep(d.front())) ||
           (d.size() >= 3 && d[1] == L':' && is_sep(d[2]));
}

// In one place: the name itself, then, when it has no extension, with
// .COM and with .EXE. "" when none of them is a file.
static std::wstring try_place(const std::wstring &p)
{
    if (is_file(p))
        return p;
    if (last_part(p).find(L'.') != std::wstring_view::npos)
        return {};
    for (const wchar_t *ext : {L".COM", L".EXE"}) {
        if (is_file(p + ext))
            return p + ext;
    }
    return {};
}

// The directories of PATH, split at each ";" outside quotes, the quotes
// left out: a directory with a ";" in it stands in quotes.
static std::vector<std::wstring> path_dirs(std::wstring_view path)
{
    std::vector<std::wstring> dirs(1);
    bool quoted = false;
    for (const wchar_t c : path) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            dirs.emplace_back();
        } else {
            dirs.back() += c;
        }
    }
    return dirs;
}

// A name with a directory part is used there. A bare name is looked for
// along PATH only: the current directory, where anyone may have put a
// file of that name, is never searched.
static std::wstring find_prog(const std::wstring &name)
{
    if (name.find_first_of(L"\\/:") != std::wstring::npos)
        return try_place(name);
    const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(n, L'\0');
    if (n == 0 || GetEnvironmentVariableW(L"PATH", path.data(), n) >= n)
        return {};
    path.resize(wcslen(path.c_str()));
    for (std::wstring &p : path_dirs(path)) {
        // A relative entry ("." among them) is the current directory again.
        if (!is_rooted(p))
            continue;
        if (!is_sep(p.back()))
            p += L'\\';
        std::wstring found = try_place(p + name);
        if (!found.empty())
            return found;
    }
    return {};
}

// The system's own form of the path (trailing dots and spaces gone), which
// is what it decides by when it starts a program.
static std::wstring full_path(const std::wstring &p)
{
    const DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    if (n == 0 || GetFullPathNameW(p.c_str(), n, full.data(), nullptr) >= n)
        return {};
    full.resize(wcslen(full.c_str()));
    return full;
}

// A batch file is run by the command interpreter, which would read the
// arguments again by its own rules: it is never started. Nor is a file's
// named stream, whose name hides what the file is.
static bool is_batch(std::wstring_view p)
{
    const std::size_t drive = p.starts_with(L"\\\\?\\") ? 5 : 1;
    if (p.find(L':', drive + 1) != std::wstring_view::npos)
        return true;
    const auto dot = last_part(p).rfind(L'.');
    if (dot == std::wstring_view::npos)
        return false;
    std::wstring ext(last_part(p).substr(dot));
    for (auto &c : ext)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return ext == L".bat" || ext == L".cmd";
}

std::wstring prog_file(const std::string &name)
{
    if (name.empty())
        return {};
    const std::wstring found = find_prog(utf16_of(name));
    if (found.empty())
        return {};
    return full_path(found);
}

std::wstring prog_path(const std::string &name)
{
    std::wstring app = prog_file(name);
    if (is_batch(app))
        return {};
    return app;
}
