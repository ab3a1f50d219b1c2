// PNGLOAD_ALPHA through qwPNG.dll. Every valid suite image, loaded by both
// calls from its file, must hold libspng's pixels with the colours
// premultiplied by the alpha (worked out here, rounded to nearest) in a
// 32-bit top-down DIB section whose rows are width * 4 bytes, and
// qwLoadPNGTransA must report what it reports without the flag. Then one
// real AlphaBlend of a partly transparent image onto a known background.
#include "qwpng.h"
#include "test_support.h"

namespace {

// spng's R,G,B,A as the bitmap must hold it: B,G,R,A with each colour
// c * a / 255 rounded to nearest, here as floor((2 * c * a + 255) / 510).
std::vector<uint8_t> PremultipliedBgra(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        auto times = [a](unsigned c) { return uint8_t((2 * c * a + 255) / 510); };
        out[i] = times(rgba[i + 2]);
        out[i + 1] = times(rgba[i + 1]);
        out[i + 2] = times(rgba[i]);
        out[i + 3] = uint8_t(a);
    }
    return out;
}

// The bitmap's own bytes, through the DIB section the system reports for
// it; "" or what is wrong with its layout.
std::string DibBytes(HBITMAP bitmap, uint32_t width, uint32_t height, std::vector<uint8_t>* bytes) {
    DIBSECTION dib;
    if (GetObjectA(bitmap, sizeof dib, &dib) != int(sizeof dib) || dib.dsBm.bmBits == NULL)
        return "not a DIB section";
    if (dib.dsBm.bmBitsPixel != 32 || dib.dsBm.bmWidth != LONG(width) || dib.dsBm.bmHeight != LONG(height) ||
        dib.dsBm.bmWidthBytes != LONG(width * 4))
        return Format("%ldx%ld, %u bits, %ld bytes a row", long(dib.dsBm.bmWidth), long(dib.dsBm.bmHeight),
                      unsigned(dib.dsBm.bmBitsPixel), long(dib.dsBm.bmWidthBytes));
    const uint8_t* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
    bytes->assign(bits, bits + size_t(width) * height * 4);
    return "";
}

std::string FirstByteDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t width) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) {
            const size_t pixel = i / 4;
            return Format("pixel (%u,%u) byte %u is %u, expected %u", unsigned(pixel % width),
                          unsigned(pixel / width), unsigned(i % 4), unsigned(got[i]), unsigned(want[i]));
        }
    }
    return got.size() == want.size() ? "" : "size differs";
}

void CheckSuiteImage(const std::string& name) {
    qwtest::ExpectedPixels expected;
    if (!CHECK(qwtest::ReadExpectedPixels(ExpectedPixelsPath(name), &expected),
               name + ": no expected pixels at " + ExpectedPixelsPath(name)))
        return;
    const std::vector<uint8_t> want = PremultipliedBgra(expected.rgba);
    const std::string path = SuitePath(name);

    int index = 0, plainIndex = 0;
    COLORREF colour = 0, plainColour = 0;
    HBITMAP plain = qwLoadPNGTransA(NULL, path.c_str(), &plainIndex, &plainColour, PNGLOAD_FROMFILE);
    HBITMAP loaded[2] = {
        qwLoadPNGA(NULL, path.c_str(), PNGLOAD_FROMFILE | PNGLOAD_ALPHA),
        qwLoadPNGTransA(NULL, path.c_str(), &index, &colour, PNGLOAD_FROMFILE | PNGLOAD_ALPHA),
    };
    const char* call[2] = {"qwLoadPNGA", "qwLoadPNGTransA"};
    for (int i = 0; i < 2; i++) {
        const std::string what = name + ": " + call[i];
        if (!CHECK(loaded[i] != NULL, what + " failed")) continue;
        std::vector<uint8_t> got;
        const std::string layout = DibBytes(loaded[i], expected.width, expected.height, &got);
        if (CHECK(layout.empty(), what + ": " + layout)) {
            const std::string diff = FirstByteDifference(got, want, expected.width);
            CHECK(diff.empty(), what + ": " + diff);
        }
        DeleteObject(loaded[i]);
    }
    if (CHECK(plain != NULL, name + ": without the flag")) {
        CHECK(index == plainIndex && (index == TRANS_NONE || colour == plainColour),
              Format("%s: reports %d %06lX with the flag, %d %06lX without", name.c_str(), index,
                     colour, plainIndex, plainColour));
        DeleteObject(plain);
    }
}

