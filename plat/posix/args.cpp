// The program's command line: bytes, used as they come.
#include "plat/args.h"

char **args_utf8(int & /*argc*/, char **argv)
{
    return argv;
}
