// Demo helper for ./run.sh, which starts qwPNGSample.exe on its own:
//   show_logo.exe          waits for the program's window, picks
//                          Resource > Open and waits until the logo is on
//                          the screen; exit code 1 if that does not happen
//   show_logo.exe --close  closes the program's window
#include <stdio.h>
#include <string.h>

#include "driver.h"
#include "resource.h"

using namespace qwdrv;

static HWND WaitForProgram() {
    HWND window = nullptr;
    WaitFor(kStartTimeout, [&] {
        window = FindWindowA(kMainClass, nullptr);
        return window && IsWindowVisible(window);
    });
    return window && IsWindowVisible(window) ? window : nullptr;
}

static bool HasInk(const Image& client) {
    for (DWORD px : client.pixels)
        if (px != kWhite) return true;
    return false;
}

int main(int argc, char** argv) {
    HWND window = WaitForProgram();
    if (!window) {
        fprintf(stderr, "show_logo: no window of class \"%s\"\n", kMainClass);
        return 1;
    }
    if (argc > 1 && strcmp(argv[1], "--close") == 0) return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;

    PostMessageA(window, WM_COMMAND, IDM_RES_OPEN, 0);
    // Done once something other than white is painted and two reads in a
    // row agree, so the screenshot that follows gets the whole picture.
    Image last;
    bool shown = WaitFor(kStartTimeout, [&] {
        Image now;
        if (!CaptureClient(window, &now)) return false;
        bool same = now.width == last.width && now.height == last.height && now.pixels == last.pixels;
        last = now;
        return same && HasInk(now);
    });
    if (!shown) {
        fprintf(stderr, "show_logo: the logo did not appear\n");
        return 1;
    }
    return 0;
}
