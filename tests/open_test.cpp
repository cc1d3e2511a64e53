// korvo-open, black-box: a desktop made by the test (its XDG directories,
// .desktop entries whose Exec is the recorder, mimeapps.list), korvo and
// the shipped rules in front of it, and one real viewer under Xvfb.
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fixture.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

// An 8x8 red PNG image, whole, that a real viewer shows.
const std::string png_bytes =
    "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x08\0\0\0\x08\x08\x02\0\0\0\x4b\x6d"
    "\x29\xdc\0\0\0\x11IDAT\x78\xda\x63\xf8\xcf\xc0\x80\x15\x31\x0c\x2d\x09\0"
    "\x28\xff\x3f\xc1\xce\x77\xc8\x4f\0\0\0\0IEND\xae\x42\x60\x82"s;
const std::string pdf_bytes = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"s;
const std::string flac_bytes = "fLaC\0\0\0\x22\x10\0\x10\0"s;

// One application of the test's desktop: its entry's file name and text.
struct entry {
    std::string file;
    std::string text;
};

static std::string app_entry(const std::string &name, const std::string &exec,
                             const std::string &types,
                             const std::string &more = "")
{
    return "[Desktop Entry]\nType=Application\nName=" + name +
           "\nExec=" + exec + "\nMimeType=" + types + "\n" + more;
}

// The applications of the usual desktop: one for each true type, and one
// that the file names would choose (text, MP3 and PDF by name).
static std::vector<entry> usual_apps()
{
    return {
        {"images.desktop",
         app_entry("Images", "argv_dump images %f", "image/png;")},
        {"docs.desktop",
         app_entry("Documents", "argv_dump docs %f", "application/pdf;")},
        {"music.desktop",
         app_entry("Music", "argv_dump music %f", "audio/flac;")},
        {"byname.desktop",
         app_entry("By Name", "argv_dump byname %f", "text/plain;audio/mpeg;")},
    };
}

const std::string usual_defaults = "[Default Applications]\n"
                                   "image/png=images.desktop\n"
                                   "application/pdf=docs.desktop\n"
                                   "audio/flac=music.desktop\n"
                                   "text/plain=byname.desktop\n"
                                   "audio/mpeg=byname.desktop\n";

// A desktop of the test's own: every directory that GIO reads is in the
// installation, so that the machine's own settings cannot leak in; no
// session bus, the local file system only.
class OpenDesk : public inst_test {
  protected:
    void SetUp() override
    {
        inst_test::SetUp();
        fs::copy_file(KORVO_OPEN_BIN, in.bin + "/korvo-open");
        fs::copy_file(SHIPPED_RULES, in.bin + "/fileid.dat");
        desk = in.root + "/desk";
        for (const char *d :
             {"/data/applications", "/config", "/sysdata", "/sysconf"})
            fs::create_directories(desk + d);
        // The system's database of MIME types (not its applications): with
        // it, a file's name could suggest a type.
        std::error_code ec;
        fs::create_directory_symlink("/usr/share/mime", desk + "/sysdata/mime",
                                     ec);
    }

    void desktop(const std::vector<entry> &apps, const std::string &defaults)
    {
        for (const auto &a : apps)
            put_file(desk + "/data/applications/" + a.file, a.text);
        put_file(desk + "/config/mimeapps.list", defaults);
    }

    std::vector<std::string> env(std::vector<std::string> more) const
    {
        more.insert(more.end(),
                    {"XDG_DATA_HOME=" + desk + "/data",
                     "XDG_CONFIG_HOME=" + desk + "/config",
                     "XDG_DATA_DIRS=" + desk + "/sysdata",
                     "XDG_CONFIG_DIRS=" + desk + "/sysconf",
                     "GIO_USE_VFS=local",
                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + desk + "/no-bus"});
        return more;
    }

    run_res open(const std::vector<std::string> &args,
                 const std::vector<std::string> &more = {"DISPLAY=:97"})
    {
        return run_prog(in, in.bin + "/korvo-open", "korvo-open", args,
                        env(more));
    }

    std::string desk;
};

// What the recorder received, once it ran: the application starts on its
// own, after korvo-open has ended. argv_dump writes its file in one go.
static std::vector<std::string> recorded(const inst &in)
{
    const std::string path = in.work + "/args.out";
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::file_size(path, ec) > 0 && !ec)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return dumped_args(in);
}

