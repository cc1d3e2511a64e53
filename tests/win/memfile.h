// fmemopen for the unit tests on Windows, whose C runtime has none: the
// bytes in a temporary file that goes when the stream is closed.
#pragma once

#include <cstddef>
#include <cstdio>

std::FILE *fmemopen(void *buf, std::size_t size, const char *mode);
