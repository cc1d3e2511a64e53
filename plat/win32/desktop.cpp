// The application that Windows associates with a type of file: the MIME
// database of the registry names an extension for the type, the extension
// names its class, and the file is opened with that class, whatever its own
// name says.
#include "plat/desktop.h"

#include <string_view>

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include "plat/win32/wide.h"

// A string value of a key under HKEY_CLASSES_ROOT (its default value when
// `name` is null), with variables in it expanded; "" when there is none.
static std::wstring cls_value(const std::wstring &key, const wchar_t *name)
{
    std::wstring v;
    for (;;) {
        DWORD size = static_cast<DWORD>(v.size() * sizeof(wchar_t));
        const LSTATUS r =
            RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ,
                         nullptr, v.empty() ? nullptr : v.data(), &size);
        if (r == ERROR_SUCCESS && !v.empty()) {
            v.resize(wcsnlen(v.c_str(), v.size()));
            return v;
        }
        // The first call asks for the size; a value that grew meanwhile
        // is asked for again.
        if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA)
            return {};
        v.assign(size / sizeof(wchar_t) + 1, L'\0');
    }
}

// The text in a DLL that FriendlyTypeName names ("@shell32.dll,-123"), read
// through the system; "" for a plain text.
static std::wstring dll_text(const std::wstring &cls)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, cls.c_str(), 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return {};
    std::wstring v(256, L'\0');
    LSTATUS r = ERROR_MORE_DATA;
    while (r == ERROR_MORE_DATA && v.size() < 65536) {
        DWORD got = 0;
        r = RegLoadMUIStringW(key, L"FriendlyTypeName", v.data(),
                              static_cast<DWORD>(v.size() * sizeof(wchar_t)),
                              &got, 0, nullptr);
        if (r == ERROR_MORE_DATA)
            v.resize(v.size() * 4);
    }
    RegCloseKey(key);
    if (r != ERROR_SUCCESS)
        return {};
    v.resize(wcsnlen(v.c_str(), v.size()));
    return v;
}

// The verb that opening runs: the one the class's shell key names, or
// "open".
static std::wstring open_verb(const std::wstring &cls)
{
    std::wstring verb = cls_value(cls + L"\\shell", nullptr);
    return verb.empty() ? L"open" : verb;
}

// A class that can open a file has a verb with a command, or a handler
// that stands for the command.
static bool can_open(const std::wstring &cls)
{
    const std::wstring verb = cls + L"\\shell\\" + open_verb(cls);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (verb + L"\\command").c_str(), 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The name shown for a class: its FriendlyTypeName as Explorer shows it,
// else its own description, else the command that opens with it.
static std::wstring shown_name(const std::wstring &cls)
{
    std::wstring name = dll_text(cls);
    if (name.empty())
        name = cls_value(cls, L"FriendlyTypeName");
    if (name.empty() || name.front() == L'@')
        name = cls_value(cls, nullptr);
    if (name.empty()) {
        name = cls_value(cls + L"\\shell\\" + open_verb(cls) + L"\\command",
                         nullptr);
    }
    return name;
}

// A name the registry cannot mistake for a path of keys.
static bool plain_name(std::wstring_view s)
{
    return !s.empty() && s.find(L'\\') == std::wstring_view::npos;
}

bool desk_default(const std::string &type, desk_app &app)
{
    const std::wstring t = utf16_of(type);
    if (!plain_name(t))
        return false;
    const std::wstring ext =
        cls_value(L"MIME\\Database\\Content Type\\" + t, L"Extension");
    if (!plain_name(ext) || ext.front() != L'.')
        return false;
    const std::wstring cls = cls_value(ext, nullptr);
    if (!plain_name(cls) || !can_open(cls))
        return false;
    app.name = utf8_of(shown_name(cls));
    app.id = utf8_of(cls);
    app.in_term = false;
    return true;
}

// Windows always has a desktop to show a window on.
bool desk_shown()
{
    return true;
}

bool desk_in_term()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The system's text for an error, without its closing line end.
static std::string sys_reason(DWORD err)
{
    wchar_t *buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
    std::wstring w =
        n == 0 ? L"error " + std::to_wstring(err) : std::wstring(buf, n);
    LocalFree(buf);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' ||
                          w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    return utf8_of(w);
}

// The file as a full path: the application is handed a name that cannot
// read as one of its options ("-x", "/x") and does not depend on a
// current directory.
static std::wstring full_path(const std::wstring &p)
{
    const DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    if (n == 0 || GetFullPathNameW(p.c_str(), n, full.data(), nullptr) >= n)
        return p;
    full.resize(wcslen(full.c_str()));
    return full;
}

int desk_open(const desk_app &app, const std::string &file, std::string &why)
{
    // A verb may be carried out by a COM handler of the shell's, which
    // wants an apartment and no DDE of its own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                                    COINIT_DISABLE_OLE1DDE);
    const std::wstring cls = utf16_of(app.id);
    const std::wstring path = full_path(utf16_of(file));
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // The class chooses, not the file's extension; the verb is started
    // before the call returns, and a failure is told here, not in a box.
    sei.fMask = SEE_MASK_CLASSNAME | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    sei.lpFile = path.c_str();
    sei.lpClass = cls.c_str();
    sei.nShow = SW_SHOWNORMAL;
    const BOOL ok = ShellExecuteExW(&sei);
    const DWORD err = GetLastError();
    if (SUCCEEDED(com))
        CoUninitialize();
    if (ok == 0) {
        why = sys_reason(err);
        return -1;
    }
    return 0;
}

bool desk_there(const std::string &path)
{
    // The name is UTF-8, which the C runtime's narrow calls do not take.
    return GetFileAttributesW(utf16_of(path).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

std::string desk_how(const std::string &type)
{
    // The user's own classes, which HKEY_CLASSES_ROOT shows, need no
    // administrator; the extension then opens with the program that
    // Windows' settings give it.
    return "reg add \"HKCU\\Software\\Classes\\MIME\\Database\\Content "
           "Type\\" +
           type + "\" /v Extension /d .EXT";
}
