// A load leaves nothing behind. GDI refuses new objects after about 32,000
// live ones, so 40,000 loads (files and resources in turn) that each end in
// DeleteObject all succeeding shows that the bitmap is the only object a
// load creates; 40,000 loads that fail after the bitmap was made, followed by
// one that succeeds, show that a failure deletes it. Committed memory
// measured around each run catches a file buffer that is not freed (20,000
// of them would be over 60 MB).
#include "qwpng.h"
#include "test_support.h"

namespace {

constexpr int kCycles = 40000;
constexpr SIZE_T kAllowedGrowth = SIZE_T(16) << 20;

// Private memory committed in the whole address space, whichever heap or
// allocator it came from.
SIZE_T CommittedBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = NULL;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

// What a run saw, printed whether or not it passes, so that a run that
// fails (or ends early) shows how far it got and by how much.
void ReportAndCheckGrowth(const char* what, int done, DWORD lastError, SIZE_T before) {
    const SIZE_T after = CommittedBytes();
    const long long change = (long long)after - (long long)before;
    std::printf("%s: %d of %d, last error %lu; committed memory %lld KiB, %+lld KiB (limit +%lu KiB)\n", what,
                done, kCycles, (unsigned long)lastError, (long long)(after >> 10), change / 1024,
                (unsigned long)(kAllowedGrowth >> 10));
    std::fflush(stdout);
    CHECK(change < (long long)kAllowedGrowth, Format("%s: committed memory grew by %lld bytes", what, change));
}

}  // namespace

int main() {
    // A 3.4 KB file for a 32x32 image: small to decode, big enough that a
    // leaked copy of it per load stands out.
    const std::string good = SuitePath("basn6a16.png");
    std::vector<uint8_t> png;
    CHECK(ReadBytes(good, &png), good);
    const std::string bad = ProgramDir() + "\\dll_leak_test.png";
    CHECK(WriteBytes(bad, WithBadAdler(png)), bad);

    // Warm up first so that one-off allocations are not counted as growth.
    HBITMAP first = qwLoadPNGA(NULL, good.c_str(), PNGLOAD_FROMFILE);
    CHECK(first != NULL, "first load");
    if (first != NULL) DeleteObject(first);

    // Resource loads are much cheaper under Wine than opening a file.
    HMODULE resources = LoadLibraryA((ProgramDir() + "\\qwpng_test_res.dll").c_str());
    CHECK(resources != NULL, "qwpng_test_res.dll");

    SIZE_T before = CommittedBytes();
    int loaded = 0;
    DWORD error = ERROR_SUCCESS;
    for (int i = 0; i < kCycles; ++i) {
        HBITMAP bitmap = i % 2 == 0 ? qwLoadPNGA(NULL, good.c_str(), PNGLOAD_FROMFILE)
                                    : qwLoadPNGA(resources, MAKEINTRESOURCE(104), 0);
        if (bitmap == NULL) {
            error = GetLastError();
            break;
        }
        DeleteObject(bitmap);
        ++loaded;
    }
    CHECK(loaded == kCycles, Format("loads that succeeded: %d of %d (error %lu)", loaded, kCycles, error));
    ReportAndCheckGrowth("successful loads", loaded, error, before);

    before = CommittedBytes();
    int refused = 0;
    for (int i = 0; i < kCycles; ++i) {
        HBITMAP bitmap = qwLoadPNGA(NULL, bad.c_str(), PNGLOAD_FROMFILE);
        if (bitmap != NULL) {
            DeleteObject(bitmap);
            break;
        }
        error = GetLastError();
        ++refused;
    }
    CHECK(refused == kCycles, Format("bad loads refused: %d of %d", refused, kCycles));
    HBITMAP after = qwLoadPNGA(NULL, good.c_str(), PNGLOAD_FROMFILE);
    CHECK(after != NULL, Format("a load after the failed ones (error %lu)", GetLastError()));
    if (after != NULL) DeleteObject(after);
    ReportAndCheckGrowth("failed loads", refused, error, before);

    if (resources != NULL) FreeLibrary(resources);
    DeleteFileA(bad.c_str());
    return TestResult("dll_leak_test");
}
