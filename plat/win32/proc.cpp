// Running a command and waiting for it, with no shell or command
// interpreter anywhere.
#include "plat/proc.h"

#include <cstdio>
#include <string_view>

#include <io.h>
#include <windows.h>

#include "plat/file.h"
#include "plat/win32/ansi.h"
#include "plat/win32/search.h"
#include "plat/win32/wide.h"

// Longest command line the system passes on, its closing NUL included.
constexpr std::size_t line_max = 32767;

static bool line_fits(const std::wstring &line)
{
    return line.size() + 1 <= line_max;
}

// One argument as the C runtime reads it back: as it is when nothing in it
// separates or quotes; otherwise in quotes, with the backslashes before a
// quote and at the end doubled and each quote escaped.
static void put_arg(std::wstring &line, std::wstring_view a)
{
    if (!a.empty() &&
        a.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += a;
        return;
    }
    line += L'"';
    std::size_t bs = 0;
    for (const wchar_t c : a) {
        if (c == L'\\') {
            ++bs;
            continue;
        }
        line.append(c == L'"' ? 2 * bs + 1 : bs, L'\\');
        bs = 0;
        line += c;
    }
    line.append(2 * bs, L'\\');
    line += L'"';
}

// The command's argument 0 is the path it was found at: in quotes, which
// the runtime takes as they stand there (a path holds no quote).
static std::wstring cmd_line(const std::wstring &app,
                             const std::vector<std::string> &words)
{
    std::wstring line = L"\"" + app + L"\"";
    for (std::size_t i = 1; i < words.size(); ++i) {
        line += L' ';
        put_arg(line, utf16_of(words[i]));
    }
    return line;
}

// The keyboard's Ctrl+C and Ctrl+Break reach every process on the console.
// While the command runs they are the command's to act on: the launcher
// stays, to pass on the command's status. A handler, unlike ignoring the
// events outright, is not inherited by the command.
static BOOL WINAPI kbd_ignore(DWORD ev)
{
    return ev == CTRL_C_EVENT || ev == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// The command gets our standard streams, whatever they are.
static HANDLE std_handle(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

static int spawn_wait(const std::wstring &app, std::wstring &line)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = std_handle(STD_INPUT_HANDLE);
    si.hStdOutput = std_handle(STD_OUTPUT_HANDLE);
    si.hStdError = std_handle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::fflush(nullptr);
    SetConsoleCtrlHandler(kbd_ignore, TRUE);
    // Only the standard streams are inheritable: every file we open is not.
    const BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr,
                                   TRUE, 0, nullptr, nullptr, &si, &pi);
    DWORD code = 255;
    if (ok != 0) {
        CloseHandle(pi.hThread);
        if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 ||
            GetExitCodeProcess(pi.hProcess, &code) == 0)
            code = 255;
        CloseHandle(pi.hProcess);
    }
    SetConsoleCtrlHandler(kbd_ignore, FALSE);
    // All 32 bits of the status are the command's own.
    return static_cast<int>(code);
}

int run_wait(const std::vector<std::string> &words)
{
    if (words.empty())
        return 255;
    const std::wstring app = prog_path(words.front());
    if (app.empty())
        return 255;
    std::wstring line = cmd_line(app, words);
    if (!line_fits(line))
        return 255;
    // A program that reads the line in the ANSI code page would get other
    // words than these: refused, as korvo cannot tell how it reads.
    if (line_turn(line, GetACP()).ch != 0)
        return 255;
    return spawn_wait(app, line);
}

// The line that a launch of `words` gives its program; with the name as
// it stands where no program is found.
static std::wstring launch_line(const std::vector<std::string> &words)
{
    std::wstring app = prog_path(words.front());
    if (app.empty())
        app = utf16_of(words.front());
    return cmd_line(app, words);
}

bool argv_fits(const std::vector<std::string> &words)
{
    if (words.empty())
        return true;
    return line_fits(launch_line(words));
}

arg_turn argv_turn(const std::vector<std::string> &words)
{
    if (words.empty())
        return {};
    return line_turn(launch_line(words), GetACP());
}

std::string argv_line(const std::vector<std::string> &words)
{
    if (words.empty())
        return {};
    return utf8_of(launch_line(words));
}

// The whole of a scratch file that a program wrote.
static std::string scratch_text(std::FILE *f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n = 0; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    return s;
}

// The handle of a scratch stream, made inheritable.
static HANDLE inherited(std::FILE *f)
{
    // The runtime hands its handles over as integers.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    auto *h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

run_out run_capture(const std::vector<std::string> &words)
{
    run_out res;
    const std::wstring app =
        words.empty() ? std::wstring() : prog_path(words.front());
    if (app.empty())
        return res;
    std::wstring line = cmd_line(app, words);
    const file_ptr out(open_scratch());
    const file_ptr err(open_scratch());
    if (!line_fits(line) || !out || !err)
        return res;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = inherited(out.get());
    si.hStdError = inherited(err.get());
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr,
                                   TRUE, 0, nullptr, nullptr, &si, &pi);
    SetHandleInformation(si.hStdOutput, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(si.hStdError, HANDLE_FLAG_INHERIT, 0);
    if (ok == 0)
        return res;
    CloseHandle(pi.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(pi.hProcess, &code) != 0)
        res.status = static_cast<int>(code);
    CloseHandle(pi.hProcess);
    res.out = scratch_text(out.get());
    res.err = scratch_text(err.get());
    return res;
}
