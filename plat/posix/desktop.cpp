// The application that the user's desktop chose for a type of file, as GIO
// reads the desktop's configuration (the mimeapps.list files and the
// .desktop entries), and the opening of a file with it.
#include "plat/desktop.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (!def)
        return false;
    app.name = text_of(g_app_info_get_name(def.get()));
    app.id = text_of(g_app_info_get_id(def.get()));
    const info_ptr info(g_desktop_app_info_new(app.id.c_str()));
    if (!info)
        return false;
    app.in_term = g_desktop_app_info_get_boolean(
                      info.get(), G_KEY_FILE_DESKTOP_KEY_TERMINAL) != FALSE;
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

// The keyboard's signals reach the whole foreground group: while the
// program runs they are its own, and korvo-open stays to pass on its
// status.
static int wait_for(pid_t pid)
{
    constexpr std::array<int, 2> kbd = {SIGINT, SIGQUIT};
    std::array<struct sigaction, kbd.size()> old{};

    struct sigaction ign {};

    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (std::size_t i = 0; i < kbd.size(); ++i)
        sigaction(kbd[i], &ign, &old[i]);
    int st = 0;
    pid_t got = 0;
    while ((got = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    for (std::size_t i = 0; i < kbd.size(); ++i)
        sigaction(kbd[i], &old[i], nullptr);
    if (got < 0)
        return 255;
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return WEXITSTATUS(st);
}

static void keep_pid(GDesktopAppInfo * /*info*/, GPid pid, gpointer data)
{
    *static_cast<GPid *>(data) = pid;
}

// A program for a terminal, run in this one: GIO would open a terminal
// window for an entry that says Terminal=true, so it is given a copy of the
// entry that does not, and its standard input stays this run's.
static int run_here(GDesktopAppInfo *info, GFile *file, std::string &why)
{
    const std::unique_ptr<GKeyFile, key_file_free> keys(g_key_file_new());
    GError *err = nullptr;
    const char *path = g_desktop_app_info_get_filename(info);
    if (path == nullptr ||
        g_key_file_load_from_file(keys.get(), path, G_KEY_FILE_NONE, &err) ==
            FALSE) {
        const error_ptr hold(err);
        return fail(err, why);
    }
    g_key_file_set_boolean(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                           G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    const info_ptr here(g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!here) {
        why = "its desktop entry cannot be read";
        return -1;
    }
    const std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file),
                                                       &g_free);
    GList uris = {uri.get(), nullptr, nullptr};
    GPid pid = 0;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_CHILD_INHERITS_STDIN);

    // Started with the ends of children ignored, the program would be
    // reaped unseen and its status lost: the default holds for the launch
    // and the wait.
    struct sigaction chld {};

    struct sigaction chld_old {};

    chld.sa_handler = SIG_DFL;
    sigemptyset(&chld.sa_mask);
    sigaction(SIGCHLD, &chld, &chld_old);
    const bool started = g_desktop_app_info_launch_uris_as_manager(
                             here.get(), &uris, nullptr, flags, nullptr,
                             nullptr, keep_pid, &pid, &err) != FALSE;
    const int st = started ? wait_for(pid) : -1;
    sigaction(SIGCHLD, &chld_old, nullptr);
    if (!started) {
        const error_ptr hold(err);
        return fail(err, why);
    }
    return st;
}

int desk_open(const desk_app &app, const std::string &file, std::string &why)
{
    const info_ptr info(g_desktop_app_info_new(app.id.c_str()));
    if (!info) {
        why = "its desktop entry is gone";
        return -1;
    }
    // A GFile of a path: the application gets the absolute path (or its
    // file URI), which no program takes for an option.
    const std::unique_ptr<GFile, gobj_unref> f(
        g_file_new_for_path(file.c_str()));
    if (app.in_term && desk_in_term())
        return run_here(info.get(), f.get(), why);
    GList files = {f.get(), nullptr, nullptr};
    GError *err = nullptr;
    if (g_app_info_launch(as_app(info.get()), &files, nullptr, &err) == FALSE) {
        const error_ptr hold(err);
        return fail(err, why);
    }
    return 0;
}
