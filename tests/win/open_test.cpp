// Black-box tests of korvo-open.exe: the application that Windows
// associates with a MIME type, from registry keys that each test writes
// and removes, and the file reaching it by that type, whatever its name.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

#include "tests/win/win_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::vector<std::string> not_run = {"<none>"};
const std::string types = "MIME\\Database\\Content Type\\";

// Where classes are written: the user's, which HKEY_CLASSES_ROOT shows on
// Windows; Wine shows there only the machine's.
HKEY cls_root()
{
    static HKEY root = [] {
        const wchar_t *probe = L"korvo.probe";
        RegSetKeyValueW(HKEY_CURRENT_USER,
                        (std::wstring(L"Software\\Classes\\") + probe).c_str(),
                        nullptr, REG_SZ, L"", sizeof(wchar_t));
        HKEY k = nullptr;
        const bool merged = RegOpenKeyExW(HKEY_CLASSES_ROOT, probe, 0, KEY_READ,
                                          &k) == ERROR_SUCCESS;
        if (merged)
            RegCloseKey(k);
        RegDeleteTreeW(HKEY_CURRENT_USER,
                       (std::wstring(L"Software\\Classes\\") + probe).c_str());
        return merged ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    }();
    return root;
}

std::wstring cls_key(const std::string &key)
{
    return L"Software\\Classes\\" + wide(key);
}

bool cls_exists(const std::string &key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, wide(key).c_str(), 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// The command that the messages offer for choosing an application.
std::string how(const std::string &type)
{
    return R"(reg add "HKCU\Software\Classes\MIME\Database\Content Type\)" +
           type + R"(" /v Extension /d .EXT)";
}

// The system's text for an error, in UTF-8, without its closing period
// and line end.
std::string sys_text(DWORD err)
{
    wchar_t w[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, err, 0, w, 512, nullptr);
    char s[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s, sizeof s, nullptr, nullptr);
    const std::string t = s;
    return t.substr(0, t.find_last_not_of("\r\n. ") + 1);
}

class Open : public inst_test {
  protected:
    void SetUp() override
    {
        inst_test::SetUp();
        fs::copy_file(KORVO_OPEN_BIN, wide(in.bin + "\\korvo-open.exe"));
    }

    void TearDown() override
    {
        for (const auto &k : keys)
            RegDeleteTreeW(cls_root(), cls_key(k).c_str());
        inst_test::TearDown();
    }

