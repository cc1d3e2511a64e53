// Holding off the console's events that would end the run half-way.
#include "plat/signals.h"

#include <atomic>

#include <windows.h>

static std::atomic<bool> held{false};
static std::atomic<bool> pending{false};

// Runs on a thread of its own when the console sends an event.
static BOOL WINAPI hold_ctrl(DWORD ev)
{
    if (ev == CTRL_C_EVENT || ev == CTRL_BREAK_EVENT) {
        pending = true;
        return TRUE;
    }
    // A closing console or session ends the process when the handlers
    // return: let it wait for the index to be in place.
    while (held)
        Sleep(10);
    return FALSE;
}

void hold_signals()
{
    held = true;
    SetConsoleCtrlHandler(hold_ctrl, TRUE);
}

void release_signals()
{
    SetConsoleCtrlHandler(hold_ctrl, FALSE);
    held = false;
    // As the console's own handler ends a process that a Ctrl+C reaches.
    if (pending)
        ExitProcess(STATUS_CONTROL_C_EXIT);
}
