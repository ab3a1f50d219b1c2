// Demo helper for ./run.sh, which starts qwPNGSample.exe on its own:
//   show_logo.exe          waits for the program's window, picks
//                          Resource > Open and waits until the logo is on
//                          the screen; exit code 1 if that does not happen
//   show_logo.exe --close  closes the program's window
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "driver.h"
#include "resource.h"
#include "resources.h"

using namespace qwdrv;

// A first start on a busy machine, right after the Wine prefix was made,
// can take far longer than the tests' usual deadlines allow.
const DWORD kShowTimeout = 60000;

static HWND WaitForProgram() {
    HWND window = nullptr;
    WaitFor(kShowTimeout, [&] {
        window = FindWindowA(kMainClass, nullptr);
        return window && IsWindowVisible(window);
    });
    return window && IsWindowVisible(window) ? window : nullptr;
}

// The logo resource, read from the program file and decoded by the DLL:
// what the window must show.
static bool ExpectedLogo(Image* logo) {
    DataFile exe(SamplePath());
    std::vector<BYTE> png;
    if (!exe.Read(TextName("PNG"), IdName(IDR_LOGO), 0x0411 /* Japanese */, &png)) return false;
    std::string path = WriteTempFile(png, ".png");
    bool ok = !path.empty() && DecodeWithDll(path, logo);
    if (!path.empty()) DeleteFileA(path.c_str());
    return ok;
}

int main(int argc, char** argv) {
    HWND window = WaitForProgram();
    if (!window) {
        fprintf(stderr, "show_logo: no window of class \"%s\"\n", kMainClass);
        return 1;
    }
    if (argc > 1 && strcmp(argv[1], "--close") == 0) return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;

    Image logo;
    if (!ExpectedLogo(&logo)) {
        fprintf(stderr, "show_logo: cannot read and decode the logo resource of %s\n", SamplePath().c_str());
        return 1;
    }
    PostMessageA(window, WM_COMMAND, IDM_RES_OPEN, 0);
    // Done once the client area shows the logo at its top-left and white
    // elsewhere, so the screenshot that follows gets the whole picture.
    // Any paint at all would not do: a window not yet painted shows
    // whatever lay under it.
    Comparison shown = WaitForClient(window, &logo, kShowTimeout);
    if (!shown.Matches()) {
        fprintf(stderr, "show_logo: the logo did not appear (%ld of %ld pixels differ; first: %s)\n",
                shown.imageMismatches + shown.groundMismatches, shown.compared, shown.first.c_str());
        return 1;
    }
    return 0;
}
