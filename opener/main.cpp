// korvo-open: opens a file with the application that the user's desktop
// chose for the file's MIME type. The type is the caller's (korvo's rules
// give it from the file's content); the file's name never chooses.
#include <cstdio>
#include <string>
#include <string_view>

#include "opener/mime.h"
#include "plat/args.h"
#include "plat/desk_init.h"
#include "plat/desktop.h"
#include "plat/file.h"

constexpr int st_failed = 1; // the application could not be started
constexpr int st_usage = 2;  // bad command line, or no such file
constexpr int st_none = 3;   // no application, or nowhere to show it

static const char help[] =
    "Usage: korvo-open TYPE FILE\n"
    "       korvo-open --query TYPE\n"
    "       korvo-open --help | --version\n"
    "\n"
    "Opens FILE with the application that the desktop's settings make the\n"
    "default for the MIME type TYPE (say image/png), whatever FILE's name\n"
    "says. --query names that application and opens nothing.\n"
    "\n"
    "Status: 0 the application was started (a terminal program: its own\n"
    "status), 1 it could not be started, 2 bad usage or no such file,\n"
    "3 no application opens TYPE or there is no display for it.\n"
    "Choose an application with: ";

static int bad_usage(const std::string &why)
{
    std::fprintf(stderr, "korvo-open: %s (see korvo-open --help)\n",
                 why.c_str());
    return st_usage;
}

static std::string shown(const desk_app &app)
{
    return app.name + " (" + app.id + ")";
}

// The application for `type`, or a message and st_none. `what` names the
// request in the messages: the type, and the file when there is one.
// A program for a terminal needs no display where it runs in one.
static int pick(const std::string &type, const std::string &what, bool term,
                desk_app &app)
{
    if (!desk_default(type, app)) {
        std::fprintf(stderr,
                     "korvo-open: no application opens %s; choose one "
                     "with: %s\n",
                     what.c_str(), desk_how(type).c_str());
        return st_none;
    }
    if (!(app.in_term && term) && !desk_shown()) {
        std::fprintf(stderr,
                     "korvo-open: no display for %s to open %s: neither "
                     "DISPLAY nor WAYLAND_DISPLAY is set\n",
                     shown(app).c_str(), what.c_str());
        return st_none;
    }
    return 0;
}

// --query: the one that would open a file of `type` from a terminal.
static int query(const std::string &type)
{
    desk_app app;
    if (const int st = pick(type, type, true, app); st != 0)
        return st;
    std::printf("%s\n", shown(app).c_str());
    return 0;
}

static int open_file(const std::string &type, const std::string &file)
{
    const std::string what = type + " (" + file + ")";
    if (!desk_there(file)) {
        std::fprintf(stderr, "korvo-open: cannot open %s (%s): no such file\n",
                     file.c_str(), type.c_str());
        return st_usage;
    }
    desk_app app;
    if (const int st = pick(type, what, desk_in_term(), app); st != 0)
        return st;
    std::string why;
    const int st = desk_open(app, file, why);
    if (st < 0) {
        std::fprintf(stderr, "korvo-open: cannot open %s (%s) with %s: %s\n",
                     file.c_str(), type.c_str(), shown(app).c_str(),
                     why.c_str());
        return st_failed;
    }
    return st;
}

int main(int argc, char **argv)
{
    std_open();
    desk_init();
    argv = args_utf8(argc, argv);
    int at = 1;
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help" && argc == 2) {
        std::printf("%s%s\nSee korvo-open(1).\n", help,
                    desk_how("TYPE").c_str());
        return 0;
    }
    if (first == "--version" && argc == 2) {
        std::printf("korvo-open %s\n", KORVO_VERSION);
        return 0;
    }
    const bool is_query = first == "--query";
    if (is_query || first == "--") {
        ++at;
    } else if (first.starts_with('-')) {
        return bad_usage("unknown option " + std::string(first));
    }
    if (argc - at != (is_query ? 1 : 2)) {
        return bad_usage(is_query ? "--query takes one TYPE"
                                  : "give a TYPE and a FILE");
    }
    const std::string type = argv[at];
    if (!mime_ok(type))
        return bad_usage("not a MIME type of the form type/subtype: " + type);
    return is_query ? query(type) : open_file(type, argv[at + 1]);
}
