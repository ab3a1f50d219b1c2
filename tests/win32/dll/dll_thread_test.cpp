// qwPNG.dll's second thread: a large image decodes to the pixels worked out
// by the test, with one thread started (CreateThread, watched through the
// DLL's import table) when the process may use two processors and none
// when the system says it has one; small images never start one; several
// callers decoding large images at once each get their own pixels.
#include <cstring>

#include "import_rewire.h"
#include "qwpng.h"
#include "test_support.h"
#include "thread_test_image.h"

namespace {

LONG g_threadsStarted = 0;

HANDLE WINAPI CountingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                   LPVOID parameter, DWORD flags, LPDWORD id) {
    InterlockedIncrement(&g_threadsStarted);
    return CreateThread(security, stack, start, parameter, flags, id);
}

void WINAPI OneProcessorSystemInfo(LPSYSTEM_INFO info) {
    GetSystemInfo(info);
    info->dwNumberOfProcessors = 1;
}

template <typename F>
FARPROC AsFarProc(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

HMODULE Dll() { return GetModuleHandleA("qwPNG.dll"); }

// The processors this test process may run on, asked the way the DLL asks.
DWORD ProcessorsForProcess() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    DWORD_PTR process = 0, all = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &all)) return system.dwNumberOfProcessors;
    DWORD allowed = 0;
    for (; process != 0; process &= process - 1) allowed++;
    return allowed < system.dwNumberOfProcessors ? allowed : system.dwNumberOfProcessors;
}

// Decodes from memory; the pixels as GDI reads them back, empty on failure.
std::vector<uint32_t> Decode(const qwtest::Bytes& png, LONG* width = NULL, LONG* height = NULL) {
    std::vector<uint32_t> pixels;
    HBITMAP bitmap = qwLoadPNGMemory(png.data(), DWORD(png.size()), 0);
    if (bitmap == NULL) return pixels;
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof bm, &bm) == sizeof bm) {
        pixels = BitmapPixels(bitmap, bm.bmWidth, bm.bmHeight);
        if (width != NULL) *width = bm.bmWidth;
        if (height != NULL) *height = bm.bmHeight;
    }
    DeleteObject(bitmap);
    return pixels;
}

// Threads started by one decode.
LONG StartsDuring(const qwtest::Bytes& png, const std::vector<uint32_t>& expected, const char* what) {
    InterlockedExchange(&g_threadsStarted, 0);
    CHECK(Decode(png) == expected, Format("%s: pixels", what));
    return InterlockedExchange(&g_threadsStarted, 0);
}

void CheckWhenAThreadStarts(const qwtest::ThreadTestImage& large) {
    REQUIRE(RewireImport(Dll(), KernelFunction("CreateThread"), AsFarProc(&CountingCreateThread)));
    const DWORD processors = ProcessorsForProcess();
    std::printf("%lu processors for this process\n", static_cast<unsigned long>(processors));
    CHECK_EQ(StartsDuring(large.png, large.pixels, "large image"), processors >= 2 ? 1 : 0);

    // A small image: the suite's RGB one, against libspng's pixels.
    std::vector<uint32_t> expected;
    LONG w = 0, h = 0;
    qwtest::Bytes small;
    if (CHECK(ExpectedDibPixels("basn2c08.png", &expected, &w, &h) && ReadBytes(SuitePath("basn2c08.png"), &small),
              "basn2c08.png and its expected pixels")) {
        CHECK_EQ(StartsDuring(small, expected, "small image"), 0);
    }

    // A system with one processor: the same pixels on one thread.
    REQUIRE(RewireImport(Dll(), KernelFunction("GetSystemInfo"), AsFarProc(&OneProcessorSystemInfo)));
    CHECK_EQ(StartsDuring(large.png, large.pixels, "large image, one processor"), 0);
    REQUIRE(RewireImport(Dll(), AsFarProc(&OneProcessorSystemInfo), KernelFunction("GetSystemInfo")));
    REQUIRE(RewireImport(Dll(), AsFarProc(&CountingCreateThread), KernelFunction("CreateThread")));
}

struct Caller {
    const qwtest::ThreadTestImage* image;
    int wrong;
};

