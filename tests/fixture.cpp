// Black-box runs of the built program.
#include "tests/fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

inst make_inst()
{
    const fs::path tmp = fs::temp_directory_path();

    // Run as root, the programs run as nobody, who must be able to enter
    // the scratch folders: said once, rather than as each run's failure to
    // start.
    struct stat st {};

    if (geteuid() == 0 && stat(tmp.c_str(), &st) == 0 &&
        (st.st_mode & S_IXOTH) == 0) {
        std::fprintf(stderr,
                     "%s: the tests run the programs as nobody, who cannot "
                     "enter it: chmod o+x it, or set TMPDIR to another\n",
                     tmp.c_str());
        std::abort();
    }
    std::string tmpl = (tmp / "korvo.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    inst in{tmpl, tmpl + "/bin", tmpl + "/work"};
    fs::create_directory(in.bin);
    fs::create_directory(in.work);
    // Copies, not links: the program looks for its data beside its own file.
    fs::copy_file(KORVO_BIN, in.bin + "/korvo");
    fs::copy_file(ARGV_DUMP_BIN, in.bin + "/argv_dump");
    return in;
}

void inst_test::SetUp()
{
    in = make_inst();
}

void inst_test::TearDown()
{
    if (HasFailure() && keep_asked())
        std::fprintf(stderr, "kept %s\n", in.root.c_str());
    else
        drop_inst(in);
}

void expect_clean_bin(const inst &in)
{
    for (const auto &e : fs::directory_iterator(in.bin)) {
        const auto n = e.path().filename().string();
        EXPECT_TRUE(n == "korvo" || n == "korvo-rules" || n == "argv_dump" ||
                    n == "fileid.dat" || n == "fileid.idx")
            << "left behind: " << n;
    }
}

void drop_inst(const inst &in)
{
    // Directories a test made read-only must be writable to be removed.
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(in.root, ec))
        if (e.is_directory(ec))
            fs::permissions(e.path(), fs::perms::owner_all,
                            fs::perm_options::add, ec);
    fs::remove_all(in.root, ec);
}

void put_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string get_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return "<none>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The user that runs the program when the tests run as root.
constexpr uid_t nobody = 65534;

// Only what is not the user's yet: a change of owner, even to the same one,
// changes a file's status time, which korvo checks in the index's stamp.
static void own(const std::string &path)
{
    struct stat st {};

    if (lstat(path.c_str(), &st) == 0 && st.st_uid == nobody &&
        st.st_gid == nobody)
        return;
    static_cast<void>(lchown(path.c_str(), nobody, nobody));
}

static void hand_over(const inst &in)
{
    if (geteuid() != 0)
        return;
    own(in.root);
    for (const auto &e : fs::recursive_directory_iterator(in.root))
        own(e.path().string());
}

int start_prog(const inst &in, const std::string &exe, const std::string &argv0,
               const std::vector<std::string> &args,
               const std::vector<std::string> &env, const std::string &tag)
{
    hand_over(in);
    const std::string out_path = in.root + "/stdout" + tag;
    const std::string err_path = in.root + "/stderr" + tag;
    // The row's own PATH, when it has one, stands first and so wins.
    std::vector<std::string> envs;
    bool path = true;
    for (const auto &e : env) {
        if (e == "-PATH")
            path = false;
        else
            envs.push_back(e);
    }
    if (path)
        envs.push_back("PATH=" + in.bin);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(argv0.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const auto &e : envs)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int o =
            open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e =
            open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int n = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || n < 0)
            _exit(120);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                               setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(122);
        if (chdir(in.work.c_str()) != 0)
            _exit(120);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(121);
    }
    return pid;
}

run_res wait_prog(const inst &in, int pid, const std::string &tag)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            std::abort();
    run_res r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = get_file(in.root + "/stdout" + tag);
    r.err = get_file(in.root + "/stderr" + tag);
    return r;
}

run_res run_korvo(const inst &in, const std::vector<std::string> &args,
                  const std::vector<std::string> &env)
{
    return run_prog(in, in.bin + "/korvo", in.bin + "/korvo", args, env);
}

bool file_status(const std::string &path, std::array<std::uint64_t, 7> &f)
{
    struct stat st {};

    if (stat(path.c_str(), &st) != 0)
        return false;
    f = {st.st_dev,
         st.st_ino,
         static_cast<std::uint64_t>(st.st_size),
         static_cast<std::uint64_t>(st.st_mtim.tv_sec),
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
         static_cast<std::uint64_t>(st.st_ctim.tv_sec),
         static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
    return true;
}
