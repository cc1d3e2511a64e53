// A GIO module that leaves a mark, module.loaded, in the current directory
// as soon as a program loads it.
#include <cstdio>

[[gnu::constructor]] static void mark()
{
    if (std::FILE *f = std::fopen("module.loaded", "w"))
        std::fclose(f);
}

// What GIO looks for in a module, to load and unload it.
extern "C" void g_io_module_load(void * /*module*/)
{}

extern "C" void g_io_module_unload(void * /*module*/)
{}