DWORD WINAPI DecodeSeveralTimes(LPVOID parameter) {
    Caller* caller = static_cast<Caller*>(parameter);
    for (int i = 0; i < 3; i++) {
        if (Decode(caller->image->png) != caller->image->pixels) caller->wrong++;
    }
    return 0;
}

void CheckSeveralCallersAtOnce(const qwtest::ThreadTestImage* images) {
    Caller callers[4];
    HANDLE threads[4];
    DWORD id = 0;
    for (int i = 0; i < 4; i++) {
        callers[i] = Caller{&images[i % 2], 0};
        threads[i] = CreateThread(NULL, 0, DecodeSeveralTimes, &callers[i], 0, &id);
        REQUIRE(threads[i] != NULL);
    }
    // Generous: a hang, not a slow run, is what this catches.
    CHECK_EQ(WaitForMultipleObjects(4, threads, TRUE, 120000), DWORD(WAIT_OBJECT_0));
    for (int i = 0; i < 4; i++) {
        CloseHandle(threads[i]);
        CHECK_EQ(callers[i].wrong, 0);
    }
}

// 1000 x 800 RGB: 2.4 MB of rows, as much stored; and another size.
const qwtest::ThreadTestImage& Image(int i) {
    static const qwtest::ThreadTestImage images[2] = {qwtest::MakeThreadTestImage(1000, 800, 1),
                                                      qwtest::MakeThreadTestImage(1203, 655, 2)};
    return images[i];
}

void WhenAThreadStarts() { CheckWhenAThreadStarts(Image(0)); }
void SeveralCallersAtOnce() {
    const qwtest::ThreadTestImage images[2] = {Image(0), Image(1)};
    CheckSeveralCallersAtOnce(images);
}

// Another thread takes the loader lock (as any thread loading a DLL does)
// while the second thread of a decode is on its way out, and holds it until
// that decode has returned: the decode must not wait for the thread's exit,
// which needs the lock, once the thread has done its part. The second
// thread is held at its last step (FreeLibraryAndExitThread, watched
// through the DLL's imports) until the lock is taken. Only the thread the
// call under way started is held: on a busy machine the thread of an
// earlier call may come to its last step only during the next call, and
// with the lock taken then, that call could not start its own thread
// (loading the DLL again, as every second thread does, needs the lock).
typedef LONG(NTAPI* LoaderLockCall)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
typedef LONG(NTAPI* LoaderUnlockCall)(ULONG flags, ULONG_PTR cookie);

struct LockHolder {
    HANDLE workerLeaving, lockHeld, decoded;
    DWORD waitForDecode;  // the holder's wait: WAIT_OBJECT_0 when the decode returned in time
    LONG workerLeftDuringCall;
};
LockHolder g_holder;

// The call under way: none, one, or one whose second thread has come to its
// last step during it (and so is held there).
enum CallState : LONG { kNoCall, kInCall, kWorkerHeld };
LONG g_callState = kNoCall;
LONG g_callWorker = 0;  // the id of the thread the call under way started

HANDLE WINAPI RecordingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                    LPVOID parameter, DWORD flags, LPDWORD id) {
    // The thread cannot reach its last step before the caller has given
    // it every row, long after this returns.
    HANDLE thread = CreateThread(security, stack, start, parameter, flags, id);
    if (thread != NULL && id != NULL) InterlockedExchange(&g_callWorker, LONG(*id));
    return thread;
}

// Threads of earlier calls, and any thread after its call has returned, go
// straight through.
void WINAPI HeldFreeLibraryAndExitThread(HMODULE module, DWORD code) {
    if (LONG(GetCurrentThreadId()) == InterlockedCompareExchange(&g_callWorker, 0, 0) &&
        InterlockedCompareExchange(&g_callState, kWorkerHeld, kInCall) == kInCall) {
        InterlockedIncrement(&g_holder.workerLeftDuringCall);
        SetEvent(g_holder.workerLeaving);
        WaitForSingleObject(g_holder.lockHeld, 10000);
    }
    FreeLibraryAndExitThread(module, code);
}

