// Decoding from a DllMain (loader_lock_probe.cpp): a large image, which
// qwPNG.dll would decode on two threads, while the loader lock keeps its
// second thread from running. The decode must finish (a wait for that
// thread would never end: CTest's timeout would catch the hang) with the
// pixels worked out by the test. Then, with qwPNG.dll loaded only through
// the probe, which started that thread suspended: unloading the probe must
// leave qwPNG.dll in place while the thread has not run, and the thread,
// let run only then, must end without a crash and let the DLL go.
#include "qwpng.h"
#include "test_support.h"
#include "thread_test_image.h"

namespace {

template <typename T>
T* Export(HMODULE module, const char* name) {
    return reinterpret_cast<T*>(GetProcAddress(module, name));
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
    // The DLL counts the processors this process may run on, which the
    // affinity mask can make fewer than the machine's (taskset, say).
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    DWORD processors = system.dwNumberOfProcessors;
    DWORD_PTR processMask = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        DWORD allowed = 0;
        for (; processMask != 0; processMask &= processMask - 1) allowed++;
        if (allowed < processors) processors = allowed;
    }
    if (processors < 2) {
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

}  // namespace

int main(int argc, char** argv) {
    static const qwtest::Case cases[] = {{"decode_from_dllmain", DecodeFromDllMain}};
    return qwtest::Run(cases, argc, argv);
}
