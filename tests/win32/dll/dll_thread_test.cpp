// qwPNG.dll's second thread: a large image decodes to the pixels worked out
// by the test, with one thread started (CreateThread, watched through the
// DLL's import table) when the process may use two processors and none
// when the system says it has one; small images never start one; several
// callers decoding large images at once each get their own pixels.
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

}  // namespace

int main(int argc, char** argv) {
    static const qwtest::Case cases[] = {
        {"when_a_thread_starts", WhenAThreadStarts},
        {"several_callers_at_once", SeveralCallersAtOnce},
    };
    return qwtest::Run(cases, argc, argv);
}
