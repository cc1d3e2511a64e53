// Runs of the built program on input nobody means to give, on a huge
// target and at the same moment as each other.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class Fault : public inst_test {};

// Bytes drawn mostly from the rule syntax, so that lines get far.
std::string rule_noise(std::mt19937 &rng)
{
    static const std::string alpha = "0123456789ABCDEFaf@@@;;  \r\n\n\x1A%fdx";
    std::string s(rng() % 400, '\0');
    for (auto &c : s)
        c = rng() % 8 == 0 ? static_cast<char>(rng())
                           : alpha[rng() % alpha.size()];
    return s;
}

// An index as korvo builds it: header, whole records and the stamp of the
// rule file at `dat`.
bool whole_index(const std::string &idx, const std::string &dat)
{
    return idx.size() >= 50 && (idx.size() - 30) % 28 == 20 &&
           with_stamp(idx.substr(0, idx.size() - 20), dat) == idx;
}

// Waits until the build of a run under way has made its temporary index:
// from then on it holds the signals. False after 20 s without one.
bool build_begun(const inst &in)
{
    for (int i = 0; i < 40000; ++i) {
        for (const auto &e : fs::directory_iterator(in.bin)) {
            if (e.path().filename().string().starts_with("fileid.idx.tmp."))
                return true;
        }
        usleep(500);
    }
    return false;
}

// The rule file overwritten in place with bytes of the same length.
void overwrite(const std::string &path, const std::string &bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every run on a random rule file ends with one of the program's own
// outcomes: a rule error and no index, or a whole index and then no match or
// a launch (which fails: no program of the rules' words can be found).
TEST_F(Fault, RandomRuleFiles)
{
    const std::regex rule_err("(Error in (first|second) argument|Signature too "
                              "long) line [0-9]+ of fileid.dat !\n");
    std::mt19937 rng(2026);
    put_file(in.work + "/t", "MZ\x7F"
                             "ELF");
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const std::string dat = rule_noise(rng);
        put_file(in.bin + "/fileid.dat", dat);
        unlink((in.bin + "/fileid.idx").c_str());
        const run_res res = run_korvo(in, {"t"});
        const std::string err =
            res.err.substr(std::min(res.err.size(), banner.size()));
        const std::string idx = get_file(in.bin + "/fileid.idx");
        EXPECT_EQ(res.err.substr(0, banner.size()), banner);
        if (std::regex_match(err, rule_err)) {
            EXPECT_EQ(res.status, 255);
            EXPECT_EQ(idx, "<none>");
        } else if (err == "No rule for this file type") {
            EXPECT_EQ(res.status, 26);
            EXPECT_TRUE(whole_index(idx, in.bin + "/fileid.dat")) << idx.size();
        } else {
            EXPECT_TRUE(err.empty() || err == "Need a second argument\n")
                << err;
            EXPECT_EQ(res.status, 255);
            EXPECT_TRUE(whole_index(idx, in.bin + "/fileid.dat")) << idx.size();
        }
        EXPECT_EQ(res.out, "");
        expect_clean_bin(in);
    }
}

// Every run on a random index ends with no match, or with the launch of
// whatever its action position reads: argv_dump when it is the action's,
// a failed launch otherwise. The index is never changed.
TEST_F(Fault, RandomIndexes)
{
    std::mt19937 rng(31);
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump %f\n");
    put_file(in.work + "/t", "MZ");
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        std::string idx(rng() % 200, '\0');
        for (auto &c : idx)
            c = static_cast<char>(rng() % 4 == 0 ? rng() : 0);
        put_file(in.bin + "/fileid.idx", idx);
        unlink((in.work + "/args.out").c_str());
        const run_res res = run_korvo(in, {"t"});
        if (res.err == banner + "No rule for this file type") {
            EXPECT_EQ(res.status, 26);
        } else {
            EXPECT_EQ(res.err, banner);
            const bool ran = dumped_args(in) == std::vector<std::string>{"t"};
            EXPECT_EQ(res.status, ran ? 0 : 255);
        }
        EXPECT_EQ(get_file(in.bin + "/fileid.idx"), idx);
    }
}

