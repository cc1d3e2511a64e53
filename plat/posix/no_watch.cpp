// No watch of the desktop's directories in korvo-open.
//
// GIO watches every directory that it reads the desktop's applications and
// defaults from (an inotify instance, a thread to read it, a watch for each
// directory), so that a program that runs on sees them change. korvo-open
// asks once and ends: the watch cost a run about 2 ms, and ending it up to
// 20 ms more (the system waits until no reader of the instance is left
// before the process ends). GIO has no setting for it, and takes a system
// without inotify as one without watches: it reads the directories as they
// are. So the program's own inotify_init and inotify_init1, which GIO's
// calls reach before the C library's, say that the system has none; a
// program that korvo-open starts gets the C library's.
#include <cerrno>

#include <sys/inotify.h>

int inotify_init() noexcept
{
    errno = ENOSYS;
    return -1;
}

int inotify_init1(int /*flags*/) noexcept
{
    errno = ENOSYS;
    return -1;
}
