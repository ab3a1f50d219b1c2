// Start-up: registers the main window's class, shows the window and runs the
// message loop until the window procedure posts the quit message.
#include <windows.h>

#include "resource.h"
#include "shell/app.h"

HINSTANCE AppInstance = NULL;

static const char ClassName[] = "qwPNG.dll Sample";

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    AppInstance = instance;

    WNDCLASSEXA windowClass;
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;  // a new size repaints the whole client area
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = AppInstance;
    windowClass.hIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_APP));
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    // The erase fills with white whatever the image does not cover.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
    windowClass.lpszClassName = ClassName;
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageA(AppInstance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));

    // A failed start is reported through the exit code, without a message:
    // 1, so that whoever started the program can tell it from a normal end.
    if (RegisterClassExA(&windowClass) == 0) {
        return 1;
    }

    HWND window = CreateWindowExA(0, ClassName, APP_TITLE, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                  NULL, NULL, AppInstance, NULL);
    if (window == NULL) {
        return 1;
    }

    // The show command comes from whoever started us (a shortcut set to run
    // minimised, say) and is passed through untouched.
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    for (;;) {
        BOOL got = GetMessageA(&message, NULL, 0, 0);
        if (got == 0) {
            break;
        }
        if (got == -1) {
            // Only an invalid argument makes GetMessage fail, and it would
            // fail again on every call: end instead of spinning.
            return 1;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
