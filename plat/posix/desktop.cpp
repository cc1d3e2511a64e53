// The application that the user's desktop chose for a type of file, as GIO
// reads the desktop's configuration (the mimeapps.list files and the
// .desktop entries), and the opening of a file with it.
#include "plat/desktop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/posix/fg.h"

struct gobj_unref {
    void operator()(void *p) const
    {
        g_object_unref(p);
    }
};

struct key_file_free {
    void operator()(GKeyFile *k) const
    {
        g_key_file_free(k);
    }
};

struct error_free {
    void operator()(GError *e) const
    {
        g_error_free(e);
    }
};

using info_ptr = std::unique_ptr<GDesktopAppInfo, gobj_unref>;
using error_ptr = std::unique_ptr<GError, error_free>;

// A desktop entry is a GAppInfo: the same object seen through its
// interface (what G_APP_INFO() does, without the C cast).
static GAppInfo *as_app(GDesktopAppInfo *info)
{
    return reinterpret_cast<GAppInfo *>(info);
}

static std::string text_of(const char *s)
{
    return s != nullptr ? s : "";
}

bool desk_default(const std::string &type, desk_app &app)
{
    const std::unique_ptr<GAppInfo, gobj_unref> def(
        g_app_info_get_default_for_type(type.c_str(), FALSE));
    // GIO's default is a desktop entry, read from its file: the one that
    // g_desktop_app_info_new would read again for its name.
    auto *inst = reinterpret_cast<GTypeInstance *>(def.get());
    if (!def || g_type_check_instance_is_a(
                    inst, g_desktop_app_info_get_type()) == FALSE)
        return false;
    auto *info = reinterpret_cast<GDesktopAppInfo *>(def.get());
    app.name = text_of(g_app_info_get_name(def.get()));
    app.id = text_of(g_app_info_get_id(def.get()));
    app.in_term = g_desktop_app_info_get_boolean(
                      info, G_KEY_FILE_DESKTOP_KEY_TERMINAL) != FALSE;
    return true;
}

static bool env_set(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

bool desk_shown()
{
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

bool desk_in_term()
{
    return isatty(0) == 1 && isatty(1) == 1;
}

static int fail(const GError *err, std::string &why)
{
    why = err != nullptr ? err->message : "the launch failed";
    return -1;
}

using ctx_ptr = std::unique_ptr<GAppLaunchContext, gobj_unref>;
using text_ptr = std::unique_ptr<char, decltype(&g_free)>;

// Whether GIO would find a session bus to reach: an address set, or one at
// the user's runtime directory (GIO's own test of it: a socket of ours).
static bool bus_named()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
        return true;
    const std::string bus = std::string(g_get_user_runtime_dir()) + "/bus";

    struct stat st {};

    return stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_uid == geteuid();
}

// The context of a launch, which gives the application this run's
// environment; null where GIO's own serves (`always` false). With no bus
// named, GIO would try to start one before each launch (dbus-launch): an
// empty address here makes it give up at once, and the application gets
// the environment without it, as it came. Where a bus is named, none: GIO
// 2.74, given one, warns when a start over D-Bus fails (it asks the
// context to withdraw a startup id that it never made).
static ctx_ptr launch_ctx(bool bus, bool always)
{
    if (bus)
        return ctx_ptr(always ? g_app_launch_context_new() : nullptr);
    ctx_ptr ctx(g_app_launch_context_new());
    // GLib's worker thread, the only other one by now, reads none of it.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "", TRUE);
    g_app_launch_context_unsetenv(ctx.get(), "DBUS_SESSION_BUS_ADDRESS");
    return ctx;
}

static void keep_pid(GDesktopAppInfo * /*info*/, GPid pid, gpointer data)
{
    *static_cast<GPid *>(data) = pid;
}

static void child_sigs(gpointer data)
{
    fg_child(*static_cast<const fg_hold *>(data));
}

// The entry's Exec line with the name of its desktop file, quoted, in the
// place of %k, as GIO puts it there for an entry that it read from its
// file; a % in the name is doubled so that it stays text.
static std::string exec_named(const std::string &exec, const char *path)
{
    const text_ptr quoted(g_shell_quote(path), &g_free);
    std::string name;
    for (const char *c = quoted.get(); *c != '\0'; ++c)
        name += *c == '%' ? std::string("%%") : std::string(1, *c);
    std::string out;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            out += exec[i];
        } else if (exec[++i] == 'k') {
            out += name;
        } else {
            out += '%';
            out += exec[i];
        }
    }
    return out;
}

// A copy of `info` that does not say Terminal=true, for a program run in
// this terminal (GIO would open a terminal window for it). It keeps its
// desktop file's name: in its Exec line and in the environment, as GIO
// gives it to a program started from its file.
static info_ptr term_copy(GDesktopAppInfo *info, GAppLaunchContext *ctx,
                          std::string &why)
{
    const std::unique_ptr<GKeyFile, key_file_free> keys(g_key_file_new());
    GError *err = nullptr;
    const char *path = g_desktop_app_info_get_filename(info);
    if (path == nullptr ||
        g_key_file_load_from_file(keys.get(), path, G_KEY_FILE_NONE, &err) ==
            FALSE) {
        const error_ptr hold(err);
        fail(err, why);
        return nullptr;
    }
    const char *group = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_boolean(keys.get(), group, G_KEY_FILE_DESKTOP_KEY_TERMINAL,
                           FALSE);
    const text_ptr exec(g_key_file_get_string(keys.get(), group,
                                              G_KEY_FILE_DESKTOP_KEY_EXEC,
                                              nullptr),
                        &g_free);
    if (exec) {
        g_key_file_set_string(keys.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC,
                              exec_named(exec.get(), path).c_str());
    }
    g_app_launch_context_setenv(ctx, "GIO_LAUNCHED_DESKTOP_FILE", path);
    info_ptr here(g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!here)
        why = "its desktop entry cannot be read";
    return here;
}