struct korvo_row {
    const char *name;
    std::string file;  // the target's name in work/
    std::string bytes; // its content
    std::vector<std::string> env = {"DISPLAY=:97"};
    std::vector<entry> apps = usual_apps();
    std::string defaults = usual_defaults;
    int status = 0;
    std::string err;               // after the banner
    std::vector<std::string> args; // the recorder's, "@" for work/
};

[[maybe_unused]] void PrintTo(const korvo_row &r, std::ostream *os)
{
    *os << r.name;
}

class OpenThroughKorvo : public OpenDesk,
                         public testing::WithParamInterface<korvo_row> {};

TEST_P(OpenThroughKorvo, Row)
{
    const korvo_row &r = GetParam();
    desktop(r.apps, r.defaults);
    put_file(in.work + "/" + r.file, r.bytes);
    const run_res res = run_korvo(in, {r.file}, env(r.env));
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.err, banner + r.err);
    EXPECT_EQ(res.out, "");
    std::vector<std::string> want = r.args;
    for (auto &w : want)
        if (w.starts_with('@'))
            w = in.work + "/" + w.substr(1);
    EXPECT_EQ(r.status == 0 ? recorded(in) : dumped_args(in), want);
}

const std::string png_none =
    "korvo-open: no application opens image/png (photo.png); choose one "
    "with: xdg-mime default NAME.desktop image/png\n";

const korvo_row korvo_rows[] = {
    {.name = "PngNamedPdf",
     .file = "photo.pdf",
     .bytes = png_bytes,
     .args = {"images", "@photo.pdf"}},
    {.name = "PdfNamedTxt",
     .file = "notes.txt",
     .bytes = pdf_bytes,
     .args = {"docs", "@notes.txt"}},
    {.name = "FlacNamedMp3",
     .file = "song.mp3",
     .bytes = flac_bytes,
     .args = {"music", "@song.mp3"}},
    {.name = "Spaces",
     .file = "my  photo .png",
     .bytes = png_bytes,
     .args = {"images", "@my  photo .png"}},
    {.name = "Quotes",
     .file = "it's \"a\" `x` $HOME.png",
     .bytes = png_bytes,
     .args = {"images", "@it's \"a\" `x` $HOME.png"}},
    {.name = "Newline",
     .file = "two\nlines.png",
     .bytes = png_bytes,
     .args = {"images", "@two\nlines.png"}},
    {.name = "LeadingDash",
     .file = "-v.png",
     .bytes = png_bytes,
     .args = {"images", "@-v.png"}},
    {.name = "NotUtf8",
     .file = "\xff\xfe caf\xe9.png",
     .bytes = png_bytes,
     .args = {"images", "@\xff\xfe caf\xe9.png"}},
    {.name = "FileUri",
     .file = "photo.png",
     .bytes = png_bytes,
     .apps = {{"images.desktop",
               app_entry("Images", "argv_dump uri %u", "image/png;")}},
     .args = {"uri", "@photo.png"}},
    {.name = "NoDefault",
     .file = "photo.png",
     .bytes = png_bytes,
     .apps = {},
     .defaults = "",
     .status = 3,
     .err = png_none,
     .args = {"<none>"}},
    {.name = "DefaultEntryGone",
     .file = "photo.png",
     .bytes = png_bytes,
     .apps = {},
     .defaults = "[Default Applications]\nimage/png=gone.desktop\n",
     .status = 3,
     .err = png_none,
     .args = {"<none>"}},
    // Another application says it opens the type, in the index of the
    // entries' types that the system keeps (update-desktop-database).
    {.name = "DefaultGoneAnotherClaims",
     .file = "photo.png",
     .bytes = png_bytes,
     .apps = {usual_apps()[0],
              {"mimeinfo.cache", "[MIME Cache]\nimage/png=images.desktop;\n"}},
     .defaults = "[Default Applications]\nimage/png=gone.desktop\n",
     .args = {"images", "@photo.png"}},
    {.name = "NoDisplay",
     .file = "photo.png",
     .bytes = png_bytes,
     .env = {},
     .status = 3,
     .err = "korvo-open: no display for Images (images.desktop) to open "
            "image/png (photo.png): neither DISPLAY nor WAYLAND_DISPLAY is "
            "set\n",
     .args = {"<none>"}},
    {.name = "EmptyDisplay",
     .file = "photo.png",
     .bytes = png_bytes,
     .env = {"DISPLAY=", "WAYLAND_DISPLAY="},
     .status = 3,
     .err = "korvo-open: no display for Images (images.desktop) to open "
            "image/png (photo.png): neither DISPLAY nor WAYLAND_DISPLAY is "
            "set\n",
     .args = {"<none>"}},
    {.name = "WaylandOnly",
     .file = "photo.png",
     .bytes = png_bytes,
     .env = {"WAYLAND_DISPLAY=wayland-7"},
     .args = {"images", "@photo.png"}},
    // No session bus: GIO runs the entry's Exec line instead.
    {.name = "DbusActivatableWithoutBus",
     .file = "photo.png",
     .bytes = png_bytes,
     .apps = {{"org.korvo.Images.desktop",
               app_entry("Images", "argv_dump dbus %f", "image/png;",
                         "DBusActivatable=true\n")}},
     .defaults = "[Default Applications]\nimage/png=org.korvo.Images.desktop\n",
     .args = {"dbus", "@photo.png"}},
    // Outside a terminal, GIO looks for a terminal window to run it in.
    {.name = "TerminalAppNoTerminalEmulator",
     .file = "photo.png",
     .bytes = png_bytes,
     .apps = {{"images.desktop", app_entry("Images", "argv_dump term %f",
                                           "image/png;", "Terminal=true\n")}},
     .status = 1,
     .err = "korvo-open: cannot open photo.png (image/png) with Images "
            "(images.desktop): Unable to find terminal required for "
            "application\n",
     .args = {"<none>"}},
    {.name = "TerminalAppNoTerminalNoDisplay",
     .file = "photo.png",
     .bytes = png_bytes,
     .env = {},
     .apps = {{"images.desktop", app_entry("Images", "argv_dump term %f",
                                           "image/png;", "Terminal=true\n")}},
     .status = 3,
     .err = "korvo-open: no display for Images (images.desktop) to open "
            "image/png (photo.png): neither DISPLAY nor WAYLAND_DISPLAY is "
            "set\n",
     .args = {"<none>"}},
};

