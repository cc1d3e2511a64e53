// korvo-open, black-box: a desktop made by the test (its XDG directories,
// .desktop entries whose Exec is the recorder, mimeapps.list), korvo and
// the shipped rules in front of it, and one real viewer under Xvfb.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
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
const std::string text_bytes = "Shopping:\n- bread\n- 2 apples\n";
const std::string json_bytes =
    "{\n  \"name\": \"korvo\",\n  \"n\": [1, 2]\n}\n";
const std::string python_bytes =
    "import os\n\ndef main():\n    print(os.getcwd())\n";
const std::string svg_bytes =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
    "width=\"8\" height=\"8\"/>\n";
// The EBML header of a WebM file, as a muxer writes it.
const std::string webm_bytes =
    "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04"
    "\x42\xf3\x81\x08\x42\x82\x84webm\x42\x87\x81\x02\x42\x85\x81\x02"s;
// A Windows program without the usual DOS stub ("This program cannot be run
// in DOS mode"): its PE header right after the DOS header.
const std::string pe_bytes =
    "MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0\xb8\0\0\0\0\0\0\0\x40"s +
    std::string(35, '\0') + "\x40\0\0\0PE\0\0\x4c\x01\x01\0"s;

// Bytes of no type: the same each run, with control bytes all through.
static std::string noise_bytes()
{
    std::string s;
    unsigned x = 20261225;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245 + 12345;
        s += static_cast<char>(x >> 16);
    }
    return s;
}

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
        // What a Windows emulator's entry says: it runs the file it opens.
        {"wine.desktop", app_entry("Wine", "argv_dump wine %f",
                                   "application/x-ms-dos-executable;")},
    };
}

const std::string usual_defaults = "[Default Applications]\n"
                                   "image/png=images.desktop\n"
                                   "application/pdf=docs.desktop\n"
                                   "audio/flac=music.desktop\n"
                                   "text/plain=byname.desktop\n"
                                   "audio/mpeg=byname.desktop\n"
                                   "application/x-ms-dos-executable="
                                   "wine.desktop\n";

// A desktop that opens text, images (SVG too), XML and videos, each with an
// application of its own.
static std::vector<entry> media_apps()
{
    return {
        {"text.desktop", app_entry("Text", "argv_dump text %f", "text/plain;")},
        {"images.desktop", app_entry("Images", "argv_dump images %f",
                                     "image/png;image/svg+xml;")},
        {"xml.desktop",
         app_entry("XML", "argv_dump xml %f", "application/xml;")},
        {"mkv.desktop",
         app_entry("Matroska", "argv_dump mkv %f", "video/x-matroska;")},
        {"webm.desktop", app_entry("WebM", "argv_dump webm %f", "video/webm;")},
        usual_apps()[4],
    };
}

const std::string media_defaults = "[Default Applications]\n"
                                   "text/plain=text.desktop\n"
                                   "image/svg+xml=images.desktop\n"
                                   "application/xml=xml.desktop\n"
                                   "video/x-matroska=mkv.desktop\n"
                                   "video/webm=webm.desktop\n"
                                   "application/x-ms-dos-executable="
                                   "wine.desktop\n";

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
    std::string out;               // korvo's standard output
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
    // The last rule's `file`, where nothing opens the file: a recorder too.
    fs::copy_file(ARGV_DUMP_BIN, in.bin + "/file");
    const run_res res = run_korvo(in, {r.file}, env(r.env));
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.err, banner + r.err);
    EXPECT_EQ(res.out, r.out);
    std::vector<std::string> want = r.args;
    for (auto &w : want)
        if (w.starts_with('@'))
            w = in.work + "/" + w.substr(1);
    EXPECT_EQ(r.status == 0 ? recorded(in) : dumped_args(in), want);
}

