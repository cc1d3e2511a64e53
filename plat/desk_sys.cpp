// What the two halves of the desktop's application say differently: how a
// user names a file and how a user chooses an application.
#include "plat/desktop.h"

#ifdef _WIN32
#include <windows.h>

#include "plat/win32/wide.h"
#else
#include <sys/stat.h>
#endif

bool desk_there(const std::string &path)
{
#ifdef _WIN32
    // The name is UTF-8, which the C runtime's narrow calls do not take.
    return GetFileAttributesW(utf16_of(path).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
#else
    struct stat st {};

    return stat(path.c_str(), &st) == 0;
#endif
}

std::string desk_how(const std::string &type)
{
#ifdef _WIN32
    // The user's own classes, which HKEY_CLASSES_ROOT shows, need no
    // administrator; the extension then opens with the program that
    // Windows' settings give it.
    return "reg add \"HKCU\\Software\\Classes\\MIME\\Database\\Content "
           "Type\\" +
           type + "\" /v Extension /d .EXT";
#else
    return "xdg-mime default NAME.desktop " + type;
#endif
}
