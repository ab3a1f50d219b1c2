#include <windows.h>
#include "qwpng.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    HBITMAP b = qwLoadPNGA(instance, MAKEINTRESOURCEA(104), 0);
    if (b) DeleteObject(b);
    return 0;
}
