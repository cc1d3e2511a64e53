// The POSIX calls of the shared black-box tests that Windows lacks, for its
// build of them: the tests that need them are skipped there (fixture.cpp
// says which and why); these only let the file compile, and fail if run.
#pragma once

#include <cerrno>
#include <cstddef>

#include <sys/types.h>

inline int symlink(const char * /*to*/, const char * /*at*/)
{
    errno = ENOSYS;
    return -1;
}

inline int mkfifo(const char * /*at*/, int /*mode*/)
{
    errno = ENOSYS;
    return -1;
}

inline ssize_t pwrite(int /*fd*/, const void * /*buf*/, std::size_t /*n*/,
                      off_t /*off*/)
{
    errno = ENOSYS;
    return -1;
}