INSTANTIATE_TEST_SUITE_P(Desktop, OpenThroughKorvo,
                         testing::ValuesIn(korvo_rows),
                         [](const auto &row) { return row.param.name; });

// korvo-open run under script(1): its standard input and output are a
// terminal, in which a program for a terminal runs in the foreground.
TEST_F(OpenDesk, TerminalAppRunsInTheTerminal)
{
    desktop({{"pager.desktop", app_entry("Pager", "argv_dump pager %f",
                                         "image/png;", "Terminal=true\n")}},
            "[Default Applications]\nimage/png=pager.desktop\n");
    put_file(in.work + "/-photo.pdf", png_bytes);
    // Through korvo, and korvo-open alone started with the ends of
    // children ignored, as bash's trap '' CHLD leaves them for the
    // programs it starts (dash keeps them).
    for (const std::string &cmd : {in.bin + "/korvo -photo.pdf",
                                   "trap '' CHLD; exec " + in.bin +
                                       "/korvo-open image/png -photo.pdf"}) {
        SCOPED_TRACE(cmd);
        fs::remove(in.work + "/args.out");
        const run_res res = run_prog(
            in, "/usr/bin/script", "script", {"-qec", cmd, "/dev/null"},
            env({"ARGV_DUMP_STATUS=7", "SHELL=/bin/bash"}));
        // Its status is the program's own, so it ended before its caller.
        EXPECT_EQ(res.status, 7) << res.out << res.err;
        EXPECT_EQ(dumped_args(in),
                  (std::vector<std::string>{"pager", in.work + "/-photo.pdf"}));
    }
}

struct direct_row {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> env = {"DISPLAY=:97"};
    int status = 0;
    std::string out;
    std::string err;
};

[[maybe_unused]] void PrintTo(const direct_row &r, std::ostream *os)
{
    *os << r.name;
}

