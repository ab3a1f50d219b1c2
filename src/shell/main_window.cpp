// The main window's procedure and its command table.
#include <windows.h>

#include "about/about_dialog.h"
#include "image/current_image.h"
#include "image/file_select.h"
#include "resource.h"
#include "shell/app.h"

// Carries out a menu command. Only the low word names the command, so a
// command does the same whether it comes from the menu or anywhere else;
// an identifier outside the table does nothing.
static void OnCommand(HWND window, WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case IDCANCEL:
    case IDM_EXIT:
        // Posted, not destroyed at once: the window goes only after this
        // command has returned.
        PostMessageA(window, WM_CLOSE, 0, 0);
        break;
    case IDM_OPEN:
        OpenPngFile(window, 0);
        break;
    case IDM_OPEN_TRANS:
        OpenPngFile(window, 1);
        break;
    case IDM_RES_OPEN:
        OpenPng(window, MAKEINTRESOURCEA(IDR_LOGO), 0);
        break;
    case IDM_RES_OPEN_TRANS:
        OpenPngTrans(window, MAKEINTRESOURCEA(IDR_LOGO), 0);
        break;
    case IDM_ABOUT:
        DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_ABOUT), window, AboutDlgProc, 0);
        break;
    default:
        break;
    }
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        ReleaseCurrentImage();
        PostQuitMessage(0);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_PAINT:
        OnPaint(window);
        return 0;
    case WM_COMMAND:
        OnCommand(window, wParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
