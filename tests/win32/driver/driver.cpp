/*
 * Starts a windowed program as a separate process, works it through posted window messages, and
 * checks what it draws by reading the screen. An App owns the process: Start fills its process
 * handles, WaitWindow then finds the main window by process id, and the posting and dialog methods
 * depend on that window. Anything the other process does in its own time is polled through
 * WaitFor. For pixels, control goes from WaitForClient through CaptureClient and CaptureScreen to
 * CompareClient, again and again until the picture fits or time runs out.
 */
#include "driver.h"

#include <stdio.h>

#include "dib_pixels.h"

namespace qwdrv {

// FindMain compares this with the window's class name exactly, case included, so it must equal
// what the program registers.
const char kMainClass[] = "qwPNG.dll Sample";
const char kAppTitle[] = "Quenwick PNG Library Sample Application";

// Short enough that a condition is seen soon after it holds, long enough
// not to keep Wine's server busy.
static const DWORD kPollInterval = 20;

// Tests the condition at least once, even with a timeout of 0, and once more after time is up, so
// a change during the last sleep still counts. The unsigned subtraction survives the tick
// counter's wrap: start 0xFFFFFFF0 and now 0x10 give 0x20, that is 32 ms. Conditions may store
// what they saw in captured variables; the last call's values are the ones that stay.
bool WaitFor(DWORD timeoutMs, const std::function<bool()>& cond) {
    DWORD start = GetTickCount();
    for (;;) {
        if (cond()) return true;
        if (GetTickCount() - start >= timeoutMs) return cond();
        Sleep(kPollInterval);
    }
}

std::string ExeDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, n);
    size_t slash = dir.find_last_of("\\/");
    // The backslash is kept, so callers append a bare file name: C:\t\a.exe gives C:\t\.
    return slash == std::string::npos ? std::string(".\\") : dir.substr(0, slash + 1);
}

std::string SamplePath() { return ExeDir() + "qwPNGSample.exe"; }

// Wine maps drive Z: to the Unix root, so an absolute path is expected: /tmp/a.png becomes
// Z:\tmp\a.png.
std::string WinePath(const std::string& unixPath) {
    std::string out = "Z:";
    for (char c : unixPath) out += c == '/' ? '\\' : c;
    return out;
}

std::string WindowText(HWND window) {
    DWORD_PTR length = 0;
    // The text is asked for with a timeout, because a plain SendMessage to a hung program would
    // block the test as well.
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kTimeout, &length))
        return std::string();
    // The reported length leaves out the terminating null, while the size passed with WM_GETTEXT
    // must include it.
    std::vector<char> text(length + 1);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kTimeout, &copied))
        return std::string();
    return std::string(text.data(), copied);
}

std::string ClassOf(HWND window) {
    char name[256];
    int n = GetClassNameA(window, name, sizeof name);
    return std::string(name, n > 0 ? n : 0);
}

namespace {
struct OwnedSearch {
    HWND owner;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOwned(HWND window, LPARAM param) {
    OwnedSearch* search = reinterpret_cast<OwnedSearch*>(param);
    // #32770 is the class Windows gives its standard dialogs, message boxes included.
    if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) &&
        ClassOf(window) == "#32770")
        search->found.push_back(window);
    return TRUE;
}
}  // namespace

std::vector<HWND> OwnedDialogs(HWND owner) {
    OwnedSearch search = {owner, {}};
    // A null owner must not reach the search: GetWindow also gives null for windows without an
    // owner, so unrelated dialogs would match.
    if (owner) EnumWindows(CollectOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Looks at direct children only, in z-order, and skips hidden ones. A null className accepts any
// class; otherwise case is ignored.
std::vector<HWND> Children(HWND parent, const char* className) {
    std::vector<HWND> found;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && (!className || lstrcmpiA(ClassOf(child).c_str(), className) == 0))
            found.push_back(child);
    }
    return found;
}

// Sends the parent the notification a real click would cause. It is posted, so the call returns at
// once even if the handler opens a modal dialog.
bool Click(HWND button) {
    HWND parent = GetParent(button);
    int id = GetDlgCtrlID(button);
    return parent && PostMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                  reinterpret_cast<LPARAM>(button));
}

App::~App() {
    // A test that is done with the program, or failed halfway, leaves it
    // running: close it as a user would, and end it if that does not work.
    if (Running() && window_ && IsWindow(window_)) {
        PostMessageA(window_, WM_CLOSE, 0, 0);
        WaitForSingleObject(pi_.hProcess, kTimeout);
    }
    Kill();
}