class OpenDirect : public OpenDesk,
                   public testing::WithParamInterface<direct_row> {};

TEST_P(OpenDirect, Row)
{
    const direct_row &r = GetParam();
    desktop(usual_apps(), usual_defaults);
    put_file(in.work + "/photo.png", png_bytes);
    const run_res res = open(r.args, r.env);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.err, r.err);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"<none>"});
}

const std::string see_help = " (see korvo-open --help)\n";

const direct_row direct_rows[] = {
    {.name = "QueryNames",
     .args = {"--query", "image/png"},
     .out = "Images (images.desktop)\n"},
    {.name = "QueryWithoutDisplay",
     .args = {"--query", "image/png"},
     .env = {},
     .status = 3,
     .err = "korvo-open: no display for Images (images.desktop) to open "
            "image/png: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
    {.name = "QueryNone",
     .args = {"--query", "image/gif"},
     .status = 3,
     .err = "korvo-open: no application opens image/gif; choose one with: "
            "xdg-mime default NAME.desktop image/gif\n"},
    {.name = "QueryBadType",
     .args = {"--query", "png"},
     .status = 2,
     .err = "korvo-open: not a MIME type of the form type/subtype: png" +
            see_help},
    {.name = "QueryNoType",
     .args = {"--query"},
     .status = 2,
     .err = "korvo-open: --query takes one TYPE" + see_help},
    {.name = "NoArguments",
     .args = {},
     .status = 2,
     .err = "korvo-open: give a TYPE and a FILE" + see_help},
    {.name = "NoFile",
     .args = {"image/png"},
     .status = 2,
     .err = "korvo-open: give a TYPE and a FILE" + see_help},
    {.name = "ExtraArgument",
     .args = {"image/png", "photo.png", "more"},
     .status = 2,
     .err = "korvo-open: give a TYPE and a FILE" + see_help},
    {.name = "BadType",
     .args = {"png", "photo.png"},
     .status = 2,
     .err = "korvo-open: not a MIME type of the form type/subtype: png" +
            see_help},
    {.name = "UnknownOption",
     .args = {"-x", "image/png", "photo.png"},
     .status = 2,
     .err = "korvo-open: unknown option -x" + see_help},
    {.name = "MissingFile",
     .args = {"image/png", "gone.png"},
     .status = 2,
     .err = "korvo-open: cannot open gone.png (image/png): no such file\n"},
    {.name = "Version", .args = {"--version"}, .out = "korvo-open 0.1\n"},
};

INSTANTIATE_TEST_SUITE_P(Desktop, OpenDirect, testing::ValuesIn(direct_rows),
                         [](const auto &row) { return row.param.name; });

TEST_F(OpenDesk, HelpShowsUsageAndStatuses)
{
    const run_res res = open({"--help"});
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(res.out.starts_with("Usage: korvo-open TYPE FILE\n"))
        << res.out;
    EXPECT_NE(res.out.find("3 no application opens TYPE"), std::string::npos);
    EXPECT_EQ(res.err, "");
}

// Run directly, a name that starts with "-" is the file, after the type,
// with "--" before the type or without, and reaches the application as its
// absolute path.
TEST_F(OpenDesk, DashNameIsTheFile)
{
    desktop(usual_apps(), usual_defaults);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--", "image/png", "--help"},
          std::vector<std::string>{"image/png", "-v"}}) {
        SCOPED_TRACE(args.back());
        put_file(in.work + "/" + args.back(), png_bytes);
        fs::remove(in.work + "/args.out");
        const run_res res = open(args);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(recorded(in), (std::vector<std::string>{
                                    "images", in.work + "/" + args.back()}));
    }
}