DWORD WINAPI HoldLoaderLock(LPVOID) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    LoaderLockCall lock = reinterpret_cast<LoaderLockCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    LoaderUnlockCall unlock = reinterpret_cast<LoaderUnlockCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    if (WaitForSingleObject(g_holder.workerLeaving, 60000) != WAIT_OBJECT_0) return 1;
    ULONG_PTR cookie = 0;
    if (lock == NULL || unlock == NULL || lock(0, NULL, &cookie) < 0) {
        SetEvent(g_holder.lockHeld);
        return 1;
    }
    SetEvent(g_holder.lockHeld);
    g_holder.waitForDecode = WaitForSingleObject(g_holder.decoded, 20000);
    unlock(0, cookie);
    return 0;
}

void LoaderLockTakenElsewhere() {
    if (ProcessorsForProcess() < 2) {
        std::printf("one processor: no second thread\n");
        return;
    }
    const qwtest::ThreadTestImage& image = Image(0);
    g_holder = LockHolder{CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL),
                          CreateEventA(NULL, TRUE, FALSE, NULL), WAIT_FAILED, 0};
    REQUIRE(g_holder.workerLeaving && g_holder.lockHeld && g_holder.decoded);
    REQUIRE(RewireImport(Dll(), KernelFunction("CreateThread"), AsFarProc(&RecordingCreateThread)));
    REQUIRE(RewireImport(Dll(), KernelFunction("FreeLibraryAndExitThread"), AsFarProc(&HeldFreeLibraryAndExitThread)));
    DWORD id = 0;
    HANDLE holder = CreateThread(NULL, 0, HoldLoaderLock, NULL, 0, &id);
    REQUIRE(holder != NULL);
    // Decoded until a second thread has done its part while its call was
    // under way: on a busy machine one may come too late to take part.
    const DWORD start = GetTickCount();
    bool held = false;
    while (!held && GetTickCount() - start < 60000) {
        InterlockedExchange(&g_callWorker, 0);
        InterlockedExchange(&g_callState, kInCall);
        HBITMAP bitmap = qwLoadPNGMemory(image.png.data(), DWORD(image.png.size()), 0);
        held = InterlockedExchange(&g_callState, kNoCall) == kWorkerHeld;
        if (held) SetEvent(g_holder.decoded);
        CHECK(bitmap != NULL, "the large image loads");
        if (bitmap == NULL) continue;
        CHECK(BitmapPixels(bitmap, LONG(image.width), LONG(image.height)) == image.pixels, "pixels");
        DeleteObject(bitmap);
    }
    SetEvent(g_holder.decoded);
    SetEvent(g_holder.workerLeaving);  // for a holder still waiting for one
    CHECK_EQ(WaitForSingleObject(holder, 60000), DWORD(WAIT_OBJECT_0));
    CloseHandle(holder);
    CHECK(g_holder.workerLeftDuringCall != 0, "a second thread finished its part during a call");
    CHECK_EQ(g_holder.waitForDecode, DWORD(WAIT_OBJECT_0));
    SetEvent(g_holder.lockHeld);
    REQUIRE(RewireImport(Dll(), AsFarProc(&HeldFreeLibraryAndExitThread), KernelFunction("FreeLibraryAndExitThread")));
    REQUIRE(RewireImport(Dll(), AsFarProc(&RecordingCreateThread), KernelFunction("CreateThread")));
    CloseHandle(g_holder.workerLeaving);
    CloseHandle(g_holder.decoded);
}

// qwPNG.dll in a folder whose name the ANSI code page cannot spell, beside
// another copy in the folder its best-fit ANSI spelling names: a large
// image still gets its second thread, and the DLL keeps itself loaded for
// it without loading anything else (whose DllMain would run inside the
// call).
LONG g_otherModulesLoaded = 0;
HMODULE g_copy = NULL;

HMODULE WINAPI WatchingLoadLibraryA(LPCSTR name) {
    HMODULE module = LoadLibraryA(name);
    if (module != NULL && module != g_copy) InterlockedIncrement(&g_otherModulesLoaded);
    return module;
}

HMODULE WINAPI WatchingLoadLibraryW(LPCWSTR name) {
    HMODULE module = LoadLibraryW(name);
    if (module != NULL && module != g_copy) InterlockedIncrement(&g_otherModulesLoaded);
    return module;
}

