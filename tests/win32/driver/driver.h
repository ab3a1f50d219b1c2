// Drives the real qwPNGSample.exe from another process, the way a user
// would: start it, find its windows, post commands, read texts, click
// buttons and look at the screen.
//
// Everything that waits takes a deadline and polls; nothing sleeps for a
// fixed time and hopes.
#ifndef QW_TEST_DRIVER_H
#define QW_TEST_DRIVER_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qwdrv {

extern const char kMainClass[];  // "qwPNG.dll Sample"
extern const char kAppTitle[];   // "Quenwick PNG Library Sample Application"

// Wine can take several seconds to bring up a process's first window.
const DWORD kStartTimeout = 20000;
// Anything else the program does in answer to a message.
const DWORD kTimeout = 10000;

// Calls cond until it returns true or timeoutMs have passed; returns its
// last answer.
bool WaitFor(DWORD timeoutMs, const std::function<bool()>& cond);

// The folder of the running test program, ending in a backslash. The build
// puts the program, the DLL and the tests side by side.
std::string ExeDir();
std::string SamplePath();  // ExeDir() + "qwPNGSample.exe"
// A Linux path as Wine's Z: drive sees it: "/a/b" -> "Z:\a\b".
std::string WinePath(const std::string& unixPath);

// Window helpers that work across processes.
std::string WindowText(HWND window);  // WM_GETTEXT, which is marshalled
std::string ClassOf(HWND window);
// Visible #32770 windows whose owner is the given window, in Z order.
std::vector<HWND> OwnedDialogs(HWND owner);
// Visible child windows of the given class (nullptr: any), in Z order.
std::vector<HWND> Children(HWND parent, const char* className);
// Clicks a button as the dialog manager sees a click: WM_COMMAND with the
// button's id and BN_CLICKED, posted to its parent.
bool Click(HWND button);

struct Launch {
    bool useShowWindow = false;  // STARTF_USESHOWWINDOW with showWindow
    WORD showWindow = SW_SHOWNORMAL;
    std::string arguments;       // after the program's quoted path
    std::string program;         // another copy of the program; empty: SamplePath()
};

// One running copy of the program. The destructor ends it if it is still
// running, so a failed test leaves nothing behind.
class App {
public:
    App() = default;
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool Start(const Launch& launch = Launch());
    // Waits until the process has a visible top-level window of kMainClass.
    HWND WaitWindow(DWORD timeoutMs = kStartTimeout);
    // Start() and WaitWindow() together; null on failure.
    HWND StartAndWait(const Launch& launch = Launch());

    HWND Window() const { return window_; }
    DWORD ProcessId() const { return pi_.dwProcessId; }
    DWORD ThreadId() const { return pi_.dwThreadId; }

    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool Command(WORD id, WORD notifyCode = 0) const;

    bool Running() const;
    // Waits for the process to end; on success stores its exit code.
    bool WaitExit(DWORD timeoutMs, DWORD* exitCode);
    void Kill();

    std::vector<HWND> Dialogs() const { return OwnedDialogs(window_); }
    // Waits until exactly one owned #32770 window is up and returns it.
    HWND WaitDialog(DWORD timeoutMs = kTimeout) const;
    // Waits until no owned #32770 window is left.
    bool WaitNoDialog(DWORD timeoutMs = kTimeout) const;

    // Returns once the program has handled every message posted to it
    // before, and the messages those handlers posted: it posts a minimise,
    // waits for it, posts a restore and waits for that. False when the
    // window went away meanwhile or the program did not answer.
    bool RoundTrip(DWORD timeoutMs = kTimeout) const;

private:
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
};

// Pixels as 0x00RRGGBB, rows top-down.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
    DWORD At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

const DWORD kWhite = 0xFFFFFF;

// Copies a rectangle of the screen, as GetDC(NULL) shows it.
bool CaptureScreen(const RECT& screenRect, Image* out);
// The window's client area in screen coordinates.
bool ClientOnScreen(HWND window, RECT* out);
bool CaptureClient(HWND window, Image* out);
// The pixels of a bitmap, through GetDIBits.
bool BitmapPixels(HBITMAP bitmap, Image* out);

// How a client-area capture compares with an image expected at its
// top-left corner, with everything else expected white. Pixels inside
// `skip` (client coordinates; empty means none) are left out.
struct Comparison {
    long compared = 0;        // pixels of the image that were compared
    long imageMismatches = 0;
    long groundMismatches = 0;  // pixels outside the image that are not white
    std::string first;        // where the first mismatch is, for messages
    bool Matches() const { return imageMismatches == 0 && groundMismatches == 0; }
};
Comparison CompareClient(const Image& client, const Image* expected, const RECT& skip = RECT());
// Polls the screen until the window's client area shows `expected` at the
// top-left and white elsewhere (`expected` null: all white), leaving out
// `skip` and whatever lies outside the screen. Returns the last comparison.
Comparison WaitForClient(HWND window, const Image* expected, DWORD timeoutMs = kTimeout,
                         const RECT& skip = RECT());

// Writes bytes to a new file in the temporary folder; returns its path.
std::string WriteTempFile(const std::vector<BYTE>& bytes, const char* suffix);
// Decodes a PNG file with qwPNG.dll, as the program does.
bool DecodeWithDll(const std::string& path, Image* out);

}  // namespace qwdrv

#endif  // QW_TEST_DRIVER_H
