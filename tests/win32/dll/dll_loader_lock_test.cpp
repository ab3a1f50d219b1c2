// Decoding from a DllMain (loader_lock_probe.cpp): a large image, which
// qwPNG.dll would decode on two threads, while the loader lock keeps its
// second thread from running. The decode must finish (a wait for that
// thread would never end: CTest's timeout would catch the hang) with the
// pixels worked out by the test. Then, with qwPNG.dll loaded only through
// the probe, which started that thread suspended: unloading the probe must
// leave qwPNG.dll in place while the thread has not run, and the thread,
// let run only then, must end without a crash and let the DLL go. And a
// second thread that did its part, still on its way out when the call
// returns, keeps qwPNG.dll loaded through FreeLibrary until it has exited.
#include "import_rewire.h"
#include "qwpng.h"
#include "test_support.h"
#include "thread_test_image.h"

namespace {

template <typename T>
T* Export(HMODULE module, const char* name) {
    return reinterpret_cast<T*>(GetProcAddress(module, name));
}

// The processors the DLL counts: the machine's, or fewer where the
// affinity mask says so (taskset, say).
DWORD ProcessorsForProcess() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    DWORD processors = system.dwNumberOfProcessors;
    DWORD_PTR processMask = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        DWORD allowed = 0;
        for (; processMask != 0; processMask &= processMask - 1) allowed++;
        if (allowed < processors) processors = allowed;
    }
    return processors;
}

void DecodeFromDllMain() {
    REQUIRE(GetModuleHandleA("qwPNG.dll") == NULL);  // not imported by this program
    const qwtest::ThreadTestImage image = qwtest::MakeThreadTestImage(1000, 800, 7);
    const std::string file = ProgramDir() + "\\loader_lock_probe_input.png";
    REQUIRE(WriteBytes(file, image.png));
    REQUIRE(SetEnvironmentVariableA("QWTEST_PROBE_PNG", file.c_str()));

    HMODULE probe = LoadLibraryA("qwpng_loader_lock_probe.dll");
    REQUIRE(probe != NULL);
    HBITMAP* bitmap = Export<HBITMAP>(probe, "g_probeBitmap");
    DWORD* error = Export<DWORD>(probe, "g_probeError");
    LONG* started = Export<LONG>(probe, "g_probeThreadsStarted");
    HANDLE* thread = Export<HANDLE>(probe, "g_probeThread");
    REQUIRE(bitmap != NULL && error != NULL && started != NULL && thread != NULL);
    CHECK_EQ(*error, DWORD(ERROR_SUCCESS));
    CHECK(*bitmap != NULL, "the decode in DllMain failed");
    if (*bitmap != NULL) {
        CHECK(BitmapPixels(*bitmap, LONG(image.width), LONG(image.height)) == image.pixels, "pixels");
        DeleteObject(*bitmap);
    }
    DeleteFileA(file.c_str());
    if (ProcessorsForProcess() < 2) {
        std::printf("one processor: no second thread to wait for\n");
        CHECK_EQ(*started, 0);
        FreeLibrary(probe);
        CHECK(GetModuleHandleA("qwPNG.dll") == NULL, "qwPNG.dll still loaded after its last user went");
        return;
    }
    CHECK_EQ(*started, 1);  // the thread was asked for, and could not run
    const HANDLE worker = *thread;
    REQUIRE(worker != NULL);

    FreeLibrary(probe);
    CHECK(GetModuleHandleA("qwPNG.dll") != NULL, "qwPNG.dll unloaded under a thread that has yet to run");
    // The thread now runs, finds its work done and drops its reference to
    // qwPNG.dll. Generous deadline: it catches a hang, not a slow run.
    ResumeThread(worker);
    CHECK_EQ(WaitForSingleObject(worker, 60000), DWORD(WAIT_OBJECT_0));
    CloseHandle(worker);
    CHECK(GetModuleHandleA("qwPNG.dll") == NULL, "qwPNG.dll still loaded after its last user went");
}