// The rows of a file that no rule names by its format, or names by its
// container, opened as the type that its bytes show.
const korvo_row narrow_rows[] = {
    {.name = "TextNamedPng",
     .file = "notes.png",
     .bytes = text_bytes,
     .apps = media_apps(),
     .defaults = media_defaults,
     .args = {"text", "@notes.png"}},
    {.name = "JsonNamedBin",
     .file = "data.bin",
     .bytes = json_bytes,
     .apps = media_apps(),
     .defaults = media_defaults,
     .args = {"text", "@data.bin"}},
    {.name = "PythonNamedJpg",
     .file = "script.jpg",
     .bytes = python_bytes,
     .apps = media_apps(),
     .defaults = media_defaults,
     .args = {"text", "@script.jpg"}},
    // The rule says XML; the database, an SVG image.
    {.name = "SvgNamedTxt",
     .file = "pic.txt",
     .bytes = svg_bytes,
     .apps = media_apps(),
     .defaults = media_defaults,
     .args = {"images", "@pic.txt"}},
    {.name = "WebmNamedMkv",
     .file = "clip.mkv",
     .bytes = webm_bytes,
     .apps = media_apps(),
     .defaults = media_defaults,
     .args = {"webm", "@clip.mkv"}},
    // Nothing chosen for WebM: the application of Matroska, the rule's.
    {.name = "WebmNamedMkvNoWebmApp",
     .file = "clip.mkv",
     .bytes = webm_bytes,
     .apps = {media_apps()[3]},
     .defaults = "[Default Applications]\nvideo/x-matroska=mkv.desktop\n",
     .args = {"mkv", "@clip.mkv"}},
    // Bytes of no type: the last rule's file describes them.
    {.name = "NoiseRunsFile",
     .file = "noise.png",
     .bytes = noise_bytes(),
     .apps = media_apps(),
     .defaults = media_defaults,
     .args = {"noise.png"}},
    // A program named as a picture: the emulator that its type's default
    // is never starts; file describes it.
    {.name = "ProgramNamedPhoto",
     .file = "photo.jpg",
     .bytes = pe_bytes,
     .apps = media_apps(),
     .defaults = media_defaults,
     .err = "korvo-open: photo.jpg holds a program "
            "(application/x-ms-dos-executable), which opening never runs; a "
            "rule that names the type opens it\n",
     .args = {"photo.jpg"}},
    {.name = "TextNoApplicationRunsFile",
     .file = "notes.png",
     .bytes = text_bytes,
     .apps = {},
     .defaults = "",
     .args = {"notes.png"}},
    {.name = "TextNoDisplayRunsFile",
     .file = "notes.png",
     .bytes = text_bytes,
     .env = {},
     .apps = media_apps(),
     .defaults = media_defaults,
     .args = {"notes.png"}},
    {.name = "FileStatusIsTheRuns",
     .file = "notes.png",
     .bytes = text_bytes,
     .env = {"ARGV_DUMP_STATUS=9"},
     .apps = media_apps(),
     .defaults = media_defaults,
     .status = 9,
     .args = {"notes.png"}},
};

INSTANTIATE_TEST_SUITE_P(Narrow, OpenThroughKorvo,
                         testing::ValuesIn(narrow_rows),
                         [](const auto &row) { return row.param.name; });

const std::string png_none =
    "korvo-open: no application opens image/png (PNG image): photo.png; "
    "choose one with: xdg-mime default NAME.desktop image/png\n";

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
     .err = "korvo-open: no application opens image/gif (GIF image); choose "
            "one with: xdg-mime default NAME.desktop image/gif\n"},
    {.name = "QueryBadType",
     .args = {"--query", "png"},
     .status = 2,
     .err = "korvo-open: not a MIME type of the form type/subtype: png" +
            see_help},
    {.name = "QueryNoType",
     .args = {"--query"},
     .status = 2,
     .err = "korvo-open: --query takes a TYPE and at most a FILE" + see_help},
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
    EXPECT_TRUE(
        res.out.starts_with("Usage: korvo-open TYPE FILE [-- COMMAND...]\n"))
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

