// korvo-open: opens a file with the application that the user's desktop
// chose for the file's MIME type. The type is the caller's (korvo's rules
// give it from the file's content); the file's name never chooses.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "opener/mime.h"
#include "opener/narrow.h"
#include "plat/args.h"
#include "plat/desk_init.h"
#include "plat/desktop.h"
#include "plat/file.h"
#include "plat/mimedb.h"
#include "plat/proc.h"

constexpr int st_failed = 1; // the application could not be started
constexpr int st_usage = 2;  // bad command line, or no such file
constexpr int st_none = 3;   // no application, nowhere to show it, a program

static const char help[] =
    "Usage: korvo-open TYPE FILE [-- COMMAND...]\n"
    "       korvo-open --query TYPE [FILE]\n"
    "       korvo-open --help | --version\n"
    "\n"
    "Opens FILE with the application that the desktop's settings make the\n"
    "default for the MIME type TYPE (say image/png), whatever FILE's name\n"
    "says; or for the type that the desktop's database finds in FILE's\n"
    "bytes, where that is a kind of TYPE (an SVG image of application/xml).\n"
    "A file found to be a program is never opened. With COMMAND, where\n"
    "nothing opens FILE, COMMAND runs instead and its status is the run's.\n"
    "--query names the type and the application, and opens nothing.\n"
    "\n"
    "Status: 0 the application was started (a terminal program: its own\n"
    "status), 1 it could not be started, 2 bad usage or no such file,\n"
    "3 no application opens TYPE or there is no display for it, or FILE\n"
    "holds a program.\n"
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

// What a run asks for: a type, the file (none for --query TYPE) and the
// command to run where nothing opens the file.
struct request {
    std::string type;
    std::string file;
    std::vector<std::string> cmd;
};

// "TYPE (its description)", for the messages.
static std::string described(const std::string &type)
{
    return type + " (" + mime_desc(type) + ")";
}

// The application for `type`, or st_none, with a message where `tell`.
// `file`, where there is one, is named in the messages. A program for a
// terminal needs no display where it runs in one.
static int pick(const std::string &type, const std::string &file, bool term,
                bool tell, desk_app &app)
{
    if (!desk_default(type, app)) {
        if (tell) {
            std::fprintf(stderr,
                         "korvo-open: no application opens %s%s; choose one "
                         "with: %s\n",
                         described(type).c_str(),
                         file.empty() ? "" : (": " + file).c_str(),
                         desk_how(type).c_str());
        }
        return st_none;
    }
    if (!(app.in_term && term) && !desk_shown()) {
        const std::string what = file.empty() ? type : type + " (" + file + ")";
        if (tell) {
            std::fprintf(stderr,
                         "korvo-open: no display for %s to open %s: neither "
                         "DISPLAY nor WAYLAND_DISPLAY is set\n",
                         shown(app).c_str(), what.c_str());
        }
        return st_none;
    }
    return 0;
}

// The type to open `r.file` as, or "" after the message that the file
// holds a program: one that the rule's type does not name is never opened.
static std::string open_as(const request &r)
{
    std::string found = narrow_type(r.type, file_head(r.file));
    if (prog_type(found).empty() || !prog_type(r.type).empty())
        return found;
    std::fprintf(stderr,
                 "korvo-open: %s holds a program (%s), which opening never "
                 "runs; a rule that names the type opens it\n",
                 r.file.c_str(), found.c_str());
    return "";
}

static bool file_gone(const request &r)
{
    if (desk_there(r.file))
        return false;
    std::fprintf(stderr, "korvo-open: cannot open %s (%s): no such file\n",
                 r.file.c_str(), r.type.c_str());
    return true;
}

// --query: the type a file would be opened as, and the one that would open
// it from a terminal.
static int query(const request &r)
{
    std::string type = r.type;
    if (!r.file.empty()) {
        if (file_gone(r))
            return st_usage;
        type = open_as(r);
        if (type.empty())
            return st_none;
        std::printf("%s\n", type.c_str());
    }
    desk_app app;
    if (const int st = pick(type, r.file, true, true, app); st != 0)
        return st;
    std::printf("%s\n", shown(app).c_str());
    return 0;
}

// Opens the file, or gives st_none when nothing opens it. With a command
// to run instead, what opens nothing is not told.
static int open_with_app(const request &r)
{
    const std::string type = open_as(r);
    if (type.empty())
        return st_none;
    desk_app app;
    if (const int st = pick(type, r.file, desk_in_term(), r.cmd.empty(), app);
        st != 0)
        return st;
    std::string why;
    const int st = desk_open(app, r.file, why);
    if (st < 0) {
        std::fprintf(stderr, "korvo-open: cannot open %s (%s) with %s: %s\n",
                     r.file.c_str(), type.c_str(), shown(app).c_str(),
                     why.c_str());
        return st_failed;
    }
    return st;
}

static int open_file(const request &r)
{
    if (file_gone(r))
        return st_usage;
    const int st = open_with_app(r);
    if (st != st_none || r.cmd.empty())
        return st;
    // Words as korvo gave them, no shell.
    return run_wait(r.cmd);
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
    if (first == "--help" || first == "--version")
        return bad_usage(std::string(first) + " takes no other argument");
    const bool is_query = first == "--query";
    if (is_query || first == "--") {
        ++at;
    } else if (first.starts_with('-')) {
        return bad_usage("unknown option " + std::string(first));
    }
    const int left = argc - at;
    const bool has_cmd =
        !is_query && left > 3 && std::string_view(argv[at + 2]) == "--";
    if (is_query ? (left < 1 || left > 2) : (left != 2 && !has_cmd)) {
        return bad_usage(is_query ? "--query takes a TYPE and at most a FILE"
                                  : "give a TYPE and a FILE");
    }
    request r;
    r.type = argv[at];
    if (left > 1)
        r.file = argv[at + 1];
    if (has_cmd)
        r.cmd.assign(argv + at + 3, argv + argc);
    if (!mime_ok(r.type))
        return bad_usage("not a MIME type of the form type/subtype: " + r.type);
    return is_query ? query(r) : open_file(r);
}
