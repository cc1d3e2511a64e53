// The start of the desktop's library, before anything asks it a thing.
#pragma once

// Readies the library through which the desktop is asked, once, at the
// start of the run, while the program runs no other thread. GIO linked
// into the program loads none of the system's GIO modules: they are built
// against the shared GLib, a second copy of it in the process. The
// environment that the program was given is left as it was, for the
// applications that it starts.
#ifdef _WIN32
inline void desk_init()
{}
#else
void desk_init();
#endif
