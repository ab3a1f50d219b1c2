// qwPNG.dll under load, as programs use it: several threads at once call
// its exports (memory, ANSI and wide paths, with and without the
// transparency report and PNGLOAD_ALPHA) on the suite's images and on large
// generated ones that take the two-thread path, mostly damaged. Every
// outcome is checked against the decoder core linked into this program and
// run on one thread, without SSE: a file it decodes must come back with
// its pixels and transparency, one it refuses must fail with the code for
// its error and no bitmap. Some calls run while the system refuses some
// of the DLL's requests (heap, bitmap, events, thread, mapping, module):
// such a call may also fail with ERROR_NOT_ENOUGH_MEMORY, and nothing
// else. Some run while another thread scribbles over the bytes being
// decoded: any documented outcome will do, but no fault. After each round,
// once the DLL's second threads are gone, everything it took from the
// system (counted through its imports) must be back.
//
//   dll_stress                  the fixed run CTest makes: two rounds on
//                               three threads, then one call at a time
//                               with the holdings checked after each
//   dll_stress --seconds N [--seed S] [--threads T] [--file F]...
//                               a long run, in rounds of a minute; F adds
//                               large images of one's own
//   dll_stress --replay F...    the checks on the files alone (as saved by
//                               a failed run)
//
// A call whose outcome is wrong saves its input beside the program as
// stress-failed-<seed>-<thread>-<n>.png.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "check.h"
#include "cpu_features.h"
#include "png_decoder.h"
#include "qwpng.h"
#include "resource_watch.h"
#include "stress_inputs.h"
#include "test_files.h"

