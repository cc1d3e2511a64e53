// korvo-rules: shows what the rules of a korvo installation do: checks the
// rule file, says which rule a file meets and what would run, and builds
// the index anew. It launches nothing.
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "plat/args.h"
#include "plat/die.h"
#include "plat/file.h"
#include "ruletool/check.h"
#include "ruletool/import.h"
#include "ruletool/paths.h"
#include "ruletool/rebuild.h"
#include "ruletool/status.h"
#include "ruletool/which.h"

namespace {

// What the command line asks for.
struct cmd_line {
    data_paths p;
    bool check_v = false; // check -v: each note listed
    which_opts which;
    import_opts imp;
};

// A command, as its line of the usage and its paragraph of --help show it.
struct command {
    std::string_view name;
    bool files;       // it takes FILE... (after -- when one starts with "-")
    const char *help; // its lines in --help, each but the last ended by \n
    int (*run)(const cmd_line &);
};

constexpr command commands[] = {
    {"check", false,
     "report what each rule really does where it differs from\n"
     "what it seems to, and whether the index is stale;\n"
     "status 0 (notes at most), 1 (a warning), 255 (a rule error);\n"
     "-v lists each note that it counts when they are many",
     [](const cmd_line &l) { return run_check(l.p, l.check_v); }},
    {"which", true,
     "the rule korvo would pick for each FILE and the command it\n"
     "would run; --arg ARG is korvo's second argument, -v shows\n"
     "each rule tried before it; status 26 when no FILE meets a\n"
     "rule",
     [](const cmd_line &l) { return run_which(l.p, l.which); }},
    {"build", false, "build the index anew from the rule file, in place",
     [](const cmd_line &l) { return run_build(l.p); }},
    {"import", false,
     "rules for the types of the desktop's MIME database (or of\n"
     "the magic file FILE) that the rule file does not name, run\n"
     "through korvo-open; --merge puts them in and builds the index",
     [](const cmd_line &l) { return run_import(l.p, l.imp); }},
};

// An option, given as "NAME VALUE" or "NAME=VALUE" when it takes a value.
struct option {
    std::string_view name;
    std::string_view value; // the value's name in the usage; "" for none
    std::string_view needs; // what a missing value is: "NAME needs NEEDS"
    std::string_view cmd;   // the command that takes it; "" for every one
    bool empty_ok;          // an empty value is a value
    void (*set)(cmd_line &, std::string_view);
};

void set_dir(cmd_line &l, std::string_view v)
{
    const std::string dir(v);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        die("korvo-rules: --dir %s: no such directory\n", dir.c_str());
    l.p = data_in(dir);
}

constexpr option options[] = {
    {"--dir", "DIR", "a directory", "", false, set_dir},
    {"-v", "", "", "check", false,
     [](cmd_line &l, std::string_view) { l.check_v = true; }},
    {"--arg", "ARG", "a value", "which", true,
     [](cmd_line &l, std::string_view v) { l.which.arg = std::string(v); }},
    {"-v", "", "", "which", false,
     [](cmd_line &l, std::string_view) { l.which.verbose = true; }},
    {"--from", "FILE", "a file", "import", false,
     [](cmd_line &l, std::string_view v) { l.imp.from = std::string(v); }},
    {"--merge", "", "", "import", false,
     [](cmd_line &l, std::string_view) { l.imp.merge = true; }},
};

// "korvo-rules [--dir DIR] NAME [OPTION...] [[--] FILE...]".
std::string usage_line(const command &c)
{
    std::string s = "korvo-rules [--dir DIR] " + std::string(c.name);
    for (const option &o : options) {
        if (o.cmd != c.name)
            continue;
        s += " [";
        s += o.name;
        if (!o.value.empty()) {
            s += ' ';
            s += o.value;
        }
        s += "]";
    }
    return s + (c.files ? " [--] FILE..." : "");
}

// The usage of `c`, or of every command when it is nullptr.
std::string usage(const command *c)
{
    if (c != nullptr)
        return "Usage: " + usage_line(*c) + "\n";
    std::string s;
    for (const command &k : commands)
        s += (s.empty() ? "Usage: " : "       ") + usage_line(k) + "\n";
    return s + "       korvo-rules --help | --version\n";
}

std::string help_text()
{
    std::string s = "\n"
                    "Shows what the rules of korvo do. The data files "
                    "fileid.dat and\n"
                    "fileid.idx are those of the first korvo found along "
                    "PATH, as korvo\n"
                    "finds its own; else those beside this program; or those "
                    "in DIR\n"
                    "(--dir may also follow the command).\n"
                    "\n";
    for (const command &c : commands) {
        std::string_view h = c.help;
        std::string lead = "  " + std::string(c.name);
        lead.resize(10, ' ');
        while (!h.empty()) {
            const auto nl = h.find('\n');
            s += lead + std::string(h.substr(0, nl)) + "\n";
            lead = std::string(10, ' ');
            h.remove_prefix(nl == std::string_view::npos ? h.size() : nl + 1);
        }
    }
    return s + "\nkorvo-rules never runs a rule's command. See "
               "korvo-rules(1).\n";
}

// Every failure to read the command line: why, then the usage of the
// command at hand, or of every command when none is known yet.
[[noreturn]] void bad_usage(const command *c, const std::string &why)
{
    die("korvo-rules: %s\n%s", why.c_str(), usage(c).c_str());
}

// The options that `c` takes besides --dir: "--from FILE and --merge".
std::string own_options(const command &c)
{
    std::string s;
    std::string last;
    for (const option &o : options) {
        if (o.cmd != c.name)
            continue;
        if (!last.empty())
            s += (s.empty() ? "" : ", ") + last;
        last = std::string(o.name) +
               (o.value.empty() ? "" : " " + std::string(o.value));
    }
    return s.empty() ? last : s + " and " + last;
}

// The option that `a` gives for the command `c` (nullptr before the
// command), with its value in `v` when it is given as NAME=VALUE.
const option *option_of(const command *c, std::string_view a,
                        std::optional<std::string_view> &v)
{
    for (const option &o : options) {
        if (!o.cmd.empty() && (c == nullptr || o.cmd != c->name))
            continue;
        if (a == o.name)
            return &o;
        if (a.starts_with(o.name) && a.size() > o.name.size() &&
            a[o.name.size()] == '=') {
            v = a.substr(o.name.size() + 1);
            return &o;
        }
    }
    return nullptr;
}

// Reads the option at argv[at] (and its value at argv[at + 1]) into `l`;
// false when argv[at] is none that `c` takes.
bool read_option(const command *c, int argc, char **argv, int &at, cmd_line &l)
{
    std::optional<std::string_view> v;
    const option *o = option_of(c, argv[at], v);
    if (o == nullptr)
        return false;
    const std::string name(o->name);
    if (o->value.empty()) {
        if (v)
            bad_usage(c, name + " takes no value");
    } else if (!v) {
        if (at + 1 == argc)
            bad_usage(c, name + " needs " + std::string(o->needs));
        v = argv[++at];
    }
    if (!o->value.empty() && v->empty() && !o->empty_ok)
        bad_usage(c, name + " needs " + std::string(o->needs));
    o->set(l, v.value_or(""));
    return true;
}

// The words after the command `c`, from argv[at] on.
void read_args(const command &c, int argc, char **argv, int at, cmd_line &l)
{
    bool opts = true;
    for (int i = at; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (opts && c.files && a == "--") {
            opts = false;
        } else if (opts && read_option(&c, argc, argv, i, l)) {
            continue;
        } else if (!c.files) {
            const std::string own = own_options(c);
            bad_usage(&c, std::string(c.name) +
                              (own.empty() ? " takes no arguments"
                                           : " takes " + own + ", not " +
                                                 std::string(a)));
        } else if (opts && a.starts_with('-') && a.size() > 1) {
            bad_usage(&c, "unknown option " + std::string(a) +
                              " (a file whose name starts with \"-\" goes "
                              "after --)");
        } else {
            l.which.files.emplace_back(a);
        }
    }
    if (c.files && l.which.files.empty())
        bad_usage(&c, std::string(c.name) + " needs a file");
}

const command *command_of(std::string_view name)
{
    for (const command &c : commands) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

void out_of_memory()
{
    die("Not Enough Memory, short of %d bytes\n", st_fault);
}

} // namespace

int main(int argc, char **argv)
{
    std_open();
    argv = args_utf8(argc, argv);
    std::set_new_handler(out_of_memory);
    // The rules of the korvo that this user runs; "" when there are none,
    // which makes any command but --help and --version end with korvo's
    // message.
    cmd_line l;
    l.p = data_found(argc > 0 ? argv[0] : nullptr);
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view a = argv[at];
        if (a == "--help") {
            std::printf("%s%s", usage(nullptr).c_str(), help_text().c_str());
            return st_ok;
        }
        if (a == "--version") {
            std::printf("korvo-rules %s\n", KORVO_VERSION);
            return st_ok;
        }
        if (!read_option(nullptr, argc, argv, at, l))
            break;
    }
    if (at == argc)
        bad_usage(nullptr, "no command given");
    const command *c = command_of(argv[at]);
    if (c == nullptr)
        bad_usage(nullptr, "unknown command " + std::string(argv[at]));
    read_args(*c, argc, argv, at + 1, l);
    if (l.p.dir.empty())
        die("Cannot find fileid.dat !\n");
    return c->run(l);
}