// A signature at the very end of a 2 GiB file is found there.
TEST_F(Fault, SparseTargetOfTwoGiB)
{
    put_file(in.bin + "/fileid.dat",
             "7FFFFFFE@4D5A@argv_dump end %f\n7FFFFFFF@5A5A@argv_dump past\n");
    const std::string t = in.work + "/big";
    const int fd = open(t.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "MZ", 2, 0x7FFFFFFE), 2);
    close(fd);
    const run_res res = run_korvo(in, {"big"});
    unlink(t.c_str());
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(dumped_args(in), (std::vector<std::string>{"end", "big"}));
}

// Many first runs at once on a rule file large enough that building its
// index takes a while: each sees no index or a whole one (an index written
// in place is caught here), and exactly one index is left, with no
// temporary file.
TEST_F(Fault, ConcurrentFirstRuns)
{
    constexpr int rules = 20000;
    std::string dat = "; rules\n";
    std::string want = idx_header();
    for (int i = 0; i < rules; ++i) {
        want +=
            idx_rec_bytes(0, "Z", static_cast<std::uint32_t>(dat.size()) + 5);
        dat += "0@5A@argv_dump z\n";
    }
    want += idx_rec_bytes(0, "M", static_cast<std::uint32_t>(dat.size()) + 5);
    put_file(in.bin + "/fileid.dat", dat + "0@4D@argv_dump %f\n");
    put_file(in.work + "/t", "MZ");
    std::vector<int> pids;
    for (int i = 0; i < 32; ++i)
        pids.push_back(start_prog(in, in.bin + "/korvo", in.bin + "/korvo",
                                  {"t"}, {}, std::to_string(i)));
    for (int i = 0; i < 32; ++i) {
        const run_res res =
            wait_prog(in, pids[static_cast<std::size_t>(i)], std::to_string(i));
        EXPECT_EQ(res.status, 0) << i;
        EXPECT_EQ(res.err, banner) << i;
    }
    EXPECT_EQ(get_file(in.bin + "/fileid.idx"),
              with_stamp(want, in.bin + "/fileid.dat"));
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"t"});
    expect_clean_bin(in);
}

// The rule file replaced by rename, as editors save, again and again while
// runs start: each run builds its index from the file it opened (every
// rule file is newer than any index here) and takes its command from that
// same file. Text read at the other file's positions names no program.
TEST_F(Fault, RulesReplacedWhileRunsStart)
{
    constexpr int rules = 20000;
    const auto rule_file = [](const std::string &comment) {
        std::string dat = comment;
        for (int i = 0; i < rules; ++i)
            dat += "0@5A@nosuch\n";
        return dat + "0@4D@argv_dump %f\n";
    };
    const std::string dats[] = {rule_file("; one\n"), rule_file("; three\n")};
    const std::string dat = in.bin + "/fileid.dat";
    const std::string next = in.root + "/fileid.dat.new";
    auto when = fs::file_time_type::clock::now() + std::chrono::hours(1);
    const auto save = [&](int i) {
        put_file(next, dats[i % 2]);
        when += std::chrono::milliseconds(1);
        fs::last_write_time(next, when);
        fs::rename(next, dat);
    };
    save(0);
    put_file(in.work + "/t", "MZ");
    std::vector<int> pids;
    for (int i = 0; i < 48; ++i) {
        pids.push_back(start_prog(in, in.bin + "/korvo", in.bin + "/korvo",
                                  {"t"}, {}, std::to_string(i)));
        save(i + 1);
        save(i);
    }
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const run_res res = wait_prog(in, pids[i], std::to_string(i));
        EXPECT_EQ(res.status, 0) << i;
        EXPECT_EQ(res.err, banner) << i;
    }
    expect_clean_bin(in);
}

