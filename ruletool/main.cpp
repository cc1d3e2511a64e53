// korvo-rules: shows what the rules of a korvo installation do: checks the
// rule file, says which rule a file meets and what would run, and builds
// the index anew. It launches nothing.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "plat/args.h"
#include "plat/die.h"
#include "plat/file.h"
#include "ruletool/check.h"
#include "ruletool/import.h"
#include "ruletool/paths.h"
#include "ruletool/rebuild.h"
#include "ruletool/which.h"

static const char usage[] =
    "Usage: korvo-rules [--dir DIR] check [-v]\n"
    "       korvo-rules [--dir DIR] which [--arg ARG] [-v] [--] FILE...\n"
    "       korvo-rules [--dir DIR] build\n"
    "       korvo-rules [--dir DIR] import [--from FILE] [--merge]\n"
    "       korvo-rules --help | --version\n";

static const char help[] =
    "\n"
    "Shows what the rules of korvo do. The data files fileid.dat and\n"
    "fileid.idx are those of the first korvo found along PATH, as korvo\n"
    "finds its own; else those beside this program; or those in DIR\n"
    "(--dir may also follow the command).\n"
    "\n"
    "  check   report what each rule really does where it differs from\n"
    "          what it seems to, and whether the index is stale;\n"
    "          status 0 (notes at most), 1 (a warning), 255 (a rule error);\n"
    "          -v lists each note that it counts when they are many\n"
    "  which   the rule korvo would pick for each FILE and the command it\n"
    "          would run; --arg ARG is korvo's second argument, -v shows\n"
    "          each rule tried before it; status 26 when no FILE meets a\n"
    "          rule\n"
    "  build   build the index anew from the rule file, in place\n"
    "  import  rules for the types of the desktop's MIME database (or of\n"
    "          the magic file FILE) that the rule file does not name, run\n"
    "          through korvo-open; --merge puts them in and builds the index\n"
    "\n"
    "korvo-rules never runs a rule's command. See korvo-rules(1).\n";

static void out_of_memory()
{
    die("Not Enough Memory, short of %d bytes\n", 255);
}

[[noreturn]] static void bad_usage(const std::string &why)
{
    die("korvo-rules: %s\n%s", why.c_str(), usage);
}

// The --dir option at argv[at], or at argv[at] and argv[at + 1]: the data
// files it names go to `p`; false when argv[at] is no --dir.
static bool dir_opt(int argc, char **argv, int &at, data_paths &p)
{
    const std::string_view a = argv[at];
    std::string dir;
    if (a.starts_with("--dir=")) {
        dir = a.substr(6);
    } else if (a == "--dir") {
        if (++at == argc)
            bad_usage("--dir needs a directory");
        dir = argv[at];
    } else {
        return false;
    }
    if (dir.empty())
        bad_usage("--dir needs a directory");
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        die("korvo-rules: --dir %s: no such directory\n", dir.c_str());
    p = data_in(dir);
    return true;
}

// The options and files of `which`, from argv[at] on.
static which_opts which_args(int argc, char **argv, int at, data_paths &p)
{
    which_opts o;
    bool opts = true;
    for (int i = at; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (opts && a == "--") {
            opts = false;
        } else if (opts && a == "-v") {
            o.verbose = true;
        } else if (opts && dir_opt(argc, argv, i, p)) {
            continue;
        } else if (opts && a == "--arg") {
            if (++i == argc)
                bad_usage("--arg needs a value");
            o.arg = argv[i];
        } else if (opts && a.starts_with('-') && a.size() > 1) {
            bad_usage("unknown option " + std::string(a) +
                      " (a file whose name starts with \"-\" goes after --)");
        } else {
            o.files.emplace_back(a);
        }
    }
    if (o.files.empty())
        bad_usage("which needs a file");
    return o;
}

int main(int argc, char **argv)
{
    std_open();
    argv = args_utf8(argc, argv);
    std::set_new_handler(out_of_memory);
    // The rules of the korvo that this user runs; "" when there are none,
    // which makes any command but --help and --version end with korvo's
    // message.
    data_paths p = data_found(argc > 0 ? argv[0] : nullptr);
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view a = argv[at];
        if (a == "--help") {
            std::printf("%s%s", usage, help);
            return 0;
        }
        if (a == "--version") {
            std::printf("korvo-rules %s\n", KORVO_VERSION);
            return 0;
        }
        if (!dir_opt(argc, argv, at, p))
            break;
    }
    if (at == argc)
        bad_usage("no command given");
    const std::string_view cmd = argv[at];
    if (cmd != "check" && cmd != "build" && cmd != "which" && cmd != "import")
        bad_usage("unknown command " + std::string(cmd));
    which_opts o;
    // import's own options, with --dir taken out wherever it stands.
    std::vector<char *> imp;
    bool verbose = false;
    if (cmd == "which") {
        o = which_args(argc, argv, at + 1, p);
    } else {
        for (int i = at + 1; i < argc; ++i) {
            if (dir_opt(argc, argv, i, p))
                continue;
            if (cmd == "check" && std::string_view(argv[i]) == "-v") {
                verbose = true;
                continue;
            }
            if (cmd != "import")
                bad_usage(std::string(cmd) + " takes no arguments");
            imp.push_back(argv[i]);
        }
    }
    if (p.dir.empty())
        die("Cannot find fileid.dat !\n");
    if (cmd == "check")
        return run_check(p, verbose);
    if (cmd == "build")
        return run_build(p);
    if (cmd == "import")
        return run_import(p, static_cast<int>(imp.size()), imp.data(), 0);
    return run_which(p, o);
}
