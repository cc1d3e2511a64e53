// GIO's modules, kept out of a program that links GIO itself.
#include "plat/desk_init.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gio/gio.h>

#ifdef KORVO_GIO_STATIC
// The value of `name` in the environment, if it is set.
static std::optional<std::string> env_value(const char *name)
{
    const char *v = std::getenv(name);
    if (v == nullptr)
        return std::nullopt;
    return std::string(v);
}

static void env_restore(const char *name, const std::optional<std::string> &v)
{
    if (v) {
        setenv(name, v->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// GIO reads where its modules lie once, when it first looks for an
// implementation (the default file system here, which every file that it
// opens needs): an empty directory, which cannot be opened, and no extra
// ones leave it none. The values are then as they were: the applications
// started later see the environment of this run.
void desk_init()
{
    const auto dir = env_value("GIO_MODULE_DIR");
    const auto extra = env_value("GIO_EXTRA_MODULES");
    setenv("GIO_MODULE_DIR", "", 1);
    unsetenv("GIO_EXTRA_MODULES");
    g_vfs_get_default();
    env_restore("GIO_MODULE_DIR", dir);
    env_restore("GIO_EXTRA_MODULES", extra);
}
#else
// GIO is the system's: its modules are the ones built for it.
void desk_init()
{}
#endif
