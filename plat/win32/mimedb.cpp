// The MIME types that Windows knows: its own sniffer of a file's first
// bytes (urlmon's FindMimeFromData) and the types that the registry's MIME
// database names. Windows keeps no kinds of types, so a type is a kind only
// of itself, of application/octet-stream and, for text/*, of text/plain:
// only the last rule's type, application/octet-stream, is narrowed here.
#include "plat/mimedb.h"

#include <vector>

#include <objbase.h>
#include <urlmon.h>
#include <windows.h>

#include "plat/win32/wide.h"

std::string mime_guess(std::span<const std::uint8_t> head)
{
    if (head.empty())
        return "";
    // The sniffer reads no more than its first 256 bytes; image types by
    // their registered names (image/png, not image/x-png).
    wchar_t *out = nullptr;
    std::vector<std::uint8_t> copy(head.begin(), head.end());
    const HRESULT r = FindMimeFromData(nullptr, nullptr, copy.data(),
                                       static_cast<DWORD>(copy.size()), nullptr,
                                       FMFD_RETURNUPDATEDIMGMIMES, &out, 0);
    if (FAILED(r) || out == nullptr)
        return "";
    std::string t = utf8_of(out);
    CoTaskMemFree(out);
    // Its answer for bytes that it finds no type in.
    return t == "application/octet-stream" ? "" : t;
}

bool mime_is_a(const std::string &sub, const std::string &kind)
{
    if (sub == kind || kind == "application/octet-stream")
        return true;
    return kind == "text/plain" && sub.starts_with("text/");
}

std::string mime_desc(const std::string &type)
{
    const std::wstring key = L"MIME\\Database\\Content Type\\" + utf16_of(type);
    std::wstring ext(256, L'\0');
    DWORD size = static_cast<DWORD>(ext.size() * sizeof(wchar_t));
    if (type.find('\\') != std::string::npos ||
        RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Extension",
                     RRF_RT_REG_SZ, nullptr, ext.data(),
                     &size) != ERROR_SUCCESS)
        return "a type that the registry does not name";
    ext.resize(wcsnlen(ext.c_str(), ext.size()));
    return "the type of " + utf8_of(ext) + " files";
}
