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

// Status of a run whose target no rule matches.
constexpr int no_rule = 26;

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
    std::fputs("KORVO v0.1 - run a command chosen by file signature\n", stderr);

    const std::string dir = data_dir(argc > 0 ? argv[0] : nullptr);
    if (dir.empty())
        die("Cannot find fileid.dat !\n");
    const std::string idx_path = dir + "fileid.idx";
    const std::string dat_path = dir + "fileid.dat";

    // An index that cannot be read counts as missing and is built anew.
    file_ptr idx(open_rd(idx_path));
    if (!idx)
        idx.reset(create_idx(dat_path, idx_path));
    file_ptr dat(open_rd(dat_path));
    if (!dat)
        die("Cannot find fileid.dat !\n");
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