// The application's environment, line by line, once it wrote it (whole:
// it is renamed into place).
static std::vector<std::string> recorded_env(const inst &in)
{
    const std::string path = in.work + "/env.out";
    for (int i = 0; i < 500 && get_file(path) == "<none>"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::istringstream text(get_file(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// GIO linked into korvo-open loads no GIO module, wherever the environment
// says they lie (a module is built against the shared GLib: a second one in
// the process); with GIO shared, the system's are its own. Either way the
// application gets the environment that korvo-open was given.
TEST_F(OpenDesk, NoModuleAndTheCallersEnvironment)
{
    desktop({{"env.desktop", app_entry("Env",
                                       "/bin/sh -c \"/usr/bin/env >env.tmp && "
                                       "/bin/mv env.tmp env.out\" sh %f",
                                       "image/png;")}},
            "[Default Applications]\nimage/png=env.desktop\n");
    put_file(in.work + "/a.png", png_bytes);
    const std::string mods = GIO_TEST_MODULE_DIR;
    // In the order of their names, as the lines found are sorted.
    const std::vector<std::string> given = {"GIO_EXTRA_MODULES=" + mods,
                                            "GIO_MODULE_DIR=" + mods};
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set ? "set" : "not set");
        fs::remove(in.work + "/env.out");
        std::vector<std::string> more = {"DISPLAY=:97"};
        if (set)
            more.insert(more.end(), given.begin(), given.end());
        const run_res res = open({"image/png", "a.png"}, more);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        std::vector<std::string> got;
        for (const std::string &line : recorded_env(in))
            if (line.starts_with("GIO_MODULE_DIR=") ||
                line.starts_with("GIO_EXTRA_MODULES="))
                got.push_back(line);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, set ? given : std::vector<std::string>{});
#ifdef KORVO_GIO_STATIC
        EXPECT_EQ(get_file(in.work + "/module.loaded"), "<none>");
#endif
    }
}

// korvo-open asks the desktop once and ends: GIO sets up no watch of the
// desktop's directories, whose start and end would cost the run more than
// the rest of the question. The dynamic linker records where each call
// went: none of inotify_init's reaches the C library's.
TEST_F(OpenDesk, NoWatchOfTheDesktop)
{
    desktop(usual_apps(), usual_defaults);
    const run_res res =
        open({"--query", "image/png"},
             {"DISPLAY=:97", "LD_DEBUG=bindings",
              "LD_DEBUG_OUTPUT=" + in.root + "/ld"}); // .PID added
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "Images (images.desktop)\n");
    int records = 0;
    for (const auto &e : fs::directory_iterator(in.root)) {
        if (!e.path().filename().string().starts_with("ld."))
            continue;
        ++records;
        std::istringstream text(get_file(e.path().string()));
        for (std::string line; std::getline(text, line);)
            EXPECT_FALSE(line.find("`inotify_init") != std::string::npos &&
                         line.find("libc.so") != std::string::npos)
                << line;
    }
    EXPECT_GT(records, 0);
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
    // once it takes connections. It must not reset when its last client
    // leaves: xprop may come and go before xev has connected, and xev would
    // then meet a server that refuses it while it starts anew.
    std::array<int, 2> fds{};
    ASSERT_EQ(pipe(fds.data()), 0);
    const pid_t x = fork();
    if (x == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten",
              "tcp", "-noreset", "-screen", "0", "320x240x24",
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

// ---- The launch: D-Bus, the terminal, the name the application gets ----

// The NUL-ended strings of a file that argv_dump wrote; empty when none.
static std::vector<std::string> nul_words(const std::string &path)
{
    const std::string all = get_file(path);
    std::vector<std::string> v;
    for (std::size_t at = 0; all != "<none>" && at < all.size();) {
        const auto z = std::min(all.find('\0', at), all.size());
        v.push_back(all.substr(at, z - at));
        at = z + 1;
    }
    return v;
}

// A D-Bus activatable application: records what org.freedesktop.Application
// is asked in args.out as argv_dump does (the method, then each URI),
// answers once the record is written, and ends.
const char bus_app[] = R"py(import os, sys
from gi.repository import Gio, GLib
name, out = sys.argv[1], sys.argv[2]
iface = Gio.DBusNodeInfo.new_for_xml(
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
    "<method name='Open'><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/></method>"
    "</interface></node>").interfaces[0]
loop = GLib.MainLoop()
def call(conn, sender, path, iface_name, method, params, inv):
    words = [method] + (params.unpack()[0] if method == "Open" else [])
    with open(out, "wb") as f:
        f.write(b"".join(os.fsencode(w) + b"\0" for w in words))
    inv.return_value(None)
    conn.flush_sync(None)
    loop.quit()
conn = Gio.DBusConnection.new_for_address_sync(
    os.environ["DBUS_STARTER_ADDRESS"],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
    Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
# Gone with the bus, as when the test ends before any call.
conn.set_exit_on_close(True)
conn.register_object("/" + name.replace(".", "/"), iface, call, None, None)
conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
               "org.freedesktop.DBus", "RequestName",
               GLib.Variant("(su)", (name, 4)), None, Gio.DBusCallFlags.NONE,
               -1, None)
loop.run()
)py";

// What a session bus allows: anything to anyone.
const std::string bus_policy =
    R"(<policy context="default"><allow send_destination="*" )"
    R"(eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>)";

class OpenLaunch : public OpenDesk {
  protected:
    // The environment of a run, with no bus address at all where `named`
    // is false.
    std::vector<std::string> run_env(std::vector<std::string> more,
                                     bool named = true) const
    {
        std::vector<std::string> e = env(std::move(more));
        if (!named)
            std::erase_if(e, [](const std::string &v) {
                return v.starts_with("DBUS_SESSION_BUS_ADDRESS=");
            });
        return e;
    }

    // A session bus of the test's own at desk/run/bus, whose services are
    // those in desk/services; false when it does not start.
    bool start_bus()
    {
        fs::create_directories(desk + "/run");
        fs::create_directories(desk + "/services");
        put_file(desk + "/bus.conf",
                 "<busconfig><type>session</type><listen>unix:path=" + desk +
                     "/run/bus</listen><auth>EXTERNAL</auth><servicedir>" +
                     desk + "/services</servicedir>" + bus_policy +
                     "</busconfig>\n");
        put_file(desk + "/bus_app.py", bus_app);
        bus_pid = start_prog(in, "/usr/bin/dbus-daemon", "dbus-daemon",
                             {"--nofork", "--nopidfile", "--print-address",
                              "--config-file=" + desk + "/bus.conf"},
                             {}, "bus");
        // It prints its address once it takes connections.
        for (int i = 0; i < 1000; ++i) {
            if (get_file(in.root + "/stdoutbus").find('\n') !=
                std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The service of an application of the bus, named `name`, that
    // `exec` runs.
    void bus_service(const std::string &name, const std::string &exec)
    {
        put_file(desk + "/services/" + name + ".service",
                 "[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n");
    }

    void TearDown() override
    {
        if (bus_pid > 0) {
            kill(bus_pid, SIGTERM);
            wait_prog(in, bus_pid, "bus");
        }
        OpenDesk::TearDown();
    }

    // Runs `cmd` with sh on a terminal of its own (script(1)).
    run_res in_pty(const std::string &cmd, std::vector<std::string> more)
    {
        more.emplace_back("SHELL=/bin/sh");
        return run_prog(in, "/usr/bin/script", "script",
                        {"-qec", cmd, "/dev/null"}, env(std::move(more)));
    }

    int bus_pid = 0;
};

struct bus_row {
    const char *name;
    std::string id;      // the entry's name, without ".desktop"
    std::string service; // its service's Exec line ("" for none); "%a" is
                         // the application above
    bool address = true; // DBUS_SESSION_BUS_ADDRESS set, else the bus is
                         // only at XDG_RUNTIME_DIR
    int status = 0;
    std::string err;
    std::vector<std::string> got; // what the application recorded; "@"
                                  // stands for work/ as a file URI
};

[[maybe_unused]] void PrintTo(const bus_row &r, std::ostream *os)
{
    *os << r.name;
}

class OpenOverBus : public OpenLaunch,
                    public testing::WithParamInterface<bus_row> {};

// A real session bus and a service for the entry: korvo-open ends once the
// application has the file, or with the bus's reason why it has not.
TEST_P(OpenOverBus, Row)
{
    const bus_row &r = GetParam();
    for (const char *p : {"/usr/bin/dbus-daemon", "/usr/bin/python3"})
        if (!fs::exists(p))
            GTEST_SKIP() << p << " is missing: install dbus-daemon, python3-gi";
    if (run_prog(in, "/usr/bin/python3", "python3",
                 {"-c", "from gi.repository import Gio"})
            .status != 0)
        GTEST_SKIP() << "python3-gi is missing";
    ASSERT_TRUE(start_bus()) << get_file(in.root + "/stderrbus");
    desktop({{r.id + ".desktop",
              app_entry("Images", "argv_dump exec %f", "image/png;",
                        "DBusActivatable=true\n")}},
            "[Default Applications]\nimage/png=" + r.id + ".desktop\n");
    if (!r.service.empty()) {
        std::string exec = r.service;
        if (exec == "%a")
            exec = "/usr/bin/python3 " + desk + "/bus_app.py " + r.id + " " +
                   in.work + "/args.out";
        bus_service(r.id, exec);
    }
    put_file(in.work + "/photo.png", png_bytes);
    const std::string addr = "unix:path=" + desk + "/run/bus";
    const run_res res = run_prog(
        in, in.bin + "/korvo-open", "korvo-open", {"image/png", "photo.png"},
        run_env({"DISPLAY=:97", "XDG_RUNTIME_DIR=" + desk + "/run",
                 "DBUS_SESSION_BUS_ADDRESS=" + addr},
                r.address));
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.err, r.err);
    std::vector<std::string> want = r.got;
    for (auto &w : want)
        if (w.starts_with('@'))
            w = "file://" + in.work + "/" + w.substr(1);
    // Read at once: the call was answered before korvo-open ended.
    EXPECT_EQ(dumped_all(in), want);
}

const bus_row bus_rows[] = {
    {.name = "Opens",
     .id = "org.korvo.Images",
     .service = "%a",
     .got = {"Open", "@photo.png"}},
    {.name = "BusOnlyAtRuntimeDir",
     .id = "org.korvo.Images",
     .service = "%a",
     .address = false,
     .got = {"Open", "@photo.png"}},
    {.name = "NoService",
     .id = "org.korvo.Missing",
     .status = 1,
     .err = "korvo-open: cannot open photo.png (image/png) with Images "
            "(org.korvo.Missing.desktop): The name org.korvo.Missing was not "
            "provided by any .service files\n",
     .got = {"<none>"}},
    {.name = "ServiceFails",
     .id = "org.korvo.Broken",
     .service = "/bin/false",
     .status = 1,
     .err = "korvo-open: cannot open photo.png (image/png) with Images "
            "(org.korvo.Broken.desktop): Process org.korvo.Broken exited with "
            "status 1\n",
     .got = {"<none>"}},
};

INSTANTIATE_TEST_SUITE_P(Launch, OpenOverBus, testing::ValuesIn(bus_rows),
                         [](const auto &row) { return row.param.name; });

// With no bus named anywhere, no bus is looked for (GIO would run
// dbus-launch to start one), and the application gets the environment
// that korvo-open got, with GIO's two names of its launch.
TEST_F(OpenLaunch, NoBusNoAttempt)
{
    desktop(usual_apps(), usual_defaults);
    put_file(in.bin + "/dbus-launch", "#!/bin/sh\n: >dbus-launch.ran\n");
    fs::permissions(in.bin + "/dbus-launch", fs::perms::owner_all);
    put_file(in.work + "/photo.png", png_bytes);
    fs::create_directories(desk + "/run");
    const std::vector<std::string> e = run_env(
        {"DISPLAY=:97", "ARGV_DUMP_ENV=1", "XDG_RUNTIME_DIR=" + desk + "/run"},
        false);
    const run_res res = run_prog(in, in.bin + "/korvo-open", "korvo-open",
                                 {"image/png", "photo.png"}, e);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(recorded(in),
              (std::vector<std::string>{"images", in.work + "/photo.png"}));
    EXPECT_FALSE(file_exists(in.work + "/dbus-launch.ran"));
    std::vector<std::string> got = nul_words(in.work + "/env.out");
    ASSERT_FALSE(got.empty());
    std::vector<std::string> want = e;
    want.insert(want.end(), {"PATH=" + in.bin,
                             "GIO_LAUNCHED_DESKTOP_FILE=" + desk +
                                 "/data/applications/images.desktop",
                             "GIO_LAUNCHED_DESKTOP_FILE_PID=" + got.front()});
    got.erase(got.begin());
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// A name with ".." after a link: the application gets the file that the
// system reads there (real/photo.png), not the one beside the link.
TEST_F(OpenLaunch, DotDotAfterLink)
{
    desktop(usual_apps(), usual_defaults);
    fs::create_directories(in.work + "/real/sub");
    fs::create_directory_symlink("real/sub", in.work + "/link");
    put_file(in.work + "/real/photo.png", png_bytes);
    put_file(in.work + "/photo.png", pdf_bytes);
    const run_res res =
        run_korvo(in, {"link/../photo.png"}, env({"DISPLAY=:97"}));
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, banner);
    EXPECT_EQ(recorded(in), (std::vector<std::string>{
                                "images", in.work + "/real/photo.png"}));
}

// --query names a program for a terminal where there is no display: it
// runs in the terminal that korvo-open is asked from.
TEST_F(OpenLaunch, QueryTerminalAppWithoutDisplay)
{
    desktop({{"pager.desktop", app_entry("Pager", "argv_dump pager %f",
                                         "image/png;", "Terminal=true\n")}},
            "[Default Applications]\nimage/png=pager.desktop\n");
    const run_res res = open({"--query", "image/png"}, {});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "Pager (pager.desktop)\n");
    EXPECT_EQ(res.err, "");
}

struct term_row {
    const char *name;
    std::string exec = "argv_dump pager %f"; // the entry's Exec line
    std::string entry = "pager.desktop";     // its file's name
    std::string redirect;                    // after korvo-open's words
    std::vector<std::string> env = {"DISPLAY=:97"};
    int status = 0;
    std::string err;               // korvo-open's standard error
    std::vector<std::string> args; // the program's; "@" for work/, "=" the
                                   // entry's file
};

[[maybe_unused]] void PrintTo(const term_row &r, std::ostream *os)
{
    *os << r.name;
}

class OpenInTerminal : public OpenLaunch,
                       public testing::WithParamInterface<term_row> {};

// korvo-open on a terminal (script(1)) with a program for a terminal.
TEST_P(OpenInTerminal, Row)
{
    const term_row &r = GetParam();
    const std::string entry = desk + "/data/applications/" + r.entry;
    desktop({{r.entry,
              app_entry("Pager", r.exec, "image/png;", "Terminal=true\n")}},
            "[Default Applications]\nimage/png=" + r.entry + "\n");
    put_file(in.bin + "/ttycheck", "#!/bin/sh\n[ -t 0 ] && exec argv_dump "
                                   "tty \"$@\"\nexec argv_dump notty \"$@\"\n");
    fs::permissions(in.bin + "/ttycheck", fs::perms::owner_all);
    put_file(in.work + "/photo.png", png_bytes);
    std::vector<std::string> more = r.env;
    more.emplace_back("ARGV_DUMP_ENV=1");
    const run_res res =
        in_pty("exec " + in.bin + "/korvo-open image/png photo.png 2>err.txt" +
                   r.redirect,
               more);
    EXPECT_EQ(res.status, r.status) << res.out;
    EXPECT_EQ(get_file(in.work + "/err.txt"), r.err);
    std::vector<std::string> want = r.args;
    for (auto &w : want) {
        if (w.starts_with('@'))
            w = in.work + "/" + w.substr(1);
        else if (w == "=")
            w = entry;
    }
    EXPECT_EQ(dumped_args(in), want);
    // The program is told its entry, as GIO tells one it starts.
    if (want != std::vector<std::string>{"<none>"}) {
        const std::vector<std::string> e = nul_words(in.work + "/env.out");
        EXPECT_NE(
            std::find(e.begin(), e.end(), "GIO_LAUNCHED_DESKTOP_FILE=" + entry),
            e.end());
    }
}

const term_row term_rows[] = {
    {.name = "EntryName",
     .exec = "argv_dump pager %k %f",
     .args = {"pager", "=", "@photo.png"}},
    {.name = "EntryNameWithPercent",
     .exec = "argv_dump pager %k %f",
     .entry = "50%f.desktop",
     .args = {"pager", "=", "@photo.png"}},
    {.name = "PercentPercentK",
     .exec = "argv_dump pager %%k %f",
     .args = {"pager", "%k", "@photo.png"}},
    {.name = "SignalEndsIt",
     .env = {"DISPLAY=:97", "ARGV_DUMP_SIGNAL=15"},
     .status = 128 + 15,
     .args = {"pager", "@photo.png"}},
    // The keyboard's signals are the program's, at their defaults (GIO
    // itself gives SIGINT back, not SIGQUIT).
    {.name = "QuitKeyEndsIt",
     .env = {"DISPLAY=:97", "ARGV_DUMP_SIGNAL=3"},
     .status = 128 + 3,
     .args = {"pager", "@photo.png"}},
    {.name = "StandardInputIsTheTerminal",
     .exec = "ttycheck %f",
     .args = {"tty", "@photo.png"}},
    // Its output elsewhere, the program cannot run in the terminal.
    {.name = "OutputNotTerminalNoDisplay",
     .redirect = " >out.txt",
     .env = {},
     .status = 3,
     .err = "korvo-open: no display for Pager (pager.desktop) to open "
            "image/png (photo.png): neither DISPLAY nor WAYLAND_DISPLAY is "
            "set\n",
     .args = {"<none>"}},
};

INSTANTIATE_TEST_SUITE_P(Launch, OpenInTerminal, testing::ValuesIn(term_rows),
                         [](const auto &row) { return row.param.name; });

const direct_row launch_direct_rows[] = {
    {.name = "HelpWithMore",
     .args = {"--help", "image/png"},
     .status = 2,
     .err = "korvo-open: --help takes no other argument" + see_help},
    {.name = "VersionWithMore",
     .args = {"--version", "x"},
     .status = 2,
     .err = "korvo-open: --version takes no other argument" + see_help},
    {.name = "TypeStartsWithPlus",
     .args = {"+x/demo", "photo.png"},
     .status = 2,
     .err = "korvo-open: not a MIME type of the form type/subtype: +x/demo" +
            see_help},
};

INSTANTIATE_TEST_SUITE_P(Launch, OpenDirect,
                         testing::ValuesIn(launch_direct_rows),
                         [](const auto &row) { return row.param.name; });

struct narrow_case {
    std::vector<std::string> args;
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::string> ran = {"<none>"}; // the recorder's, "@" for work/
};

const std::string noise_none =
    "korvo-open: no application opens application/octet-stream (unknown): "
    "noise.bin; choose one with: xdg-mime default NAME.desktop "
    "application/octet-stream\n";
const std::string prog_refused =
    "korvo-open: photo.jpg holds a program (application/x-ms-dos-executable), "
    "which opening never runs; a rule that names the type opens it\n";

// Run directly: the type found, which a --query FILE names first; what the
// bytes do not bear out; a program; the command after "--".
TEST_F(OpenDesk, NarrowsByTheBytes)
{
    desktop(media_apps(), media_defaults);
    put_file(in.work + "/pic.txt", svg_bytes);
    put_file(in.work + "/noise.bin", noise_bytes());
    std::string percent = "%";
    percent += noise_bytes();
    put_file(in.work + "/percent.bin", percent);
    put_file(in.work + "/erased.bin", std::string(8192, '\xff'));
    put_file(in.work + "/packages.txt", "PACKAGES_FOUND\n--------------\n");
    put_file(in.work + "/photo.jpg", pe_bytes);
    put_file(in.work + "/empty", "");
    fs::create_directory(in.work + "/dir");
    const std::string svg_app = "image/svg+xml\nImages (images.desktop)\n";
    const auto unknown = [](const std::string &name) {
        return "korvo-open: no application opens application/octet-stream "
               "(unknown): " +
               name +
               "; choose one with: xdg-mime default NAME.desktop "
               "application/octet-stream\n";
    };
    const narrow_case cases[] = {
        {{"--query", "application/xml", "pic.txt"}, 0, svg_app},
        // A type that the file's is no kind of stays as it was named.
        {{"--query", "video/webm", "pic.txt"},
         0,
         "video/webm\nWebM (webm.desktop)\n"},
        {{"--query", "text/plain", "noise.bin"},
         0,
         "text/plain\nText (text.desktop)\n"},
        {{"--query", "application/octet-stream", "noise.bin"},
         3,
         "application/octet-stream\n",
         noise_none},
        {{"application/octet-stream", "noise.bin"}, 3, "", noise_none},
        // No bytes show no type: an empty file, a directory.
        {{"--query", "application/octet-stream", "empty"},
         3,
         "application/octet-stream\n",
         unknown("empty")},
        {{"--query", "application/octet-stream", "dir"},
         3,
         "application/octet-stream\n",
         unknown("dir")},
        // Weak finds: MATLAB by its "%", all-FF bytes as text, a word
        // that a file of another type opens with (Quake's PACK): text.
        {{"application/octet-stream", "percent.bin"},
         3,
         "",
         unknown("percent.bin")},
        {{"application/octet-stream", "erased.bin"},
         3,
         "",
         unknown("erased.bin")},
        {{"application/octet-stream", "packages.txt"},
         0,
         "",
         "",
         {"text", "@packages.txt"}},
        {{"--query", "application/octet-stream", "photo.jpg"},
         3,
         "",
         prog_refused},
        {{"application/octet-stream", "photo.jpg"}, 3, "", prog_refused},
        {{"application/octet-stream", "photo.jpg", "--", "argv_dump", "x y"},
         0,
         "",
         prog_refused,
         {"x y"}},
        {{"application/octet-stream", "noise.bin", "--", "argv_dump", "-v"},
         0,
         "",
         "",
         {"-v"}},
        // A rule that names a program's type is the author's choice.
        {{"--query", "application/x-ms-dos-executable", "photo.jpg"},
         0,
         "application/x-ms-dos-executable\nWine (wine.desktop)\n"},
        {{"application/x-ms-dos-executable", "photo.jpg"},
         0,
         "",
         "",
         {"wine", "@photo.jpg"}},
        {{"image/png", "pic.txt", "--"},
         2,
         "",
         "korvo-open: give a TYPE and a FILE" + see_help},
        {{"image/png", "pic.txt", "-x", "argv_dump"},
         2,
         "",
         "korvo-open: give a TYPE and a FILE" + see_help},
        {{"--query", "image/png", "pic.txt", "more"},
         2,
         "",
         "korvo-open: --query takes a TYPE and at most a FILE" + see_help},
        {{"--query", "image/png", "gone.png"},
         2,
         "",
         "korvo-open: cannot open gone.png (image/png): no such file\n"},
    };
    for (const narrow_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove(in.work + "/args.out");
        const run_res res = open(c.args);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.out, c.out);
        EXPECT_EQ(res.err, c.err);
        std::vector<std::string> want = c.ran;
        for (auto &w : want)
            if (w.starts_with('@'))
                w = in.work + "/" + w.substr(1);
        // An application runs on after korvo-open; a command, before it
        // ends.
        EXPECT_EQ(c.ran.front() == "<none>" ? dumped_args(in) : recorded(in),
                  want);
    }
}