// A program for a terminal, run in this one in the foreground: its
// standard input stays this run's, and its status is the result.
static int run_here(GDesktopAppInfo *info, const char *uri,
                    GAppLaunchContext *ctx, std::string &why)
{
    const info_ptr here = term_copy(info, ctx, why);
    if (!here)
        return -1;
    // GIO reads the list and writes none of it.
    GList uris = {const_cast<char *>(uri), nullptr, nullptr};
    GPid pid = 0;
    GError *err = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_CHILD_INHERITS_STDIN);
    fg_hold hold;
    fg_start(hold);
    const bool started = g_desktop_app_info_launch_uris_as_manager(
                             here.get(), &uris, ctx, flags, child_sigs, &hold,
                             keep_pid, &pid, &err) != FALSE;
    const int st = fg_wait(hold, started ? pid : 0);
    if (!started) {
        const error_ptr hold_err(err);
        return fail(err, why);
    }
    return st;
}

// The end of a launch, as GIO reports it.
struct launch_end {
    bool done = false;
    GError *err = nullptr;
};

static void launch_done(GObject *src, GAsyncResult *res, gpointer data)
{
    auto *end = static_cast<launch_end *>(data);
    // GIO's own launch is of a GAppInfo: the object seen through it.
    g_app_info_launch_uris_finish(reinterpret_cast<GAppInfo *>(src), res,
                                  &end->err);
    end->done = true;
}

// An application started over D-Bus has the file only once the bus has
// answered the call, which fails when the service cannot be started: with
// a bus, the launch is waited for, its messages sent before the run ends.
// Without one, GIO starts the program before it returns, and the wait
// would only add its threads. GIO's own launch forks twice, so that its
// caller need not reap the program: korvo-open ends at once, and the
// program, a child of it for that while, is then the system's to reap, as
// it was after the second fork (one fork of the whole process less).
static int launch(GDesktopAppInfo *info, const char *uri,
                  GAppLaunchContext *ctx, bool bus, std::string &why)
{
    // GIO reads the list and writes none of it.
    GList uris = {const_cast<char *>(uri), nullptr, nullptr};
    launch_end end;
    if (bus) {
        g_app_info_launch_uris_async(as_app(info), &uris, ctx, nullptr,
                                     launch_done, &end);
        while (!end.done)
            g_main_context_iteration(nullptr, TRUE);
    } else {
        const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                    G_SPAWN_DO_NOT_REAP_CHILD);
        g_desktop_app_info_launch_uris_as_manager(info, &uris, ctx, flags,
                                                  nullptr, nullptr, nullptr,
                                                  nullptr, &end.err);
    }
    if (end.err != nullptr) {
        const error_ptr hold(end.err);
        return fail(end.err, why);
    }
    return 0;
}

static bool has_dotdot(const std::string &path)
{
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (path.compare(at, end - at, "..") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// The file as the system reads its name. GIO takes a ".." away by its
// text, which after a link names another file than the one the system
// reads: a name with ".." in it reaches the application through the
// directory that the system finds (the whole name when it ends in one).
static bool sys_path(const std::string &file, std::string &path,
                     std::string &why)
{
    path = file;
    if (!has_dotdot(file))
        return true;
    const std::size_t slash = file.rfind('/');
    const std::string name =
        slash == std::string::npos ? file : file.substr(slash + 1);
    const bool whole = name.empty() || name == "." || name == "..";
    const std::string dir = whole ? file : file.substr(0, slash);
    const std::unique_ptr<char, decltype(&std::free)> real(
        realpath(dir.empty() ? "/" : dir.c_str(), nullptr), &std::free);
    if (!real) {
        why = std::strerror(errno);
        return false;
    }
    path = real.get();
    if (!whole)
        path += (path == "/" ? "" : "/") + name;
    return true;
}

int desk_open(const desk_app &app, const std::string &file, std::string &why)
{
    const info_ptr info(g_desktop_app_info_new(app.id.c_str()));
    if (!info) {
        why = "its desktop entry is gone";
        return -1;
    }
    std::string path;
    if (!sys_path(file, path, why))
        return -1;
    // A GFile of a path: the application gets the absolute path (or its
    // file URI), which no program takes for an option.
    const std::unique_ptr<GFile, gobj_unref> f(
        g_file_new_for_path(path.c_str()));
    const text_ptr uri(g_file_get_uri(f.get()), &g_free);
    const bool bus = bus_named();
    const bool here = app.in_term && desk_in_term();
    const ctx_ptr ctx = launch_ctx(bus, here);
    if (here)
        return run_here(info.get(), uri.get(), ctx.get(), why);
    return launch(info.get(), uri.get(), ctx.get(), bus, why);
}

bool desk_there(const std::string &path)
{
    struct stat st {};

    return stat(path.c_str(), &st) == 0;
}

std::string desk_how(const std::string &type)
{
    return "xdg-mime default NAME.desktop " + type;
}
