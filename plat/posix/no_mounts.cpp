// No table of mounted file systems in korvo-open.
//
// GIO reads the tables of mounted file systems (the kernel's and fstab)
// through libmount, and a program that links GIO in links libmount's
// functions with it, though only GIO's questions about mounts call them:
// which file systems are mounted, and where, which volume a file lies on.
// korvo-open never asks them: it looks up the desktop's default
// application for a type and starts it on a local file. Loaded, libmount
// and the libraries that it brings cost every run the loading and the
// binding of hundreds of their symbols. So these functions, which GIO's
// calls reach instead of libmount's, answer as a system whose tables cannot
// be read: no table is made and none is parsed, so GIO sees no mounts and
// no fstab file (it watches none), which is what it does where libmount
// fails. Linked only where GIO is linked into korvo-open; a program that
// korvo-open starts loads its own libraries.
#include <cerrno>

#include <libmount/libmount.h>

// GIO makes a table and parses it; with none made, the parse fails and
// GIO frees what it made: nothing.
libmnt_table *mnt_new_table()
{
    return nullptr;
}

void mnt_free_table(libmnt_table * /*tb*/)
{}

int mnt_table_parse_mtab(libmnt_table * /*tb*/, const char * /*filename*/)
{
    return -EINVAL;
}

int mnt_table_parse_fstab(libmnt_table * /*tb*/, const char * /*filename*/)
{
    return -EINVAL;
}

// The walk over a table's entries, which GIO begins only after a parse that
// succeeded: no iterator, no entry, the end at once.
libmnt_iter *mnt_new_iter(int /*direction*/)
{
    return nullptr;
}

void mnt_free_iter(libmnt_iter * /*itr*/)
{}

int mnt_table_next_fs(libmnt_table * /*tb*/, libmnt_iter * /*itr*/,
                      libmnt_fs **fs)
{
    if (fs != nullptr)
        *fs = nullptr;
    return -EINVAL;
}

// An entry's fields: there is no entry to have them.
const char *mnt_fs_get_source(libmnt_fs * /*fs*/)
{
    return nullptr;
}

const char *mnt_fs_get_target(libmnt_fs * /*fs*/)
{
    return nullptr;
}

const char *mnt_fs_get_root(libmnt_fs * /*fs*/)
{
    return nullptr;
}

const char *mnt_fs_get_fstype(libmnt_fs * /*fs*/)
{
    return nullptr;
}

const char *mnt_fs_get_options(libmnt_fs * /*fs*/)
{
    return nullptr;
}

char *mnt_fs_strdup_options(libmnt_fs * /*fs*/)
{
    return nullptr;
}

int mnt_optstr_get_flags(const char * /*optstr*/, unsigned long * /*flags*/,
                         const libmnt_optmap * /*map*/)
{
    return -EINVAL;
}

const libmnt_optmap *mnt_get_builtin_optmap(int /*id*/)
{
    return nullptr;
}

// Where the tables lie, for GIO's watch of them: no fstab file (GIO then
// watches none), and no regular mtab file, so GIO takes the kernel's
// /proc/self/mountinfo, as libmount has it on any current system.
const char *mnt_get_fstab_path()
{
    return nullptr;
}

int mnt_has_regular_mtab(const char ** /*mtab*/, int *writable)
{
    if (writable != nullptr)
        *writable = 0;
    return 0;
}