bool App::Start(const Launch& launch) {
    // Ends any earlier process first, since CreateProcessA overwrites pi_ and its handles would be
    // lost.
    Kill();
    std::string path = launch.program.empty() ? SamplePath() : launch.program;
    // The quotes keep a path with spaces together as the program's first argument.
    std::string commandLine = "\"" + path + "\"";
    if (!launch.arguments.empty()) commandLine += " " + launch.arguments;
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (launch.useShowWindow) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = launch.showWindow;
    }
    if (!CreateProcessA(path.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi_)) {
        printf("CreateProcessA(%s) failed: error %lu\n", path.c_str(), GetLastError());
        // A null hProcess is how the other methods know that nothing was started.
        pi_ = PROCESS_INFORMATION();
        return false;
    }
    return true;
}

namespace {
struct MainSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindMain(HWND window, LPARAM param) {
    MainSearch* search = reinterpret_cast<MainSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && ClassOf(window) == kMainClass) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND App::WaitWindow(DWORD timeoutMs) {
    if (!pi_.hProcess) return nullptr;
    // The window is looked for by process, so a copy left over from an
    // earlier test can never be taken for this one.
    MainSearch search = {pi_.dwProcessId, nullptr};
    WaitFor(timeoutMs, [&] {
        // EnumWindows leaves this untouched when nothing matches, so without the reset a window
        // destroyed since the last poll would still be reported.
        search.found = nullptr;
        EnumWindows(FindMain, reinterpret_cast<LPARAM>(&search));
        return search.found && IsWindowVisible(search.found);
    });
    window_ = search.found && IsWindowVisible(search.found) ? search.found : nullptr;
    if (!window_) printf("no visible window of class \"%s\" within %lu ms\n", kMainClass, timeoutMs);
    return window_;
}

HWND App::StartAndWait(const Launch& launch) {
    if (!Start(launch)) return nullptr;
    HWND window = WaitWindow();
    if (window) {
        // Until the program waits for input its first paint may be pending.
        WaitForInputIdle(pi_.hProcess, kStartTimeout);
    }
    return window;
}

bool App::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
    return window_ && PostMessageA(window_, message, wParam, lParam);
}

bool App::Command(WORD id, WORD notifyCode) const {
    return Post(WM_COMMAND, MAKEWPARAM(id, notifyCode), 0);
}

bool App::Running() const {
    // A wait of zero only asks: a process handle is signaled once the process has ended, so a
    // timeout means it still runs.
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

bool App::WaitExit(DWORD timeoutMs, DWORD* exitCode) {
    if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(pi_.hProcess, exitCode) != 0;
}

void App::Kill() {
    if (pi_.hProcess) {
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            printf("the program did not end; terminating it\n");
            TerminateProcess(pi_.hProcess, 99);
            // TerminateProcess returns before the process is gone, hence the wait.
            WaitForSingleObject(pi_.hProcess, kTimeout);
        }
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    // Cleared handles make a second Kill harmless; both Start and the destructor rely on that.
    pi_ = PROCESS_INFORMATION();
    window_ = nullptr;
}

// Succeeds only with exactly one dialog open: with two, it waits out the timeout and returns null.
HWND App::WaitDialog(DWORD timeoutMs) const {
    std::vector<HWND> dialogs;
    WaitFor(timeoutMs, [&] {
        dialogs = Dialogs();
        return dialogs.size() == 1;
    });
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
}

bool App::WaitNoDialog(DWORD timeoutMs) const {
    return WaitFor(timeoutMs, [&] { return Dialogs().empty(); });
}

// Minimizes and restores the window. Both waits also stop when the window disappears, so a crash
// is reported at once and not after the timeout. Each wait has its own timeout, so the call can
// take twice timeoutMs.
bool App::RoundTrip(DWORD timeoutMs) const {
    HWND w = window_;
    if (!Post(WM_SYSCOMMAND, SC_MINIMIZE, 0)) return false;
    if (!WaitFor(timeoutMs, [&] { return !IsWindow(w) || IsIconic(w); }) || !IsWindow(w)) return false;
    if (!Post(WM_SYSCOMMAND, SC_RESTORE, 0)) return false;
    return WaitFor(timeoutMs, [&] { return !IsWindow(w) || !IsIconic(w); }) && IsWindow(w);
}

bool CaptureScreen(const RECT& r, Image* out) {
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO bi = qwtest::TopDownRgb32Info(width, height);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = memory && dib && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, dib);
        ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
        // GDI may batch drawing calls; the copy must be finished before the bits are read
        // directly.
        GdiFlush();
        // A bitmap cannot be deleted while it is selected into a device context.
        SelectObject(memory, old);
    }
    if (ok) {
        out->width = width;
        out->height = height;
        const DWORD* p = static_cast<const DWORD*>(bits);
        out->pixels.assign(p, p + static_cast<size_t>(width) * height);
        // The top byte of a 32-bit DIB pixel carries no color, so it is cleared before values are
        // compared.
        for (DWORD& px : out->pixels) px &= 0xFFFFFF;
    }
    if (dib) DeleteObject(dib);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool ClientOnScreen(HWND window, RECT* out) {
    RECT client;
    POINT origin = {0, 0};
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin)) return false;
    out->left = origin.x;
    out->top = origin.y;
    out->right = origin.x + client.right;
    out->bottom = origin.y + client.bottom;
    return true;
}