// The second thread's way out of qwPNG.dll, held at the door until the
// test opens it; the first thread qwPNG.dll starts, recorded.
HANDLE g_exitDoor = NULL;
volatile LONG g_exitsHeld = 0;
HANDLE g_secondThread = NULL;

VOID WINAPI HeldFreeLibraryAndExitThread(HMODULE module, DWORD code) {
    InterlockedIncrement(&g_exitsHeld);
    WaitForSingleObject(g_exitDoor, INFINITE);
    FreeLibraryAndExitThread(module, code);
}

HANDLE WINAPI RecordingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                    LPVOID parameter, DWORD flags, LPDWORD id) {
    HANDLE thread = CreateThread(security, stack, start, parameter, flags, id);
    if (thread != NULL && g_secondThread == NULL) {
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &g_secondThread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    return thread;
}

template <typename F>
FARPROC AsFarProc(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// A large image decoded on two threads, the DLL unloaded as soon as the
// call returns: the second thread, held on its way out, still has the DLL.
void UnloadRightAfterATwoThreadDecode() {
    if (ProcessorsForProcess() < 2) {
        std::printf("one processor: no second thread\n");
        return;
    }
    REQUIRE(GetModuleHandleA("qwPNG.dll") == NULL);
    const qwtest::ThreadTestImage image = qwtest::MakeThreadTestImage(1000, 800, 11);
    const std::string file = ProgramDir() + "\\two_thread_unload_input.png";
    REQUIRE(WriteBytes(file, image.png));
    HMODULE dll = LoadLibraryA("qwPNG.dll");
    REQUIRE(dll != NULL);
    typedef HBITMAP(WINAPI * LoadFn)(HINSTANCE, LPCSTR, DWORD);
    LoadFn load = reinterpret_cast<LoadFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, sizeof(void*) == 4 ? "_qwLoadPNGA@12" : "qwLoadPNGA")));
    REQUIRE(load != NULL);
    g_exitDoor = CreateEventA(NULL, TRUE, FALSE, NULL);
    REQUIRE(g_exitDoor != NULL);
    REQUIRE(RewireImport(dll, KernelFunction("CreateThread"), AsFarProc(&RecordingCreateThread)));
    REQUIRE(RewireImport(dll, KernelFunction("FreeLibraryAndExitThread"), AsFarProc(&HeldFreeLibraryAndExitThread)));

    HBITMAP bitmap = load(NULL, file.c_str(), PNGLOAD_FROMFILE);
    CHECK(bitmap != NULL, "the decode failed");
    if (bitmap != NULL) {
        CHECK(BitmapPixels(bitmap, LONG(image.width), LONG(image.height)) == image.pixels, "pixels");
        DeleteObject(bitmap);
    }
    DeleteFileA(file.c_str());
    REQUIRE(g_secondThread != NULL);
    // The thread reaches its way out soon after the call, if not before.
    const DWORD deadline = GetTickCount() + 60000;
    while (g_exitsHeld == 0 && GetTickCount() < deadline) Sleep(1);
    CHECK_EQ(g_exitsHeld, LONG(1));

    FreeLibrary(dll);
    CHECK(GetModuleHandleA("qwPNG.dll") != NULL, "qwPNG.dll unloaded under its second thread");
    SetEvent(g_exitDoor);
    CHECK_EQ(WaitForSingleObject(g_secondThread, 60000), DWORD(WAIT_OBJECT_0));
    CloseHandle(g_secondThread);
    CloseHandle(g_exitDoor);
    CHECK(GetModuleHandleA("qwPNG.dll") == NULL, "qwPNG.dll still loaded after its last user went");
}

}  // namespace

int main(int argc, char** argv) {
    static const qwtest::Case cases[] = {{"decode_from_dllmain", DecodeFromDllMain},
                                         {"unload_right_after_a_two_thread_decode", UnloadRightAfterATwoThreadDecode}};
    return qwtest::Run(cases, argc, argv);
}