    // Sets a string value (the default one for "") of a key under the
    // classes, which the test removes afterwards with all below it.
    void put_reg(const std::string &key, const std::string &name,
                 const std::string &value)
    {
        // A type's entry is removed alone, never the database it is in.
        const std::string top =
            key.starts_with(types) ? key : key.substr(0, key.find('\\'));
        if (std::find(keys.begin(), keys.end(), top) == keys.end())
            keys.push_back(top);
        const std::wstring v = wide(value);
        const std::wstring n = wide(name);
        ASSERT_EQ(RegSetKeyValueW(
                      cls_root(), cls_key(key).c_str(),
                      name.empty() ? nullptr : n.c_str(), REG_SZ, v.c_str(),
                      static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS)
            << key;
    }

    // TYPE registered with extension `ext` of class `cls`.
    void put_type(const std::string &type, const std::string &ext,
                  const std::string &cls)
    {
        put_reg(types + type, "Extension", ext);
        put_reg(ext, "", cls);
    }

    // Class `cls` opens a file with the recorder, which gets `tag` first.
    void put_opener(const std::string &cls, const std::string &tag)
    {
        put_reg(cls + "\\shell\\open\\command", "",
                "\"" + in.bin + "\\argv_dump.exe\" " + tag + " \"%1\"");
    }

    run_res run_open(const std::vector<std::string> &args)
    {
        return run_prog(in, in.bin + "\\korvo-open.exe",
                        in.bin + "\\korvo-open.exe", args);
    }

    // The recorder's arguments once it has run: the application starts
    // after korvo-open has ended, and its file is whole once it is closed.
    std::vector<std::string> launched()
    {
        const std::wstring out = wide(in.work + "\\args.out");
        for (int i = 0; i < 300; ++i) {
            HANDLE h = CreateFileW(out.c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                break;
            }
            Sleep(50);
        }
        return dumped_args(in);
    }

    std::string path_of(const std::string &name) const
    {
        return in.work + "\\" + name;
    }

    std::vector<std::string> keys;
};

struct name_row {
    std::string name;
    std::string file; // the file's name in work/
};

[[maybe_unused]] void PrintTo(const name_row &r, std::ostream *os)
{
    *os << r.name;
}

class OpenName : public Open, public testing::WithParamInterface<name_row> {};

// The class of the type opens the file, not the class of its extension,
// and the application gets the file's full path as one argument.
TEST_P(OpenName, ReachesTheTypesApplication)
{
    const name_row &r = GetParam();
    const std::string t = "application/x-korvo-" + r.name;
    put_type(t, ".kv" + r.name, "korvo.chosen." + r.name);
    put_opener("korvo.chosen." + r.name, "chosen");
    // The file's own extension, when it has one, belongs to another class.
    const auto dot = r.file.rfind('.');
    if (dot != std::string::npos) {
        put_reg(r.file.substr(dot), "", "korvo.wrong." + r.name);
        put_opener("korvo.wrong." + r.name, "wrong");
    }
    put_file(path_of(r.file), "\x89PNG\r\n\x1A\n");
    const run_res res = run_open({t, r.file});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(launched(),
              (std::vector<std::string>{"chosen", path_of(r.file)}));
}

// Each row's extension is its own: the rows run at the same time.
const name_row name_rows[] = {
    {"OtherTypesExtension", "photo.kvw1"},
    {"NoExtension", "photo"},
    {"Spaces", "my  photo .kvw2"},
    {"LeadingDash", "-o.kvw3"},
    {"LooksLikeAnOption", "--help"},
    {"PercentAndCaret", "%1 %f ^& !x!.kvw4"},
    {"NotAscii", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \xE5\x86\x99 "
                 "\xF0\x9F\x98\x80.kvw5"},
};

INSTANTIATE_TEST_SUITE_P(Name, OpenName, testing::ValuesIn(name_rows),
                         [](const testing::TestParamInfo<name_row> &p) {
                             return p.param.name;
                         });

// How far a type's chain in the registry goes.
enum class chain {
    none,    // the type is not in the MIME database
    ext,     // it names an extension, which names no class
    gone,    // the extension names a class that is not there
    no_verb, // the class is there, with nothing to open a file with
    whole,   // the class opens files with the recorder
};

struct query_row {
    std::string name;
    chain reg = chain::whole;
    std::string friendly; // the class's FriendlyTypeName
    std::string desc;     // the class's default value
    int status = 0;
    std::string out; // "@CMD" stands for the class's command
};

[[maybe_unused]] void PrintTo(const query_row &r, std::ostream *os)
{
    *os << r.name;
}

class OpenQuery : public Open, public testing::WithParamInterface<query_row> {
  protected:
    // The chain of `r` for type `t` up to where the row says it ends.
    void put_chain(const query_row &r, const std::string &t,
                   const std::string &cls)
    {
        const std::string ext = ".kvq" + r.name;
        if (r.reg >= chain::ext)
            put_reg(types + t, "Extension", ext);
        if (r.reg >= chain::gone)
            put_reg(ext, "", cls);
        if (r.reg >= chain::no_verb) {
            put_reg(cls, "FriendlyTypeName", r.friendly);
            put_reg(cls, "", r.desc);
            put_reg(cls + "\\shell\\print\\command", "", "print.exe");
        }
        if (r.reg >= chain::whole)
            put_opener(cls, "q");
    }
};

// What `--query` says, and `TYPE FILE` with nothing to open it with.
TEST_P(OpenQuery, ShowsTheApplication)
{
    const query_row &r = GetParam();
    const std::string t = "application/x-korvo-q" + r.name;
    const std::string cls = "korvo.q." + r.name;
    put_chain(r, t, cls);
    const std::string cmd = "\"" + in.bin + "\\argv_dump.exe\" q \"%1\"";
    std::string out = r.out;
    if (const auto at = out.find("@CMD"); at != std::string::npos)
        out.replace(at, 4, cmd);
    const run_res q = run_open({"--query", t});
    // The registry's word for the type: the extension that it names.
    const std::string desc = r.reg >= chain::ext
                                 ? "the type of .kvq" + r.name + " files"
                                 : "a type that the registry does not name";
    EXPECT_EQ(q.status, r.status);
    EXPECT_EQ(q.out, out);
    EXPECT_EQ(q.err, r.status == 0
                         ? ""
                         : "korvo-open: no application opens " + t + " (" +
                               desc + "); choose one with: " + how(t) + "\n");
    if (r.status == 0)
        return;
    put_file(path_of("photo.png"), "\x89PNG\r\n\x1A\n");
    const run_res o = run_open({t, "photo.png"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "korvo-open: no application opens " + t + " (" + desc +
                         "): photo.png; choose one with: " + how(t) + "\n");
    EXPECT_EQ(dumped_args(in), not_run);
}

const query_row query_rows[] = {
    {.name = "FriendlyName",
     .friendly = "Korvo Picture",
     .desc = "Picture file",
     .out = "Korvo Picture (korvo.q.FriendlyName)\n"},
    {.name = "Description",
     .desc = "Picture file",
     .out = "Picture file (korvo.q.Description)\n"},
    {.name = "UnreadableFriendlyName",
     .friendly = "@korvo-nowhere.dll,-1",
     .desc = "Picture file",
     .out = "Picture file (korvo.q.UnreadableFriendlyName)\n"},
    {.name = "OnlyTheCommand", .out = "@CMD (korvo.q.OnlyTheCommand)\n"},
    {.name = "NotAscii",
     .friendly = "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD0"
                 "\xB0 \xE5\x86\x99",
     .out = "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD0\xB0 "
            "\xE5\x86\x99 (korvo.q.NotAscii)\n"},
    {.name = "NoType", .reg = chain::none, .status = 3},
    {.name = "NoClass", .reg = chain::ext, .status = 3},
    {.name = "ClassGone", .reg = chain::gone, .status = 3},
    {.name = "NoOpenVerb",
     .reg = chain::no_verb,
     .friendly = "Korvo",
     .status = 3},
};

INSTANTIATE_TEST_SUITE_P(Query, OpenQuery, testing::ValuesIn(query_rows),
                         [](const testing::TestParamInfo<query_row> &p) {
                             return p.param.name;
                         });

// A class whose command names no program: the launch fails with the
// system's reason.
TEST_F(Open, LaunchFails)
{
    const std::string t = "application/x-korvo-fail";
    put_type(t, ".kvfail", "korvo.fail");
    put_reg("korvo.fail", "", "Fail");
    put_reg("korvo.fail\\shell\\open\\command", "",
            "\"" + in.bin + "\\gone.exe\" \"%1\"");
    put_file(path_of("photo.png"), "\x89PNG\r\n\x1A\n");
    const run_res res = run_open({t, "photo.png"});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "korvo-open: cannot open photo.png (" + t +
                           ") with Fail (korvo.fail): " +
                           sys_text(ERROR_FILE_NOT_FOUND) + "\n");
    EXPECT_EQ(dumped_args(in), not_run);
}

// Bad usage and a file that is not there: status 2, before the registry
// is asked.
TEST_F(Open, UsageAndMissingFile)
{
    const std::string t = "application/x-korvo-usage";
    put_type(t, ".kvusage", "korvo.usage");
    put_opener("korvo.usage", "usage");

    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {"NoArguments", {}, "give a TYPE and a FILE (see korvo-open --help)"},
        {"NotAType",
         {"png", "x"},
         "not a MIME type of the form type/subtype: png (see korvo-open "
         "--help)"},
        {"MissingFile",
         {t, "gone.png"},
         "cannot open gone.png (" + t + "): no such file"},
    };

    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const run_res res = run_open(r.args);
        EXPECT_EQ(res.status, 2);
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(res.err, "korvo-open: " + r.err + "\n");
        EXPECT_EQ(dumped_args(in), not_run);
    }
}

