// Who may write a file besides its owner: whether the file's access list
// lets a group that takes in every user write it.
#include "plat/perm.h"

#include <aclapi.h>
#include <windows.h>

#include "plat/path.h"
#include "plat/win32/wide.h"

// The rights that change a file, or what a directory holds.
constexpr DWORD write_rights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA |
    WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

// Everyone, Authenticated Users, Users: every user of the machine.
static bool everyone(PSID sid)
{
    for (const WELL_KNOWN_SID_TYPE t :
         {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid}) {
        BYTE buf[SECURITY_MAX_SID_SIZE];
        DWORD n = sizeof buf;
        if (CreateWellKnownSid(t, nullptr, buf, &n) != 0 &&
            EqualSid(sid, buf) != 0)
            return true;
    }
    return false;
}

// An allowing entry for such a group with a right to write; no list at
// all lets everyone do everything.
static bool others_write(const ACL *dacl)
{
    if (dacl == nullptr)
        return true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (GetAce(const_cast<ACL *>(dacl), i, &ace) == 0)
            continue;
        const auto *head = static_cast<const ACE_HEADER *>(ace);
        if (head->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (head->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto *allow = static_cast<const ACCESS_ALLOWED_ACE *>(ace);
        // The SID starts where the entry's SidStart field stands.
        auto *sid = const_cast<DWORD *>(&allow->SidStart);
        if ((allow->Mask & write_rights) != 0 && everyone(sid))
            return true;
    }
    return false;
}

wr_perm write_perm(const std::string &path)
{
    wr_perm p;
    const std::wstring w = utf16_of(path);
    if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES)
        return p;
    p.exists = true;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return p;
    p.others = others_write(dacl);
    LocalFree(sd);
    // No mode bits here: the access list says it.
    p.how = p.others ? "its access list lets every user write it" : "";
    return p;
}

// The directories above hold the system's own access lists, which let
// every user add folders at the top of a drive: only the file's own
// directory is judged. Its junctions and symbolic links are not walked
// through: where one leads elsewhere, what lies there is not judged.
std::vector<std::string> dirs_on_way(const std::string &path)
{
    return {dir_of(path)};
}

// Whether this user may write the directory is not asked: the attempt
// tells.
bool can_put(const std::string &path)
{
    const DWORD a = GetFileAttributesW(utf16_of(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    const DWORD d = GetFileAttributesW(utf16_of(dir_of(path)).c_str());
    return d != INVALID_FILE_ATTRIBUTES && (d & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
