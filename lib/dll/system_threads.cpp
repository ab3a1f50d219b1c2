// A started thread holds a reference to qwPNG.dll (LoadLibrary on its own
// file) and drops it as it exits (FreeLibraryAndExitThread), so that a
// caller may unload the DLL as soon as its call returns, even while a
// worker is still on its way out (the call waits for its last row, not for
// its exit, and one the call did not need finds its job taken): that worker
// runs only a few more instructions, in a DLL that cannot go away under it.
// A caller holding the loader lock (decoding from its own DllMain) keeps a
// new thread from running at all until the lock is free; the decoder never
// waits for such a thread, and LoadLibrary of a module already loaded only
// counts the reference.
#include "system_threads.h"

#include <windows.h>

#include <cstdlib>

#include "system_functions.h"

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* job;
    HMODULE self;
};

// The processors this process may run on: the machine's, unless the
// process affinity (looked up: Windows 95 may lack the call) says fewer.
DWORD ProcessorsForProcess() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    DWORD count = system.dwNumberOfProcessors;
    if (count < 2) return count;
    typedef BOOL(WINAPI * AffinityQuery)(HANDLE, DWORD_PTR*, DWORD_PTR*);
    AffinityQuery query = LookUpSystemFunction<AffinityQuery>("KERNEL32.DLL", "GetProcessAffinityMask");
    DWORD_PTR process = 0, systemMask = 0;
    if (query == NULL || !query(GetCurrentProcess(), &process, &systemMask) || process == 0) return count;
    DWORD allowed = 0;
    for (; process != 0; process &= process - 1) allowed++;
    return allowed < count ? allowed : count;
}

// The module this code is in: the base of the allocation holding it.
HMODULE ThisModule() {
    MEMORY_BASIC_INFORMATION memory;
    if (VirtualQuery(reinterpret_cast<const void*>(&ProcessorsForProcess), &memory, sizeof memory) == 0) {
        return NULL;
    }
    return static_cast<HMODULE>(memory.AllocationBase);
}

// This DLL loaded again by its own file name: by the wide name where the
// system has wide names (every NT; looked up, as Windows 95 may lack them),
// since an ANSI name stands for a folder the code page cannot spell by its
// best fit, which may be another folder, holding another DLL; by the ANSI
// name on Windows 95, whose names are ANSI.
HMODULE LoadAgain(HMODULE self) {
    typedef DWORD(WINAPI * WideFileName)(HMODULE, LPWSTR, DWORD);
    typedef HMODULE(WINAPI * WideLoad)(LPCWSTR);
    WideFileName wideFileName = LookUpSystemFunction<WideFileName>("KERNEL32.DLL", "GetModuleFileNameW");
    WideLoad wideLoad = LookUpSystemFunction<WideLoad>("KERNEL32.DLL", "LoadLibraryW");
    if (wideFileName != NULL && wideLoad != NULL) {
        WCHAR path[MAX_PATH + 1];
        const DWORD length = wideFileName(self, path, MAX_PATH + 1);
        if (length != 0 && length < MAX_PATH) return wideLoad(path);
        // Anything but the stub of a system without wide names is a failure.
        if (length != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return NULL;
    }
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(self, path, sizeof path);
    if (length == 0 || length >= MAX_PATH) return NULL;
    return LoadLibraryA(path);
}

// A new reference to this DLL, or null.
HMODULE ReferenceThisModule() {
    HMODULE self = ThisModule();
    if (self == NULL) return NULL;
    HMODULE again = LoadAgain(self);
    if (again != self) {
        if (again != NULL) FreeLibrary(again);
        return NULL;
    }
    return again;
}

DWORD WINAPI WorkerThread(LPVOID parameter) {
    const ThreadStart start = *static_cast<ThreadStart*>(parameter);
    std::free(parameter);
    start.run(start.job);
    FreeLibraryAndExitThread(start.self, 0);
    return 0;
}

void* StartThread(void (*run)(void*), void* job) {
    if (ProcessorsForProcess() < 2) return NULL;
    ThreadStart* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (start == NULL) return NULL;
    start->run = run;
    start->job = job;
    start->self = ReferenceThisModule();
    if (start->self == NULL) {
        std::free(start);
        return NULL;
    }
    DWORD id = 0;  // Windows 95 wants somewhere to put it
    HANDLE thread = CreateThread(NULL, 0, WorkerThread, start, 0, &id);
    if (thread == NULL) {
        FreeLibrary(start->self);
        std::free(start);
    }
    return thread;
}

void DetachThread(void* thread) { CloseHandle(static_cast<HANDLE>(thread)); }

void* NewEvent() { return CreateEventA(NULL, FALSE, FALSE, NULL); }
void SignalEvent(void* event) { SetEvent(static_cast<HANDLE>(event)); }
void AwaitEvent(void* event) { WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }
void CloseEvent(void* event) { CloseHandle(static_cast<HANDLE>(event)); }

}  // namespace

// Starting a thread costs more here than in a native program: under Wine,
// several milliseconds, so that an image of a few megapixels (a 768x512
// photograph: 1.1 MB of rows, 0.6 MB compressed) decoded a third slower on
// two threads, while 2000x1500 photographs took a quarter less time. Since
// the caller no longer waits for the thread to begin, a limit of 5 MiB was
// tried, which gives the 768x512 photographs and 1920x1080 screenshots the
// second thread: on two and three CPUs under Wine their best times were
// 0-15 % lower, but the medians moved either way, and an unfiltered
// screenshot took 4-7 % longer, so the limit stays.
constexpr uint64_t kMinWorkForThreadsHere = uint64_t(16) << 20;

qwpng::ThreadSupport SystemThreadSupport() {
    qwpng::ThreadSupport t;
    t.minWork = kMinWorkForThreadsHere;
    t.startThread = StartThread;
    t.detachThread = DetachThread;
    t.createEvent = NewEvent;
    t.setEvent = SignalEvent;
    t.waitEvent = AwaitEvent;
    t.destroyEvent = CloseEvent;
    return t;
}