// The last rule's type is narrowed by the system's sniffer of the first
// bytes: text is text/plain; a program is never opened so, whatever its
// class would run, and a command after "--" runs instead.
TEST_F(Open, NarrowsTheLastRulesType)
{
    const std::string exe = "application/x-msdownload";
    if (cls_exists(types + exe))
        GTEST_SKIP() << "the system has " << exe;
    put_type(exe, ".kvexe", "korvo.exe");
    put_opener("korvo.exe", "wine");
    put_file(path_of("notes.png"), "Shopping:\r\n- bread\r\n");
    // A Windows program without the usual DOS stub.
    put_file(path_of("photo.jpg"),
             "MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0\xb8\0\0\0\0\0\0\0\x40"s +
                 std::string(35, '\0') + "\x40\0\0\0PE\0\0\x4c\x01\x01\0"s);
    const std::string octet = "application/octet-stream";
    const std::string refused =
        "korvo-open: photo.jpg holds a program (" + exe +
        "), which opening never runs; a rule that names the type opens it\n";
    run_res res = run_open({"--query", octet, "notes.png"});
    EXPECT_TRUE(res.out.starts_with("text/plain\n")) << res.out << res.err;
    res = run_open({octet, "photo.jpg"});
    EXPECT_EQ(res.status, 3);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, refused);
    EXPECT_EQ(dumped_args(in), not_run);
    res = run_open({octet, "photo.jpg", "--", "argv_dump.exe", "shown"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, refused);
    EXPECT_EQ(dumped_args(in), std::vector<std::string>{"shown"});
    // The type named by a rule opens the file with its class.
    fs::remove(wide(in.work + "\\args.out"));
    res = run_open({exe, "photo.jpg"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(launched(),
              (std::vector<std::string>{"wine", path_of("photo.jpg")}));
}

struct misnamed_row {
    std::string name;
    std::string file;  // its name in work/
    std::string bytes; // what it holds
    std::string cls;   // the class of the type the bytes are
};

// Through korvo.exe and the shipped rules: each file reaches the
// application of the type its bytes are, not that of its name, which has
// a class of its own (the system's, when it has one).
TEST_F(Open, ShippedRulesOpenByContent)
{
    const std::string types_of[][2] = {
        {"image/png", "korvo.png"},
        {"application/pdf", "korvo.pdf"},
        {"audio/flac", "korvo.flac"},
    };
    for (const auto &[type, cls] : types_of) {
        // The system's own association is not the test's to change.
        if (cls_exists(types + type))
            GTEST_SKIP() << "the system has " << type;
        put_type(type, ".kv" + cls.substr(6), cls);
        put_opener(cls, cls);
    }
    for (const std::string ext : {".pdf", ".txt", ".mp3"}) {
        if (!cls_exists(ext)) {
            put_reg(ext, "", "korvo.wrong" + ext);
            put_opener("korvo.wrong" + ext, "wrong");
        }
    }
    fs::copy_file(KORVO_WIN_RULES, wide(in.bin + "\\fileid.dat"));
    const misnamed_row rows[] = {
        {"PngNamedPdf", "photo.pdf", "\x89PNG\r\n\x1A\n", "korvo.png"},
        {"PdfNamedTxt", "notes.txt", "%PDF-1.4\n", "korvo.pdf"},
        {"FlacNamedMp3", "song.mp3", "fLaC\0\0\0\x22"s, "korvo.flac"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(wide(in.work + "\\args.out"));
        put_file(path_of(r.file), r.bytes);
        const run_res res = run_korvo(in, {r.file});
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, banner);
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(launched(),
                  (std::vector<std::string>{r.cls, path_of(r.file)}));
    }
}

} // namespace
