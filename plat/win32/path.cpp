// Where the program's data files lie.
#include "plat/path.h"

#include <string_view>

#include <windows.h>

#include "plat/win32/search.h"
#include "plat/win32/wide.h"

// The file of the running program, as the system loaded it.
static std::wstring module_file()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(),
                                           static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        // A name that filled the buffer may have been cut.
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string dir_of(const std::string &path)
{
    const auto sep = path.find_last_of("\\/:");
    if (sep == std::string::npos)
        return ".";
    // A drive's current directory ("C:") and its root stay whole.
    if (path[sep] == ':' || sep == 0 || (sep == 2 && path[1] == ':'))
        return path.substr(0, sep + 1);
    return path.substr(0, sep);
}

std::string self_dir()
{
    const std::string file = utf8_of(module_file());
    const auto sep = file.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : file.substr(0, sep + 1);
}

std::string data_dir(const char * /*argv0*/)
{
    // Argument 0 is whatever the caller chose to put first on the command
    // line; only the system knows where the program file is. Windows has
    // no links to look through: the rules lie beside that file.
    const std::string file = utf8_of(module_file());
    if (file.find_first_of("\\/") == std::string::npos)
        return {};
    std::string dir = dir_of(file);
    if (dir.back() != '\\' && dir.back() != '/')
        dir += '\\';
    const DWORD a = GetFileAttributesW(utf16_of(dir + "fileid.dat").c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};
    return dir;
}

std::string prog_data_dir(const std::string &name)
{
    // Found as a launch finds it; Windows has no links to look through.
    const std::string file = utf8_of(prog_path(name));
    const auto sep = file.find_last_of("\\/");
    if (sep == std::string::npos)
        return {};
    std::string dir = file.substr(0, sep + 1);
    const DWORD a = GetFileAttributesW(utf16_of(dir + "fileid.dat").c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};
    return dir;
}

std::string dir_prefix(std::string dir)
{
    // "C:" stands for the current directory of drive C: as it is.
    if (!dir.empty() &&
        std::string_view("\\/:").find(dir.back()) == std::string_view::npos)
        dir += '\\';
    return dir;
}
