// What the start-up code shares with the rest of the program.
#ifndef QW_SHELL_APP_H
#define QW_SHELL_APP_H

#include <windows.h>

// This module, for the window class, the library calls and the About box.
extern HINSTANCE AppInstance;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