// A signal while a large index is being built: it waits until the index
// is in place, whole, and then ends the run with its own status, leaving no
// temporary file. The same for each signal that ends a run by default and
// that a user or the system sends to stop it; a closed pipe and the
// file-size limit, whose signals a failed write would raise, included.
TEST_F(Fault, SignalDuringBuild)
{
    constexpr int rules = 400000;
    std::string dat;
    for (int i = 0; i < rules; ++i)
        dat += "0@5A5A@argv_dump z\n";
    put_file(in.bin + "/fileid.dat", dat + "0@4D@argv_dump %f\n");
    put_file(in.work + "/t", "MZ");

    const struct {
        const char *name;
        int sig;
    } rows[] = {
        {"Int", SIGINT},     {"Term", SIGTERM}, {"Hup", SIGHUP},
        {"Quit", SIGQUIT},   {"Usr1", SIGUSR1}, {"Usr2", SIGUSR2},
        {"Alrm", SIGALRM},   {"Pipe", SIGPIPE}, {"VtAlrm", SIGVTALRM},
        {"Prof", SIGPROF},   {"XCpu", SIGXCPU}, {"XFsz", SIGXFSZ},
        {"Io", SIGIO},       {"Pwr", SIGPWR},   {"RtMin", SIGRTMIN},
        {"RtMax", SIGRTMAX},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        unlink((in.bin + "/fileid.idx").c_str());
        const int pid =
            start_prog(in, in.bin + "/korvo", in.bin + "/korvo", {"t"}, {}, "");
        const bool begun = build_begun(in);
        kill(pid, row.sig);
        const run_res res = wait_prog(in, pid, "");
        ASSERT_TRUE(begun);
        const std::string idx = get_file(in.bin + "/fileid.idx");
        EXPECT_EQ(idx.size(), 30 + (rules + 1) * 28 + 20);
        EXPECT_TRUE(whole_index(idx, in.bin + "/fileid.dat"));
        expect_clean_bin(in);
        EXPECT_EQ(res.status, 128 + row.sig);
    }
}

// The rule file edited in place while korvo builds its index, or while
// korvo-rules build does: the index is kept out (korvo's run goes on with
// it alone; korvo-rules says so, with 255), and the next run builds it
// from the edited rules.
TEST_F(Fault, InPlaceEditDuringBuild)
{
    fs::copy_file(KORVO_RULES_BIN, in.bin + "/korvo-rules");
    constexpr int rules = 400000;
    std::string dat;
    for (int i = 0; i < rules; ++i)
        dat += "0@5A5A@argv_dump z\n";
    dat += "0@4D@argv_dump %f\n";
    const std::string path = in.bin + "/fileid.dat";
    put_file(in.work + "/t", "MZ");
    for (const char *prog : {"korvo", "korvo-rules"}) {
        SCOPED_TRACE(prog);
        put_file(path, dat);
        const bool tool = std::string(prog) == "korvo-rules";
        const std::vector<std::string> args =
            tool ? std::vector<std::string>{"build"}
                 : std::vector<std::string>{"t"};
        const int pid = start_prog(in, in.bin + "/" + prog, in.bin + "/" + prog,
                                   args, {}, "");
        const bool begun = build_begun(in);
        // The last rule's command, in place: the length stays.
        overwrite(path, "0@4D5A@argv_dump y\n");
        const run_res res = wait_prog(in, pid, "");
        ASSERT_TRUE(begun);
        EXPECT_EQ(get_file(in.bin + "/fileid.idx"), "<none>");
        expect_clean_bin(in);
        if (tool) {
            EXPECT_EQ(res.status, 255);
            EXPECT_EQ(res.out,
                      in.bin + "/fileid.idx: the rule file changed while it "
                               "was read: nothing was put in place; run "
                               "korvo-rules build again\n");
        }
        fs::remove(in.work + "/args.out");
        const run_res next = run_korvo(in, {"t"});
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(dumped_args(in), (std::vector<std::string>{"y"}));
        EXPECT_TRUE(whole_index(get_file(in.bin + "/fileid.idx"), path));
        fs::remove(in.bin + "/fileid.idx");
    }
}

