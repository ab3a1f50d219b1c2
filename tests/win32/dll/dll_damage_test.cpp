// The table of damaged files (tests/common/damaged_files.h) through
// qwPNG.dll, both calls, from files: each refused file gives NULL and leaves
// the outputs alone; each loading file gives the bitmap and the
// transparency report of its clean original (loaded the same way), or the
// pixels and colour worked out by hand.
#include "damaged_files.h"
#include "qwpng.h"
#include "test_support.h"

namespace {

// What the two calls gave for one file. A call that returned NULL leaves its pixel vector empty,
// and width and height come only from qwLoadPNGTransA's bitmap.
struct Loaded {
    bool plain = false, trans = false;  // which calls returned a bitmap
    LONG width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, from qwLoadPNGTransA's bitmap
    std::vector<uint32_t> plainPixels;
    // Sentinels, not results: main compares against these same two values to see that a refused
    // load wrote nothing, so change them together.
    int index = 12345;
    COLORREF colour = 0x12345678;
};

// On failure returns an empty vector and leaves width and height as they were, so callers set them
// to 0 first.
std::vector<uint32_t> PixelsOf(HBITMAP bitmap, LONG* width, LONG* height) {
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof bm, &bm) != sizeof bm) return {};
    *width = bm.bmWidth;
    *height = bm.bmHeight;
    return BitmapPixels(bitmap, bm.bmWidth, bm.bmHeight);
}

// Writes png to path, loads it through both calls and deletes it again, so one path serves each
// load in turn. If the write fails, the defaults come back, which look like a refusal.
Loaded Load(const std::string& path, const std::vector<uint8_t>& png, const std::string& what) {
    Loaded l;
    if (!CHECK(WriteBytes(path, png), what + ": scratch file")) return l;
    HBITMAP plain = qwLoadPNGA(NULL, path.c_str(), PNGLOAD_FROMFILE);
    HBITMAP trans = qwLoadPNGTransA(NULL, path.c_str(), &l.index, &l.colour, PNGLOAD_FROMFILE);
    l.plain = plain != NULL;
    l.trans = trans != NULL;
    LONG w = 0, h = 0;
    // Pixels are copied out here because the bitmaps are deleted below.
    if (plain != NULL) l.plainPixels = PixelsOf(plain, &w, &h);
    if (trans != NULL) l.pixels = PixelsOf(trans, &l.width, &l.height);
    if (plain != NULL) DeleteObject(plain);
    if (trans != NULL) DeleteObject(trans);
    DeleteFileA(path.c_str());
    return l;
}

// Packs four bytes a pixel into the form of Loaded's pixels, dropping the fourth: 0x20, 0x90,
// 0xE0, 0 becomes 0x002090E0.
std::vector<uint32_t> DibPixels(const qwdamage::Bytes& rgb) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 < rgb.size(); i += 4) out.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return out;
}

}  // namespace

int main() {
    const std::string path = ProgramDir() + "\\dll_damage_test.png";
    const std::vector<qwdamage::DamagedFile> files = qwdamage::DamagedFiles();
    CHECK(!files.empty(), "the table");
    for (const qwdamage::DamagedFile& f : files) {
        const Loaded got = Load(path, f.png, f.name);
        // A non-null refusal means both calls must fail; its text serves only the message.
        if (f.refusal != NULL) {
            CHECK(!got.plain && !got.trans, f.name + ": loaded, expected " + f.refusal);
            CHECK(got.index == 12345 && got.colour == 0x12345678, f.name + ": results written on failure");
            continue;
        }
        if (!CHECK(got.plain && got.trans, f.name + ": refused")) continue;
        CHECK(got.plainPixels == got.pixels, f.name + ": the two calls' pixels differ");
        if (!f.clean.empty()) {
            // Reuses the scratch path: got holds copies and its file is already deleted.
            const Loaded want = Load(path, f.clean, f.name + ", clean");
            if (!CHECK(want.trans, f.name + ": the clean file was refused")) continue;
            CHECK(got.width == want.width && got.height == want.height,
                  Format("%s: %ldx%ld, expected %ldx%ld", f.name.c_str(), got.width, got.height, want.width, want.height));
            CHECK(got.pixels == want.pixels, f.name + ": " + qwtest::FirstPixelDifference(got.pixels, want.pixels, want.width));
            CHECK(got.index == want.index && got.colour == want.colour,
                  Format("%s: index %d colour %06lX, expected %d %06lX", f.name.c_str(), got.index, got.colour,
                         want.index, want.colour));
        } else {
            // With no clean original, the expected pixels are the hand-worked RGBA composited over
            // its background.
            const qwdamage::HandWorked& h = f.handWorked;
            const std::vector<uint32_t> want = DibPixels(qwdamage::Composite(h.rgba, h.background));
            CHECK(got.width == LONG(h.width) && got.height == LONG(h.height), f.name + ": size");
            CHECK(got.pixels == want, f.name + ": " + qwtest::FirstPixelDifference(got.pixels, want, LONG(h.width)));
            // COLORREF keeps red in the low byte, unlike the pixels: key 255, 128, 0 is 0x0080FF
            // here, but a pixel of that colour is 0xFF8000.
            const COLORREF key = RGB(h.key[0], h.key[1], h.key[2]);
            CHECK(got.index == TRANS_RGB && got.colour == key,
                  Format("%s: index %d colour %06lX, expected TRANS_RGB %06lX", f.name.c_str(), got.index, got.colour,
                         key));
        }
    }
    return TestResult("dll_damage_test");
}