namespace {

using qwtest::Bytes;
using stress::Random;

struct Input {
    std::string name;
    Bytes png;
};

std::vector<Input> g_small;  // the suite's files
std::vector<Input> g_large;  // files the DLL decodes on two threads
std::string g_saveDir;
LONG g_outOfMemory = 0;  // calls skipped: this program ran out of memory

// ---------------------------------------------------------------------------
// What the core makes of a file on one thread.

// Output the oracle does not take on: several threads hold a copy each,
// beside the DLL's bitmap, in a 32-bit address space.
constexpr uint64_t kMaxOracleBytes = uint64_t(256) << 20;
// A bitmap this large may be refused (ERROR_NOT_ENOUGH_MEMORY) when the
// threads' bitmaps together fill the address space.
constexpr uint64_t kMayLackMemoryFrom = uint64_t(48) << 20;

struct Expected {
    bool known = false;  // false: too large to check here
    qwpng::Error error = qwpng::Error::Ok;
    uint32_t width = 0, height = 0;
    Bytes pixels;
    qwpng::TransparencyInfo transparency;
    uint64_t outputBytes = 0;
};

uint8_t* OracleOutput(const qwpng::ImageInfo& info, void* user, size_t* stride) {
    Expected* e = static_cast<Expected*>(user);
    e->outputBytes = uint64_t(info.width) * info.height * 4;
    if (e->outputBytes > kMaxOracleBytes) return nullptr;
    try {
        e->pixels.assign(size_t(e->outputBytes), 0);
    } catch (const std::bad_alloc&) {
        // The address space is full (of bitmaps a load failed to delete,
        // say, which the round's end reports): not this file's fault.
        return nullptr;
    }
    e->known = true;
    *stride = size_t(info.width) * 4;
    return e->pixels.data();
}

Expected Oracle(const Bytes& png, DWORD flags) {
    Expected e;
    const qwpng::PixelFormat format = (flags & PNGLOAD_ALPHA) != 0 ? qwpng::PixelFormat::Bgra8Premultiplied
                                                                   : qwpng::PixelFormat::Bgrx8Composited;
    qwpng::ImageInfo info;
    e.error = qwpng::DecodeImageInto(png.data(), png.size(), format, OracleOutput, &e, &info);
    if (e.error == qwpng::Error::OutOfMemory && !e.known) return e;
    e.known = true;
    e.width = info.width;
    e.height = info.height;
    e.transparency = info.transparency;
    return e;
}

// The last error docs/using-qwpng.md gives for what the core found: written
// out from that table rather than taken from the DLL, whose mapping is tested.
DWORD CodeFor(qwpng::Error error) {
    switch (error) {
    case qwpng::Error::Ok: return ERROR_SUCCESS;
    case qwpng::Error::TooLarge:
    case qwpng::Error::OutOfMemory: return ERROR_NOT_ENOUGH_MEMORY;
    case qwpng::Error::BadArgument: return ERROR_INVALID_PARAMETER;
    default: return ERROR_INVALID_DATA;
    }
}

// The transparency report the header promises for what the core found.
void ExpectedTrans(const qwpng::TransparencyInfo& t, int* index, COLORREF* colour) {
    *index = TRANS_NONE;
    if (t.kind == qwpng::TransparencyInfo::Kind::Colour) *index = TRANS_RGB;
    if (t.kind == qwpng::TransparencyInfo::Kind::PaletteIndex && t.paletteIndex >= 0) *index = t.paletteIndex;
    *colour = *index == TRANS_NONE ? 0 : RGB(t.colour.r, t.colour.g, t.colour.b);
}

// ---------------------------------------------------------------------------
// A thread that scribbles over the bytes being decoded while asked to.

struct Scribbler {
    HANDLE thread = NULL, go = NULL, done = NULL;
    uint8_t* volatile target = nullptr;
    volatile size_t size = 0;
    volatile LONG stop = 0, quit = 0;
    uint64_t seed = 0;
};

DWORD WINAPI ScribblerThread(LPVOID parameter) {
    Scribbler* s = static_cast<Scribbler*>(parameter);
    Random random{s->seed};
    for (;;) {
        WaitForSingleObject(s->go, INFINITE);
        if (s->quit) return 0;
        uint8_t* target = s->target;
        const uint32_t size = uint32_t(s->size);
        for (unsigned n = 0; !s->stop; n++) {
            target[random.Below(size)] = uint8_t(random.Next());
            if (n % 64 == 63) Sleep(0);
        }
        SetEvent(s->done);
    }
}

// ---------------------------------------------------------------------------
// One call and its checks.

enum class Call { Memory, TransMemory, FileA, TransFileA, FileW, TransFileW, Count };

const char* CallName(Call call) {
    static const char* kNames[] = {"qwLoadPNGMemory", "qwLoadPNGTransMemory", "qwLoadPNGA",
                                   "qwLoadPNGTransA", "qwLoadPNGW",      "qwLoadPNGTransW"};
    return kNames[int(call)];
}

bool ByPath(Call call) { return call != Call::Memory && call != Call::TransMemory; }
bool WithTrans(Call call) { return call == Call::TransMemory || call == Call::TransFileA || call == Call::TransFileW; }

struct Worker {
    unsigned number = 0;
    uint64_t seed = 0;
    Random random{0};
    std::string path;  // this thread's scratch file
    Scribbler scribbler;
    unsigned iterations = 0;
    DWORD endTick = 0;  // 0: run `iterations`
    bool checkEachCall = false;
    unsigned callers = 1;  // threads calling the DLL in this round
    bool stopped = false;  // on a failure that would bring down the rest
    ResourceCounts baseline;
    // For the report.
    unsigned calls = 0, loaded = 0, refusedRequests = 0, scribbled = 0, largeCalls = 0;
};

struct Outcome {
    HBITMAP bitmap;
    DWORD error;
    int index;
    COLORREF colour;
};

Outcome Make(Call call, const Bytes& png, DWORD flags, const std::string& path) {
    Outcome o = {NULL, 0, 12345, 0x12345678};
    WCHAR wide[MAX_PATH];
    if (call == Call::FileW || call == Call::TransFileW) {
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    }
    SetLastError(0xDEADBEEF);
    const void* data = png.empty() ? static_cast<const void*>("") : png.data();
    switch (call) {
    case Call::Memory: o.bitmap = qwLoadPNGMemory(data, DWORD(png.size()), flags); break;
    case Call::TransMemory: o.bitmap = qwLoadPNGTransMemory(data, DWORD(png.size()), &o.index, &o.colour, flags); break;
    case Call::FileA: o.bitmap = qwLoadPNGA(NULL, path.c_str(), flags | PNGLOAD_FROMFILE); break;
    case Call::TransFileA: o.bitmap = qwLoadPNGTransA(NULL, path.c_str(), &o.index, &o.colour, flags | PNGLOAD_FROMFILE); break;
    case Call::FileW: o.bitmap = qwLoadPNGW(NULL, wide, flags | PNGLOAD_FROMFILE); break;
    case Call::TransFileW: o.bitmap = qwLoadPNGTransW(NULL, wide, &o.index, &o.colour, flags | PNGLOAD_FROMFILE); break;
    case Call::Count: break;
    }
    o.error = GetLastError();
    return o;
}

void SaveFailed(const Worker& w, const Bytes& png) {
    const std::string file = qwtest::Format("%s\\stress-failed-%llu-%u-%u.png", g_saveDir.c_str(),
                                            static_cast<unsigned long long>(w.seed), w.number, w.calls - 1);
    if (qwtest::WriteBytes(file, png)) std::printf("    input saved as %s\n", file.c_str());
}

// The bitmap is the one the DLL made, a 32-bit DIB section of the size
// asked; its bits, when `expected` is given, are those, top row first.
bool CheckBitmap(HBITMAP bitmap, uint32_t width, uint32_t height, const Bytes* expected) {
    if (!CHECK(ClaimBitmap(bitmap), "the bitmap returned is one the DLL made and kept")) return false;
    DIBSECTION dib;
    if (!CHECK(GetObjectA(bitmap, sizeof dib, &dib) == sizeof dib, "a DIB section")) return false;
    bool ok = CHECK_EQ(dib.dsBm.bmBitsPixel, 32);
    ok = CHECK_EQ(dib.dsBm.bmHeight, LONG(height)) && ok;
    ok = CHECK_EQ(dib.dsBm.bmWidth, LONG(width)) && ok;
    if (ok && expected != nullptr) {
        ok = CHECK(std::memcmp(dib.dsBm.bmBits, expected->data(), expected->size()) == 0,
                   "pixels as the core makes them on one thread");
    }
    return ok;
}

// Checks one outcome; false (with the failure reported) when it is wrong.
bool CheckOutcome(const Outcome& o, Call call, const Bytes& png, DWORD flags, bool refusals) {
    const int failuresBefore = qwtest::Failures();
    if ((flags & ~DWORD(PNGLOAD_ALPHA)) != 0) {
        CHECK(o.bitmap == NULL, "a call with an unknown flag fails");
        CHECK_EQ(o.error, DWORD(ERROR_INVALID_FLAGS));
    } else if (png.empty()) {
        CHECK(o.bitmap == NULL, "no bytes, no bitmap");
        CHECK_EQ(o.error, DWORD(ByPath(call) ? ERROR_INVALID_DATA : ERROR_INVALID_PARAMETER));
    } else {
        const Expected e = Oracle(png, flags);
        if (!e.known) {
            // Too large to compare here: the bitmap, if any, has the size
            // the header gives; a failure one of the codes a decode gives.
            if (o.bitmap != NULL) {
                CHECK_EQ(o.error, DWORD(ERROR_SUCCESS));
                CheckBitmap(o.bitmap, qwtest::Be32(&png[16]), qwtest::Be32(&png[20]), nullptr);
            } else {
                CHECK(o.error == ERROR_INVALID_DATA || o.error == ERROR_NOT_ENOUGH_MEMORY,
                      qwtest::Format("error %lu for a file too large to check", o.error));
            }
        } else if (o.bitmap != NULL) {
            if (CHECK(e.error == qwpng::Error::Ok,
                      qwtest::Format("loaded a file the core refuses (%s)", qwpng::ErrorText(e.error)))) {
                CHECK_EQ(o.error, DWORD(ERROR_SUCCESS));
                CheckBitmap(o.bitmap, e.width, e.height, &e.pixels);
                if (WithTrans(call)) {
                    int index = 0;
                    COLORREF colour = 0;
                    ExpectedTrans(e.transparency, &index, &colour);
                    CHECK_EQ(o.index, index);
                    CHECK_EQ(o.colour, colour);
                }
            } else {
                ClaimBitmap(o.bitmap);
            }
        } else {
            const DWORD expected = CodeFor(e.error);
            const bool mayLackMemory = refusals || e.outputBytes >= kMayLackMemoryFrom;
            if (!(mayLackMemory && o.error == ERROR_NOT_ENOUGH_MEMORY)) {
                CHECK_EQ(o.error, expected);
                if (e.error != qwpng::Error::Ok) CHECK(o.index == 12345 && o.colour == 0x12345678, "nothing written on failure");
            }
        }
    }
    if (o.bitmap != NULL) DeleteObject(o.bitmap);
    return qwtest::Failures() == failuresBefore;
}

// Some file, damaged most of the time; a large one now and then.
const Input& PickInput(Worker* w, bool* large) {
    *large = !g_large.empty() && w->random.OneIn(6);
    const std::vector<Input>& from = *large ? g_large : g_small;
    return from[w->random.Below(uint32_t(from.size()))];
}

void OneCall(Worker* w) {
    bool large = false;
    const Input& input = PickInput(w, &large);
    std::string what = "unchanged";
    const Bytes png = w->random.OneIn(8) ? input.png : stress::Damage(input.png, &w->random, &what);
    Call call = Call(w->random.Below(unsigned(Call::Count)));
    // Files cost more under Wine than memory: fewer of them.
    if (ByPath(call) && !w->random.OneIn(3)) call = Call(int(call) % 2);
    DWORD flags = w->random.OneIn(2) ? PNGLOAD_ALPHA : 0;
    if (w->random.OneIn(100)) flags |= 0x100;
    const bool scribble = !ByPath(call) && !png.empty() && w->random.OneIn(16);
    const unsigned refusalPeriod = !scribble && w->random.OneIn(10) ? 1 + w->random.Below(4) : 0;

    qwtest::Note note("thread %u call %u: %s of %s (%s), flags 0x%lX%s", w->number, w->calls, CallName(call),
                      input.name.c_str(), what.c_str(), flags, refusalPeriod ? ", system refusing" : "");
    w->calls++;
    w->largeCalls += large;
    if (ByPath(call) && !CHECK(qwtest::WriteBytes(w->path, png), w->path)) return;

    if (scribble) {
        Bytes scratch = png;
        w->scribbler.target = scratch.data();
        w->scribbler.size = scratch.size();
        w->scribbler.stop = 0;
        SetEvent(w->scribbler.go);
        const Outcome o = Make(call, scratch, flags, w->path);
        InterlockedExchange(&w->scribbler.stop, 1);
        WaitForSingleObject(w->scribbler.done, INFINITE);
        w->scribbled++;
        // Any documented outcome will do: a bitmap the DLL made, or a
        // failure with a decode's code.
        if (o.bitmap != NULL) {
            CHECK_EQ(o.error, DWORD(ERROR_SUCCESS));
            CHECK(ClaimBitmap(o.bitmap), "the bitmap returned is one the DLL made and kept");
            DeleteObject(o.bitmap);
            w->loaded++;
        } else {
            CHECK(o.error == ERROR_INVALID_DATA || o.error == ERROR_NOT_ENOUGH_MEMORY ||
                      o.error == ERROR_INVALID_FLAGS,
                  qwtest::Format("error %lu while the bytes changed", o.error));
        }
    } else {
        FailSomeRequests(refusalPeriod, w->random.Next());
        const Outcome o = Make(call, png, flags, w->path);
        FailSomeRequests(0, 0);
        w->loaded += o.bitmap != NULL;
        w->refusedRequests += refusalPeriod != 0;
        if (!CheckOutcome(o, call, png, flags, refusalPeriod != 0)) SaveFailed(*w, png);
    }
    // Each caller's bitmap is either handed over or deleted by the time its
    // call returns: only the other callers' can be about now. (A load that
    // kept the bitmaps of failed decodes would soon fill the address space.)
    if (!CHECK(CurrentResourceCounts().bitmaps < LONG(w->callers), "no more bitmaps held than calls under way")) {
        SaveFailed(*w, png);
        w->stopped = true;
    }
    if (w->checkEachCall) {
        CHECK(AwaitNoRunningThreads(30000), "the second thread ends");
        const ResourceCounts now = CurrentResourceCounts();
        if (!CHECK(now.SameHoldings(w->baseline), "everything the call took is back: " + now.Describe())) {
            SaveFailed(*w, png);
            w->baseline = now;
        }
    }
}

DWORD WINAPI WorkerThread(LPVOID parameter) {
    Worker* w = static_cast<Worker*>(parameter);
    for (unsigned i = 0;; i++) {
        if (w->stopped || (w->endTick != 0 ? LONG(GetTickCount() - w->endTick) >= 0 : i >= w->iterations)) break;
        try {
            OneCall(w);
        } catch (const std::bad_alloc&) {
            // This program's own copies (several threads' damaged large
            // files, oracle pixels) filled the 32-bit address space; the
            // DLL's holdings are checked at the round's end all the same.
            InterlockedIncrement(&g_outOfMemory);
        }
    }
    return 0;
}

std::string TempDir() {
    char dir[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof dir, dir);
    std::string s(dir, n);
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

// One round: `threads` workers at once, each with its own seed and file;
// then, with the DLL's threads gone, every holding back.
void Round(unsigned threads, uint64_t seed, unsigned iterations, DWORD milliseconds, bool checkEachCall) {
    std::vector<Worker> workers(threads);
    std::vector<HANDLE> handles;
    const ResourceCounts before = CurrentResourceCounts();
    for (unsigned i = 0; i < threads; i++) {
        Worker& w = workers[i];
        w.number = i;
        w.seed = seed;
        w.random.state = seed * 1000003 + i;
        w.path = qwtest::Format("%s\\qwstress-%lu-%u.png", TempDir().c_str(), GetCurrentProcessId(), i);
        w.iterations = iterations;
        w.endTick = milliseconds != 0 ? GetTickCount() + milliseconds : 0;
        w.checkEachCall = checkEachCall;
        w.callers = threads;
        w.baseline = before;
        w.scribbler.seed = seed + 77 * i;
        w.scribbler.go = CreateEventA(NULL, FALSE, FALSE, NULL);
        w.scribbler.done = CreateEventA(NULL, FALSE, FALSE, NULL);
        DWORD id = 0;
        w.scribbler.thread = CreateThread(NULL, 0, ScribblerThread, &w.scribbler, 0, &id);
        REQUIRE(w.scribbler.go && w.scribbler.done && w.scribbler.thread);
    }
    for (unsigned i = 0; i < threads; i++) {
        DWORD id = 0;
        handles.push_back(CreateThread(NULL, 0, WorkerThread, &workers[i], 0, &id));
        REQUIRE(handles.back() != NULL);
    }
    // Generous: a hang, not a slow run, is what this catches.
    const DWORD limit = (milliseconds != 0 ? milliseconds : 0) + 600000;
    CHECK_EQ(WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, limit), DWORD(WAIT_OBJECT_0));
    unsigned calls = 0, loaded = 0, refused = 0, scribbled = 0, large = 0;
    for (unsigned i = 0; i < threads; i++) {
        CloseHandle(handles[i]);
        Worker& w = workers[i];
        w.scribbler.quit = 1;
        SetEvent(w.scribbler.go);
        WaitForSingleObject(w.scribbler.thread, INFINITE);
        CloseHandle(w.scribbler.thread);
        CloseHandle(w.scribbler.go);
        CloseHandle(w.scribbler.done);
        DeleteFileA(w.path.c_str());
        calls += w.calls, loaded += w.loaded, refused += w.refusedRequests, scribbled += w.scribbled;
        large += w.largeCalls;
    }
    CHECK(AwaitNoRunningThreads(30000), "the DLL's second threads end");
    const ResourceCounts after = CurrentResourceCounts();
    CHECK(after.SameHoldings(before), "everything the DLL took is back\n    before: " + before.Describe() +
                                          "\n    after:  " + after.Describe());
    std::printf("  seed %llu: %u calls on %u threads (%u of large files), %u loaded, %u with the system "
                "refusing, %u scribbled over; %ld second threads, %ld refusals, %ld calls skipped for "
                "want of memory so far\n",
                static_cast<unsigned long long>(seed), calls, threads, large, loaded, refused, scribbled,
                long(after.threadsStarted), long(after.refusals), long(g_outOfMemory));
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------

void AddLarge(const char* name, const stress::LargeImageShape& shape, qwpng::Error error = qwpng::Error::Ok) {
    Input input{name, stress::MakeLargeImage(shape)};
    const Expected e = Oracle(input.png, 0);
    std::printf("  %s: %lu bytes, %s\n", name, static_cast<unsigned long>(input.png.size()),
                qwpng::ErrorText(e.error));
    CHECK(e.error == error, std::string(name) + ": the core's outcome");
    g_large.push_back(input);
}

void LoadInputs(const std::vector<std::string>& extra) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(qwtest::SuitePath("*.png").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            Input input{found.cFileName, {}};
            if (qwtest::ReadBytes(qwtest::SuitePath(found.cFileName), &input.png)) g_small.push_back(input);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::printf("%lu suite files\n", static_cast<unsigned long>(g_small.size()));
    using stress::Packing;
    // Each with at least 16 MiB of work as the DLL counts it, so that it
    // starts the second thread. The squeezed ones start it only once a
    // filtered row comes in, after their first `plainRows` rows.
    AddLarge("generated RGB 1000x800, stored", {1000, 800, 8, 2, false, Packing::Stored, 0, 11});
    AddLarge("generated RGBA 1100x700 interlaced, stored", {1100, 700, 8, 6, true, Packing::Stored, 0, 12});
    AddLarge("generated palette 2000x1300, stored", {2000, 1300, 8, 3, false, Packing::Stored, 0, 13});
    AddLarge("generated RGB16 700x600, stored", {700, 600, 16, 2, false, Packing::Stored, 0, 14});
    AddLarge("generated RGB 3200x2000, squeezed", {3200, 2000, 8, 2, false, Packing::Squeezed, 700, 15});
    AddLarge("generated RGBA 2600x1800 interlaced, squeezed", {2600, 1800, 8, 6, true, Packing::Squeezed, 100, 16});
    AddLarge("generated grey 4-bit 9000x4000, squeezed", {9000, 4000, 4, 0, false, Packing::Squeezed, 0, 17});
    // Found bad only by the unfiltering, on either thread; in the last row,
    // once the caller has read every row.
    AddLarge("generated RGB 3200x2000, squeezed, last row's filter type 5",
             {3200, 2000, 8, 2, false, Packing::Squeezed, 700, 18, 1999}, qwpng::Error::BadFilter);
    AddLarge("generated palette 2000x1300, stored, filter type 5 in row 1000",
             {2000, 1300, 8, 3, false, Packing::Stored, 0, 19, 1000}, qwpng::Error::BadFilter);
    for (const std::string& file : extra) {
        Input input{file, {}};
        if (CHECK(qwtest::ReadBytes(file, &input.png), file)) g_large.push_back(input);
    }
}

std::string ProgramDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/"));
}

int Replay(const std::vector<std::string>& files) {
    Worker w;
    w.path = TempDir() + "\\qwstress-replay.png";
    for (const std::string& file : files) {
        Bytes png;
        if (!CHECK(qwtest::ReadBytes(file, &png), file)) continue;
        for (int call = 0; call < int(Call::Count); call++) {
            for (DWORD flags : {DWORD(0), DWORD(PNGLOAD_ALPHA)}) {
                qwtest::Note note("%s, %s, flags 0x%lX", file.c_str(), CallName(Call(call)), flags);
                if (ByPath(Call(call))) qwtest::WriteBytes(w.path, png);
                const ResourceCounts before = CurrentResourceCounts();
                CheckOutcome(Make(Call(call), png, flags, w.path), Call(call), png, flags, false);
                CHECK(AwaitNoRunningThreads(30000), "the second thread ends");
                CHECK(CurrentResourceCounts().SameHoldings(before), CurrentResourceCounts().Describe());
            }
        }
    }
    DeleteFileA(w.path.c_str());
    return qwtest::TestResult("dll_stress --replay");
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seconds = 0, threads = 3;
    uint64_t seed = 1;
    std::vector<std::string> extra, replay;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = unsigned(std::atoi(argv[++i]));
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--threads" && i + 1 < argc) threads = unsigned(std::atoi(argv[++i]));
        else if (a == "--file" && i + 1 < argc) extra.push_back(argv[++i]);
        else if (a == "--replay") {
            while (i + 1 < argc) replay.push_back(argv[++i]);
        } else {
            std::printf("unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    g_saveDir = ProgramDir();
    // The oracle takes the plain paths: the DLL's vector ones are what it
    // checks.
    qwpng::SetCpuFeatures(qwpng::DetectCpuFeatures(false));
    HMODULE dll = GetModuleHandleA("qwPNG.dll");
    if (!CHECK(dll != NULL && WatchQwPngResources(dll), "qwPNG.dll's imports watched")) return 1;
    // The DLL's first call settles what it keeps for good (the processor's
    // features) before anything is counted.
    {
        const Bytes none(8, 0);
        qwLoadPNGMemory(none.data(), DWORD(none.size()), 0);
    }
    if (!replay.empty()) return Replay(replay);

    LoadInputs(extra);
    if (!CHECK(!g_small.empty(), "the suite's files")) return 1;
    if (seconds == 0) {
        // The fixed run: every outcome follows from the seeds, whatever the
        // timing.
        Round(threads, 1, 250, 0, false);
        Round(threads, 2, 250, 0, false);
        Round(1, 3, 200, 0, true);
    } else {
        const DWORD start = GetTickCount();
        for (uint64_t round = seed; GetTickCount() - start < seconds * 1000u; round++) {
            const DWORD left = seconds * 1000u - (GetTickCount() - start);
            Round(threads, round, 0, left < 60000 ? left : 60000, false);
        }
    }
    return qwtest::TestResult("dll_stress");
}