// Standard error a pipe that closes while a build runs into a rule error:
// the message meets no reader, and the run still ends as a failure that
// leaves no temporary index. The rules before the faulty line keep the
// build going well after head has read the banner and gone.
TEST_F(Fault, PipeClosedDuringFailingBuild)
{
    std::string dat;
    for (int i = 0; i < 400000; ++i)
        dat += "0@5A5A@argv_dump z\n";
    put_file(in.bin + "/fileid.dat", dat + "0@" + std::string(42, 'A') + "\n");
    put_file(in.work + "/t", "MZ");
    const run_res res = run_prog(
        in, "/bin/bash", "bash",
        {"-c", "\"$0\" t 2>&1 | /usr/bin/head -1; echo \"${PIPESTATUS[0]}\"",
         in.bin + "/korvo"});
    EXPECT_EQ(res.out, banner + "255\n");
    EXPECT_FALSE(file_exists(in.bin + "/fileid.idx"));
    expect_clean_bin(in);
}

// A line of /proc/<pid>/status that holds a signal set, as its mask.
std::uint64_t sig_set(const std::string &line)
{
    return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
}

// The signal sets of a status file, blocked and ignored, as lines.
std::string blk_ign(std::istream &status)
{
    // The C library's posix_spawn leaves the realtime signals that it keeps
    // for itself (from 32 up to SIGRTMIN) ignored in the child.
    std::uint64_t own = 0;
    for (int sig = 32; sig < SIGRTMIN; ++sig)
        own |= std::uint64_t{1} << (sig - 1);
    std::string got;
    for (std::string l; std::getline(status, l);) {
        if (l.starts_with("SigBlk:"))
            got += "blocked " + std::to_string(sig_set(l)) + "\n";
        if (l.starts_with("SigIgn:"))
            got += "ignored " + std::to_string(sig_set(l) & ~own) + "\n";
    }
    return got;
}

// The command launched after a build starts with the signals as the run
// began: none blocked, none ignored that the caller did not ignore.
TEST_F(Fault, SignalsCleanForCommand)
{
    put_file(in.bin + "/fileid.dat",
             "0@4D@/bin/grep ^Sig[BI] /proc/self/status\n");
    put_file(in.work + "/t", "MZ");
    std::ifstream self("/proc/self/status");
    const std::string want = blk_ign(self);
    ASSERT_FALSE(file_exists(in.bin + "/fileid.idx"));
    for (const char *run : {"WithBuild", "WithoutBuild"}) {
        SCOPED_TRACE(run);
        const run_res res = run_korvo(in, {"t"});
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, banner);
        std::istringstream got(res.out);
        EXPECT_EQ(blk_ign(got), want) << res.out;
    }
}

// The rule file edited shorter after an index without a stamp (made by
// hand) and newer than it was written: the action position lies past its
// end and gives an empty command.
TEST_F(Fault, RuleFileShrinks)
{
    put_file(in.bin + "/fileid.dat", "0@4D@x\n");
    put_file(in.bin + "/fileid.idx", idx_header() + idx_rec_bytes(0, "M", 38));
    put_file(in.work + "/t", "MZ");
    unlink((in.work + "/args.out").c_str());
    const run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"<none>"});
}

