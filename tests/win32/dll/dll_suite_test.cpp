// Every suite image through the real DLL and its import library, from its
// path: size from GetObjectA against the file's own header, pixels read
// back with GetDIBits and after a BitBlt against libspng's (written by the
// native build, so that a fault of the 32-bit build alone cannot pass on both
// sides), and the corrupt images refused by both calls. Then the same loads from several
// threads at once.
#include "qwpng.h"
#include "test_support.h"

namespace {

struct Expected {
    std::string name;
    LONG width, height;
    std::vector<uint32_t> pixels;
};

// The contract promises that the bitmap can be selected into a memory DC
// and blitted; copy it into a second DIB and read that one.
std::vector<uint32_t> BlittedPixels(HBITMAP bitmap, LONG width, LONG height) {
    BITMAPINFO info = TopDownRgb32Info(width, height);
    void* bits = NULL;
    HBITMAP target = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC source = CreateCompatibleDC(NULL);
    HDC dest = CreateCompatibleDC(NULL);
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HGDIOBJ oldDest = SelectObject(dest, target);
    std::vector<uint32_t> pixels;
    if (target != NULL && oldSource != NULL && oldDest != NULL &&
        BitBlt(dest, 0, 0, width, height, source, 0, 0, SRCCOPY)) {
        GdiFlush();
        const uint32_t* p = static_cast<const uint32_t*>(bits);
        pixels.assign(p, p + size_t(width) * height);
        for (uint32_t& v : pixels) v &= 0x00FFFFFF;
    }
    if (oldSource != NULL) SelectObject(source, oldSource);
    if (oldDest != NULL) SelectObject(dest, oldDest);
    DeleteDC(source);
    DeleteDC(dest);
    if (target != NULL) DeleteObject(target);
    return pixels;
}

void CheckValidFile(const Expected& want, const std::vector<uint8_t>& png) {
    const std::string path = SuitePath(want.name);
    const std::string& name = want.name;
    LONG ihdrWidth = 0, ihdrHeight = 0;
    CHECK(IhdrSize(png, &ihdrWidth, &ihdrHeight), name);

    HBITMAP bitmap = qwLoadPNGA(NULL, path.c_str(), PNGLOAD_FROMFILE);
    if (!CHECK(bitmap != NULL, name)) return;

    BITMAP bm;
    CHECK(GetObjectA(bitmap, sizeof bm, &bm) == sizeof bm, name);
    CHECK(bm.bmWidth == ihdrWidth && bm.bmHeight == ihdrHeight,
          Format("%s: %ldx%ld, file says %ldx%ld", name.c_str(), long(bm.bmWidth), long(bm.bmHeight),
                 long(ihdrWidth), long(ihdrHeight)));

    DIBSECTION section;
    CHECK(GetObjectA(bitmap, sizeof section, &section) == sizeof section, name + ": not a DIB section");
    CHECK(section.dsBm.bmBitsPixel == 32 && section.dsBm.bmBits != NULL, name);

    std::string diff = qwtest::FirstPixelDifference(BitmapPixels(bitmap, want.width, want.height), want.pixels, want.width);
    CHECK(diff.empty(), name + ": GetDIBits " + diff);
    diff = qwtest::FirstPixelDifference(BlittedPixels(bitmap, want.width, want.height), want.pixels, want.width);
    CHECK(diff.empty(), name + ": BitBlt " + diff);
    CHECK(DeleteObject(bitmap), name);

    int index = 12345;
    COLORREF colour = 0x12345678;
    bitmap = qwLoadPNGTransA(NULL, path.c_str(), &index, &colour, PNGLOAD_FROMFILE);
    if (!CHECK(bitmap != NULL, name + ": qwLoadPNGTransA")) return;
    CHECK(index >= TRANS_RGB, Format("%s: index %d", name.c_str(), index));
    diff = qwtest::FirstPixelDifference(BitmapPixels(bitmap, want.width, want.height), want.pixels, want.width);
    CHECK(diff.empty(), name + ": qwLoadPNGTransA " + diff);
    DeleteObject(bitmap);
}

void CheckCorruptFile(const std::string& name) {
    const std::string path = SuitePath(name);
    HBITMAP bitmap = qwLoadPNGA(NULL, path.c_str(), PNGLOAD_FROMFILE);
    CHECK(bitmap == NULL, name);
    if (bitmap != NULL) DeleteObject(bitmap);

    int index = 12345;
    COLORREF colour = 0x12345678;
    bitmap = qwLoadPNGTransA(NULL, path.c_str(), &index, &colour, PNGLOAD_FROMFILE);
    CHECK(bitmap == NULL, name + ": qwLoadPNGTransA");
    CHECK(index == 12345 && colour == 0x12345678, name + ": results written on failure");
    if (bitmap != NULL) DeleteObject(bitmap);
}

const std::vector<Expected>* g_expected = NULL;
constexpr int kThreads = 4;

// Each thread walks the whole list from its own starting point, so
// different images are decoded at the same moment.
DWORD WINAPI LoadAllFrom(LPVOID start) {
    const std::vector<Expected>& all = *g_expected;
    size_t first = size_t(reinterpret_cast<UINT_PTR>(start)) * all.size() / kThreads;
    for (size_t k = 0; k < all.size(); ++k) {
        const Expected& want = all[(first + k) % all.size()];
        HBITMAP bitmap = qwLoadPNGA(NULL, SuitePath(want.name).c_str(), PNGLOAD_FROMFILE);
        if (!CHECK(bitmap != NULL, want.name + " (threads)")) continue;
        std::string diff = qwtest::FirstPixelDifference(BitmapPixels(bitmap, want.width, want.height), want.pixels, want.width);
        CHECK(diff.empty(), want.name + " (threads): " + diff);
        DeleteObject(bitmap);
    }
    return 0;
}

}  // namespace

int main() {
    std::vector<Expected> expected;
    int corrupt = 0;
    for (const std::string& name : SuiteFiles()) {
        std::vector<uint8_t> png;
        if (!CHECK(ReadBytes(SuitePath(name), &png), name)) continue;
        if (name[0] == 'x') {
            ++corrupt;
            CheckCorruptFile(name);
            continue;
        }
        Expected want{name, 0, 0, {}};
        if (!CHECK(ExpectedDibPixels(name, &want.pixels, &want.width, &want.height),
                   name + ": no expected pixels at " + ExpectedPixelsPath(name)))
            continue;
        CheckValidFile(want, png);
        expected.push_back(want);
    }
    // The suite holds 161 valid and 14 corrupt images; fewer means it was not found.
    CHECK(expected.size() == 161, Format("%u valid images", unsigned(expected.size())));
    CHECK(corrupt == 14, Format("%d corrupt images", corrupt));

    if (!expected.empty()) {
        g_expected = &expected;
        HANDLE threads[kThreads];
        for (int t = 0; t < kThreads; ++t) {
            DWORD id;
            threads[t] = CreateThread(NULL, 0, LoadAllFrom, reinterpret_cast<LPVOID>(UINT_PTR(t)), 0, &id);
            CHECK(threads[t] != NULL, "CreateThread");
        }
        // A generous deadline: a hang fails the test instead of stalling it.
        CHECK(WaitForMultipleObjects(kThreads, threads, TRUE, 120000) == WAIT_OBJECT_0, "threads finished");
        for (HANDLE t : threads)
            if (t != NULL) CloseHandle(t);
    }
    return TestResult("dll_suite_test");
}
