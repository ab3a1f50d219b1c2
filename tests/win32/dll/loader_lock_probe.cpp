// A DLL that decodes a PNG while Windows loads it: from DllMain, holding
// the loader lock, which keeps any new thread from running until DllMain
// returns. It decodes the file QWTEST_PROBE_PNG names with qwLoadPNGA,
// counting the threads qwPNG.dll starts meanwhile (through its import
// table, put back afterwards) and starting them suspended, so that the
// test decides when they run, and leaves the outcome in its exports for
// dll_loader_lock_test to read, with a handle of the thread.
#include <windows.h>

#include "import_rewire.h"
#include "qwpng.h"

extern "C" {
__declspec(dllexport) HBITMAP g_probeBitmap = NULL;
__declspec(dllexport) DWORD g_probeError = 0;
__declspec(dllexport) LONG g_probeThreadsStarted = 0;
__declspec(dllexport) HANDLE g_probeThread = NULL;  // the first one, suspended
}

namespace {

HANDLE WINAPI CountingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                   LPVOID parameter, DWORD flags, LPDWORD id) {
    InterlockedIncrement(&g_probeThreadsStarted);
    HANDLE thread = CreateThread(security, stack, start, parameter, flags | CREATE_SUSPENDED, id);
    if (thread != NULL && g_probeThread == NULL) {
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &g_probeThread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    } else if (thread != NULL) {
        ResumeThread(thread);
    }
    return thread;
}

FARPROC Counter() {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&CountingCreateThread));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QWTEST_PROBE_PNG", path, sizeof path);
    if (n == 0 || n >= sizeof path) return TRUE;
    HMODULE dll = GetModuleHandleA("qwPNG.dll");
    const bool counting = RewireImport(dll, KernelFunction("CreateThread"), Counter());
    g_probeBitmap = qwLoadPNGA(NULL, path, PNGLOAD_FROMFILE);
    g_probeError = GetLastError();
    if (counting) RewireImport(dll, Counter(), KernelFunction("CreateThread"));
    return TRUE;
}