TEST_F(Fault, RuleFileRemovedAfterBuild)
{
    put_file(in.bin + "/fileid.dat", "0@4D@argv_dump %f\n");
    put_file(in.work + "/t", "MZ");
    ASSERT_EQ(run_korvo(in, {"t"}).status, 0);
    unlink((in.bin + "/fileid.dat").c_str());
    const run_res res = run_korvo(in, {"t"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.err, banner + "Cannot find fileid.dat !\n");
}

// Where a file system keeps whole seconds (ext4 with 128-byte inodes), a
// rule file written, indexed and edited in place within one second keeps
// its size, its times and its inode: only its bytes tell it from the one
// indexed, and korvo, which trusts a stamp only for rules older than the
// index, compares them; the same for a build during which the rule file is
// edited in place: the build compares the bytes after it has read them, and
// keeps its index out. The file system is a loop-mounted image in a mount
// namespace of the test's own.
TEST_F(Fault, SameSecondEditOnWholeSecondTimes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    // A root directory that is no mount point (a chroot) cannot be made
    // private in a namespace.
    if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace of its own here";
    // In the namespace: mount, then up to ten tries to write, index and
    // edit within one second; the rule file's status before and after the
    // edit and after the last run, and korvo's status, go to files.
    const std::string script = R"sh(
set -u
d=$1 m=$1/mnt
mount -o loop "$d/img" "$m" 2>"$d/mount.err" || exit 77
cp "$d/bin/korvo" "$d/bin/argv_dump" "$m/"
export PATH="$m:$PATH"
st() { stat -c '%d %i %s %Y %Z' "$m/fileid.dat"; }
for try in 1 2 3 4 5 6 7 8 9 10; do
    rm -f "$m/fileid.idx"
    printf '0@4D5A@argv_dump old %%f
' >"$m/fileid.dat"
    (cd "$d/work" && "$m/korvo" t 2>/dev/null)
    st >"$d/before"
    printf '0@4D5A@argv_dump new %%f
' >"$m/fileid.dat"
    st >"$d/after"
    cmp -s "$d/before" "$d/after" &&
        [ "$(stat -c %Y "$m/fileid.idx")" = "$(stat -c %Y "$m/fileid.dat")" ] &&
        break
done
stat -c '%y %z' "$m/fileid.dat" >"$d/times"
rm -f "$d/work/args.out"
(cd "$d/work" && "$m/korvo" t 2>/dev/null)
echo $? >"$d/status"
st >"$d/last"
cp "$m/fileid.idx" "$d/idx"
mv "$d/work/args.out" "$d/args.first"
# An edit in place during a build, within the second in which it began:
# the index is kept out.
for try in 1 2 3 4 5 6 7 8 9 10; do
    rm -f "$m/fileid.idx"
    cp "$d/big.dat" "$m/fileid.dat"
    st >"$d/big.before"
    (cd "$d/work" && "$m/korvo" t 2>/dev/null) &
    n=0
    until ls "$m" | grep -q '^fileid.idx.tmp' || [ $n -gt 20000 ]; do
        n=$((n + 1))
    done
    printf '0@4D5A@argv_dump y\n' | dd of="$m/fileid.dat" conv=notrunc 2>/dev/null
    wait
    st >"$d/big.after"
    cmp -s "$d/big.before" "$d/big.after" && break
done
ls "$m" >"$d/big.files"
mv "$d/args.first" "$d/work/args.out"
umount "$m"
)sh";
    put_file(in.root + "/script", script);
    put_file(in.work + "/t", "MZ");
    std::string big;
    for (int i = 0; i < 400000; ++i)
        big += "0@5A5A@argv_dump z\n";
    put_file(in.root + "/big.dat", big + "0@4D@argv_dump %f\n");
    fs::create_directory(in.root + "/mnt");
    const std::string img = in.root + "/img";
    const std::string mk = "truncate -s 32M " + img +
                           " && mkfs.ext4 -q -F -I 128 " + img +
                           " >/dev/null 2>&1";
    if (std::system(mk.c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 cannot make an image";
    const std::string run = "unshare -m --propagation private bash " + in.root +
                            "/script " + in.root;
    const int rc = std::system(run.c_str());
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77)
        GTEST_SKIP() << "cannot mount an image: "
                     << get_file(in.root + "/mount.err");
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    // The file system keeps whole seconds, and the edit kept the status.
    EXPECT_NE(get_file(in.root + "/times").find(".000000000 "),
              std::string::npos);
    ASSERT_EQ(get_file(in.root + "/before"), get_file(in.root + "/after"));
    EXPECT_EQ(get_file(in.root + "/status"), "0\n");
    EXPECT_EQ(dumped_args(in), (std::vector<std::string>{"new", "t"}));
    // Built anew: the edited rules' record, the stamp of the file as it is.
    std::istringstream last(get_file(in.root + "/last"));
    std::array<std::uint64_t, 7> f{};
    last >> f[0] >> f[1] >> f[2] >> f[3] >> f[5];
    EXPECT_EQ(get_file(in.root + "/idx"),
              idx_header() + idx_rec_bytes(0, "MZ", 7) +
                  stamp_for(f, "0@4D5A@argv_dump new %f\n"));
    // Edited during the build with its status unchanged: kept out.
    ASSERT_EQ(get_file(in.root + "/big.before"),
              get_file(in.root + "/big.after"));
    EXPECT_EQ(get_file(in.root + "/big.files"),
              "argv_dump\nfileid.dat\nkorvo\nlost+found\n");
}

} // namespace