bool CaptureClient(HWND window, Image* out) {
    RECT r;
    if (!ClientOnScreen(window, &r)) return false;
    // Only what is on the screen can be read.
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    r.right = r.right < screen.right ? r.right : screen.right;
    r.bottom = r.bottom < screen.bottom ? r.bottom : screen.bottom;
    // Cutting off the left or top would move client pixel (0,0) away from the capture's first
    // pixel, so such a window is refused. Cutting the right or bottom only makes the image
    // smaller.
    if (r.left < 0 || r.top < 0) return false;
    return CaptureScreen(r, out);
}

bool BitmapPixels(HBITMAP bitmap, Image* out) {
    BITMAP info;
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) != sizeof info) return false;
    const std::vector<uint32_t> pixels = qwtest::BitmapPixels(bitmap, info.bmWidth, info.bmHeight);
    out->width = info.bmWidth;
    out->height = info.bmHeight;
    out->pixels.assign(pixels.begin(), pixels.end());
    return !pixels.empty();
}

static bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Pixels under the image must equal it and the rest must be white; a null expected makes the whole
// client ground. For a 100x80 client, a 60x50 image and an empty skip, 3000 pixels are compared
// with the image and 5000 with white. Only the first mismatch is described.
Comparison CompareClient(const Image& client, const Image* expected, const RECT& skip) {
    Comparison c;
    char where[160];
    for (int y = 0; y < client.height; ++y) {
        for (int x = 0; x < client.width; ++x) {
            if (Inside(skip, x, y)) continue;
            DWORD got = client.At(x, y);
            bool inImage = expected && x < expected->width && y < expected->height;
            DWORD want = inImage ? expected->At(x, y) : kWhite;
            if (inImage) ++c.compared;
            if (got == want) continue;
            if (c.first.empty()) {
                snprintf(where, sizeof where, "client (%d,%d) is %06lX, want %06lX (%s)", x, y, got, want,
                         inImage ? "image" : "white ground");
                c.first = where;
            }
            ++(inImage ? c.imageMismatches : c.groundMismatches);
        }
    }
    return c;
}

Comparison WaitForClient(HWND window, const Image* expected, DWORD timeoutMs, const RECT& skip) {
    Comparison last;
    WaitFor(timeoutMs, [&] {
        Image client;
        if (!CaptureClient(window, &client)) {
            last = Comparison();
            last.imageMismatches = 1;
            last.first = "client area could not be read";
            return false;
        }
        last = CompareClient(client, expected, skip);
        // CompareClient visits only pixels the client has, so the part of the image beyond them
        // would go unnoticed without this added mismatch.
        if (expected && (client.width < expected->width || client.height < expected->height)) {
            last.imageMismatches += 1;
            last.first = "client area smaller than the image";
        }
        return last.Matches();
    });
    // After a timeout this is the last attempt's result, which tells the caller what was still
    // wrong.
    return last;
}

std::string WriteTempFile(const std::vector<BYTE>& bytes, const char* suffix) {
    static int counter = 0;
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    char path[MAX_PATH];
    // GetTempPathA's result ends in a backslash. Process id and counter keep names apart between
    // running programs and between calls.
    snprintf(path, sizeof path, "%sqwdrv_%lu_%d%s", dir, GetCurrentProcessId(), ++counter, suffix);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), bytes.size(), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    // A partly written file is removed, so a returned path names a complete file; an empty string
    // means failure.
    if (!ok) {
        DeleteFileA(path);
        return std::string();
    }
    return path;
}

}  // namespace qwdrv
