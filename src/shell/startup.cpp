// The process's entry point. The program links no C runtime (Windows 95 did
// not always have one), so this does what a runtime's start-up would have
// done for WinMain: the module, the command line past the program name, the
// show command from the start-up information, and the exit with WinMain's
// result.
#include <windows.h>

#include "shell/command_line.h"

extern "C" void ProgramStart() {
    STARTUPINFOA startup;
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int showCommand =
        startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
    // WinMain never writes through the pointer; the type is the entry's.
    LPSTR arguments = const_cast<LPSTR>(ArgumentsAfterProgramName(GetCommandLineA()));
    ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(NULL), NULL, arguments, showCommand)));
}