// The machine's own applications and defaults, in the standard places, do
// not count: only the directories that the XDG variables name.
TEST_F(OpenDesk, OnlyTheGivenDirectoriesCount)
{
    desktop({}, "");
    fs::create_directories(desk + "/sysdata/applications");
    put_file(desk + "/sysdata/applications/sys.desktop",
             app_entry("System", "argv_dump sys %f", "image/png;"));
    put_file(desk + "/sysconf/mimeapps.list",
             "[Default Applications]\nimage/png=sys.desktop\n");
    const run_res res = open({"--query", "image/png"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "System (sys.desktop)\n");
    // The user's own default comes before the system's.
    desktop(usual_apps(), usual_defaults);
    EXPECT_EQ(open({"--query", "image/png"}).out, "Images (images.desktop)\n");
}

// A real viewer from the system, through its own .desktop entry, on a
// virtual display: its window appears.
TEST_F(OpenDesk, RealViewerUnderXvfb)
{
    const char *entry_path = "/usr/share/applications/feh.desktop";
    for (const char *p : {"/usr/bin/Xvfb", "/usr/bin/feh", "/usr/bin/xwininfo",
                          "/usr/bin/xev", "/usr/bin/xprop", entry_path})
        if (!fs::exists(p))
            GTEST_SKIP() << p << " is missing: install xvfb, feh, x11-utils";
    // Xvfb picks a free display itself and writes its number to the pipe
    // once it takes connections.
    std::array<int, 2> fds{};
    ASSERT_EQ(pipe(fds.data()), 0);
    const pid_t x = fork();
    if (x == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten",
              "tcp", "-screen", "0", "320x240x24",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string num;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    close(fds[0]);
    if (num.empty()) {
        kill(x, SIGTERM);
        waitpid(x, nullptr, 0);
        FAIL() << "Xvfb did not start";
    }
    const std::string disp = ":" + num;
    // xev tells what happens on the display: a property set on the root
    // window, which shows that it listens, and each window mapped.
    std::array<int, 2> evp{};
    ASSERT_EQ(pipe(evp.data()), 0);
    const pid_t xe = fork();
    if (xe == 0) {
        dup2(evp[1], 1);
        close(evp[0]);
        close(evp[1]);
        execl("/usr/bin/xev", "xev", "-display", disp.c_str(), "-root",
              "-event", "substructure", "-event", "property",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(evp[1]);
    std::string said;
    // Waits until xev tells `what`; false when it ends, or says nothing
    // for `ms`, first.
    const auto heard = [&](const std::string &what, int ms) {
        for (;;) {
            const auto at = said.find(what);
            if (at != std::string::npos) {
                said.erase(0, at + what.size());
                return true;
            }
            pollfd p{evp[0], POLLIN, 0};
            std::array<char, 4096> b{};
            const ssize_t n =
                poll(&p, 1, ms) == 1 ? read(evp[0], b.data(), b.size()) : 0;
            if (n <= 0)
                return false;
            said.append(b.data(), static_cast<std::size_t>(n));
        }
    };
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
        run_prog(in, "/usr/bin/xprop", "xprop",
                 {"-display", disp, "-root", "-f", "KORVO_TEST", "8s", "-set",
                  "KORVO_TEST", "ready"});
        ready = heard("PropertyNotify", 1000);
    }
    EXPECT_TRUE(ready) << "xev does not listen";
    // The system's data directory holds feh's entry; the default is the
    // test's, in its own configuration.
    put_file(desk + "/config/mimeapps.list",
             "[Default Applications]\nimage/png=feh.desktop\n");
    put_file(in.work + "/red dot.pdf", png_bytes);
    const run_res res =
        run_korvo(in, {"red dot.pdf"},
                  env({"DISPLAY=" + disp, "PATH=" + in.bin + ":/usr/bin:/bin",
                       "XDG_DATA_DIRS=/usr/share"}));
    EXPECT_EQ(res.status, 0) << res.err;
    // Each window mapped may be feh's, named after the file; a machine
    // under load takes its time, a display that stays silent for five
    // minutes shows none.
    std::string tree;
    while (ready && res.status == 0 &&
           tree.find("red dot.pdf") == std::string::npos &&
           heard("MapNotify", 300000)) {
        const run_res w = run_prog(in, "/usr/bin/xwininfo", "xwininfo",
                                   {"-root", "-tree", "-display", disp});
        tree = w.out;
    }
    kill(xe, SIGTERM);
    waitpid(xe, nullptr, 0);
    close(evp[0]);
    // Ending the display ends feh with it.
    kill(x, SIGTERM);
    waitpid(x, nullptr, 0);
    EXPECT_NE(tree.find("feh"), std::string::npos) << tree;
    EXPECT_NE(tree.find(in.work + "/red dot.pdf"), std::string::npos) << tree;
}