// The DLL looks some of its calls up; those that load modules are watched.
FARPROC WINAPI WatchingGetProcAddress(HMODULE module, LPCSTR name) {
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "LoadLibraryA") == 0) return AsFarProc(&WatchingLoadLibraryA);
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "LoadLibraryW") == 0) return AsFarProc(&WatchingLoadLibraryW);
    return GetProcAddress(module, name);
}

void FolderAnsiCannotSpell() {
    if (ProcessorsForProcess() < 2) {
        std::printf("one processor: no second thread\n");
        return;
    }
    WCHAR program[MAX_PATH];
    const DWORD n = GetModuleFileNameW(NULL, program, MAX_PATH);
    REQUIRE(n > 0 && n < MAX_PATH);
    std::wstring dir(program, n);
    dir = dir.substr(0, dir.find_last_of(L"\\/"));
    WCHAR dll[MAX_PATH];
    REQUIRE(GetModuleFileNameW(Dll(), dll, MAX_PATH) > 0);
    // U+0100, A with macron: no code page of the tests has it, and its best
    // fit is a plain A.
    // This process's own folders: another run's copies may still be in use.
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring wide = dir + L"\\qwthread-\u0100-" + pid, bestFit = dir + L"\\qwthread-A-" + pid;
    for (const std::wstring& d : {wide, bestFit}) {
        CreateDirectoryW(d.c_str(), NULL);
        REQUIRE(CopyFileW(dll, (d + L"\\qwPNG.dll").c_str(), FALSE));
    }
    g_copy = LoadLibraryW((wide + L"\\qwPNG.dll").c_str());
    REQUIRE(g_copy != NULL);
    typedef HBITMAP(WINAPI * MemoryLoad)(const void*, DWORD, DWORD);
#ifdef _WIN64
    const char* kMemoryLoadName = "qwLoadPNGMemory";
#else
    const char* kMemoryLoadName = "_qwLoadPNGMemory@12";
#endif
    MemoryLoad load = reinterpret_cast<MemoryLoad>(
        reinterpret_cast<void (*)()>(GetProcAddress(g_copy, kMemoryLoadName)));
    REQUIRE(load != NULL);
    REQUIRE(RewireImport(g_copy, KernelFunction("CreateThread"), AsFarProc(&CountingCreateThread)));
    RewireImport(g_copy, KernelFunction("LoadLibraryA"), AsFarProc(&WatchingLoadLibraryA));
    REQUIRE(RewireImport(g_copy, KernelFunction("GetProcAddress"), AsFarProc(&WatchingGetProcAddress)));

    const qwtest::ThreadTestImage& image = Image(0);
    InterlockedExchange(&g_threadsStarted, 0);
    HBITMAP bitmap = load(image.png.data(), DWORD(image.png.size()), 0);
    CHECK(bitmap != NULL, "the large image loads");
    if (bitmap != NULL) {
        CHECK(BitmapPixels(bitmap, LONG(image.width), LONG(image.height)) == image.pixels, "pixels");
        DeleteObject(bitmap);
    }
    CHECK_EQ(InterlockedExchange(&g_threadsStarted, 0), 1);
    CHECK_EQ(g_otherModulesLoaded, 0);
    // The thread's reference goes with it; then the copy can go.
    for (int i = 0; i < 500 && GetModuleHandleW((wide + L"\\qwPNG.dll").c_str()) != NULL; i++) {
        FreeLibrary(g_copy);
        Sleep(10);
    }
    for (const std::wstring& d : {wide, bestFit}) {
        DeleteFileW((d + L"\\qwPNG.dll").c_str());
        RemoveDirectoryW(d.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const qwtest::Case cases[] = {
        {"when_a_thread_starts", WhenAThreadStarts},
        {"several_callers_at_once", SeveralCallersAtOnce},
        {"loader_lock_taken_elsewhere", LoaderLockTakenElsewhere},
        {"folder_ansi_cannot_spell", FolderAnsiCannotSpell},
    };
    return qwtest::Run(cases, argc, argv);
}
