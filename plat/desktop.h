// The application that the user's desktop chose for a type of file, and the
// opening of a file with it. The type is given: nothing here looks at the
// file's name or bytes to guess it.
#pragma once

#include <string>

struct desk_app {
    std::string name;     // as the desktop shows it: "Image Viewer"
    std::string id;       // the desktop's own name: "org.gnome.eog.desktop"
    bool in_term = false; // a program for a terminal rather than a window
};

// The application that the desktop's configuration makes the default for
// the MIME type `type` (say "image/png"); false when it names none, or the
// one it names is gone.
bool desk_default(const std::string &type, desk_app &app);

// Whether there is a display to show a graphical application on.
bool desk_shown();

// Whether this run's standard input and output are a terminal: a program
// for a terminal then runs in it rather than in a window of its own.
bool desk_in_term();

// Opens `file` with `app`. `file` reaches the application as one argument,
// a path or a URI for it, never through a shell, and cannot become an
// option; it names the file that the system reads at `file`, a ".." after
// a link included. A program for a terminal, when standard input and
// output are a terminal, runs in this one in the foreground, and its exit
// status is the result; otherwise the result is 0 once the application was
// started (one started over D-Bus: once it accepted the file). -1 when it
// could not be started, with the system's, the library's or the bus's
// reason in `why`.
int desk_open(const desk_app &app, const std::string &file, std::string &why);

// Whether anything (a file, a directory) stands at `path`.
bool desk_there(const std::string &path);

// The command with which a user makes an application the default for
// `type`, for the messages when none is.
std::string desk_how(const std::string &type);