// A 32-bit top-down DIB section filled with one colour (B,G,R,0 bytes).
HBITMAP Ground(LONG width, LONG height, const uint8_t bgr[3], uint8_t** bits) {
    BITMAPINFO info = TopDownRgb32Info(width, height);
    void* first = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &first, NULL, 0);
    if (bitmap == NULL) return NULL;
    *bits = static_cast<uint8_t*>(first);
    for (LONG i = 0; i < width * height; i++) {
        uint8_t* px = *bits + size_t(i) * 4;
        px[0] = bgr[0];
        px[1] = bgr[1];
        px[2] = bgr[2];
        px[3] = 0;
    }
    return bitmap;
}

// basn6a08 has alpha from 0 to 255 across its rows: AlphaBlend with
// AC_SRC_ALPHA puts it over the ground as src + dst * (255 - a) / 255.
// GDI may round its own way; a pixel may be off by one, no more.
void CheckAlphaBlend() {
    const std::string name = "basn6a08.png";
    qwtest::ExpectedPixels expected;
    if (!CHECK(qwtest::ReadExpectedPixels(ExpectedPixelsPath(name), &expected), name + ": no expected pixels"))
        return;
    const LONG w = LONG(expected.width), h = LONG(expected.height);
    HBITMAP image = qwLoadPNGA(NULL, SuitePath(name).c_str(), PNGLOAD_FROMFILE | PNGLOAD_ALPHA);
    if (!CHECK(image != NULL, name)) return;

    const uint8_t ground[3] = {0x20, 0x90, 0xE0};  // B, G, R
    uint8_t* bits = NULL;
    HBITMAP target = Ground(w, h, ground, &bits);
    HDC source = CreateCompatibleDC(NULL);
    HDC dest = CreateCompatibleDC(NULL);
    HGDIOBJ oldSource = SelectObject(source, image);
    HGDIOBJ oldDest = SelectObject(dest, target);
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    CHECK(AlphaBlend(dest, 0, 0, w, h, source, 0, 0, w, h, blend), "AlphaBlend");
    GdiFlush();

    int partly = 0, worst = 0;
    for (LONG i = 0; i < w * h; i++) {
        const uint8_t* rgba = &expected.rgba[size_t(i) * 4];
        const unsigned a = rgba[3];
        if (a > 0 && a < 255) partly++;
        for (int c = 0; c < 3; c++) {
            const int want = int(rgba[2 - c] * a / 255.0 + ground[c] * (255 - a) / 255.0 + 0.5);
            const int off = bits[size_t(i) * 4 + c] - want;
            worst = std::max(worst, off < 0 ? -off : off);
        }
    }
    CHECK(partly > w * h / 2, Format("%s: only %d partly transparent pixels", name.c_str(), partly));
    CHECK(worst <= 1, Format("AlphaBlend result off by up to %d", worst));

    SelectObject(source, oldSource);
    SelectObject(dest, oldDest);
    DeleteDC(source);
    DeleteDC(dest);
    DeleteObject(target);
    DeleteObject(image);
}

}  // namespace

int main() {
    const std::vector<std::string> files = SuiteFiles();
    int valid = 0;
    for (const std::string& name : files) {
        if (name[0] == 'x') continue;
        valid++;
        CheckSuiteImage(name);
    }
    CHECK(valid > 100, Format("only %d suite images found in %s", valid, QW_SUITE_DIR));
    CheckAlphaBlend();
    return TestResult("dll_alpha_test");
}
