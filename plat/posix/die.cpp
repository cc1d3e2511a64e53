// Fatal messages.
#include "plat/die.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Formats to stderr as printf does, adding no newline, then exits with 255.
void die(const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::exit(255);
}
