// The About box.
#ifndef QW_ABOUT_ABOUT_DIALOG_H
#define QW_ABOUT_ABOUT_DIALOG_H

#include <windows.h>

// Serves a modal dialog, which any WM_COMMAND ends with result 0.
BOOL CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
