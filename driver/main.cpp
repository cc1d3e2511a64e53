// The program's entry: identify one file and run its rule's command.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "launch/act.h"
#include "match/scan.h"
#include "plat/args.h"
#include "plat/die.h"
#include "plat/file.h"
#include "plat/path.h"
#include "ruledb/build.h"
#include "ruledb/idx.h"
#include "ruledb/trust.h"

// Status of a run whose target no rule matches.
constexpr int no_rule = 26;

static const char usage[] =
    "Usage: korvo FILE [ARG]\n"
    "Finds the first rule of fileid.dat whose signature bytes stand in FILE\n"
    "at the rule's offset and runs that rule's command, with FILE in place\n"
    "of %f and ARG in place of %d; the command's status is korvo's.\n"
    "The rules, fileid.dat, and their index, fileid.idx, lie beside the\n"
    "program file; an index is built anew unless it holds the size, times\n"
    "and identity of its rule file, older than the index, or its bytes.\n"
    "A file named --help or --version is reached as ./--help.\n"
    "korvo-rules checks the rules, shows which one a file meets and builds\n"
    "the index.\n";

// A question about korvo itself, as its only argument, is answered on
// standard output, and nothing else is done.
static bool asked(int argc, char **argv)
{
    if (argc != 2)
        return false;
    const std::string a = argv[1];
    if (a == "--help") {
        std::fputs(usage, stdout);
    } else if (a == "--version") {
        std::printf("korvo %s\n", KORVO_VERSION);
    } else {
        return false;
    }
    return true;
}

static void out_of_memory()
{
    die("Not Enough Memory, short of %d bytes\n", 255);
}

int main(int argc, char **argv)
{
    // Before anything is opened: a file given descriptor 2 would receive
    // the messages.
    std_open();
    argv = args_utf8(argc, argv);
    std::set_new_handler(out_of_memory);
    if (asked(argc, argv))
        return 0;
    std::fputs("KORVO v0.1 - run a command chosen by file signature\n", stderr);

    const std::string dir = data_dir(argc > 0 ? argv[0] : nullptr);
    if (dir.empty())
        die("Cannot find fileid.dat !\n");
    const std::string idx_path = dir + "fileid.idx";
    const std::string dat_path = dir + "fileid.dat";

    // An index that cannot be read, or one that is not trusted for these
    // rules (ruledb/trust.h), counts as missing and is built anew, from the
    // very stream the action is read from: a rule file replaced meanwhile
    // cannot mix its text with another file's positions.
    file_ptr idx(open_rd(idx_path));
    file_ptr dat(open_rd(dat_path));
    if (!dat)
        die("Cannot find fileid.dat !\n");
    if (!idx || !trusted(judge_idx(idx.get(), dat.get()))) {
        // Closed first: Windows replaces no file that this run holds open.
        idx.reset();
        idx.reset(create_idx(dat.get(), dat_path, idx_path));
    }
    if (argc < 2)
        die("Usage : KORVO <filename>\n");

    p_s = new (std::nothrow) idx_rec{};
    if (p_s == nullptr)
        die("Not Enough Memory, short of %d\n", 28);
    tgt_p = open_rd(argv[1]);
    if (tgt_p == nullptr)
        die("Error Cannot find %s", argv[1]);
    const bool found = scan_idx(idx.get());
    std::fclose(tgt_p);
    tgt_p = nullptr;

    if (!found) {
        std::fputs("No rule for this file type", stderr);
        return no_rule;
    }
    const std::string act = read_act(dat.get(), p_s->act_pos);
    // The launched program finds the data files closed.
    idx.reset();
    dat.reset();
    return run_act(act, argv[1],
                   argc > 2 ? std::optional<std::string_view>(argv[2])
                            : std::nullopt);
}
