// What qwLoadPNGTransA reports for a table of images whose transparency is
// known from their bytes: palette entries with tRNS, grey and RGB tRNS
// colours (some written here with values that tell the channels and the
// bit depth scaling apart), alpha images and images without tRNS; the
// application's embedded logo; and the calls that must fail.
#include "qwpng.h"
#include "expected_facts.h"
#include "test_support.h"

namespace {

// A copy of `png` with one chunk inserted right after IHDR (fine for tRNS
// in grey and RGB images, which have no PLTE).
std::vector<uint8_t> WithChunkAfterIhdr(const std::vector<uint8_t>& png, const char* type,
                                        const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> chunk = qwtest::Chunk(type, data);
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);  // signature + IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

struct TransCase {
    const char* what;
    const char* suiteFile;           // the image, or the base image for an added tRNS
    std::vector<uint8_t> addedTrns;  // empty: the file as it is
    int index;
    COLORREF colour;                 // checked unless index is TRANS_NONE
};

}  // namespace

int main() {
    const std::vector<TransCase> cases = {
        {"palette, one transparent entry", "tbbn3p08.png", {}, 0, 0x00FFFFFF},
        {"palette, three partly transparent blue entries", "tm3n3p02.png", {}, 0, 0x00FF0000},
        {"palette without tRNS", "basn3p08.png", {}, TRANS_NONE, 0},
        {"grey 4-bit tRNS 15", "tbbn0g04.png", {}, TRANS_RGB, 0x00FFFFFF},
        {"grey 16-bit tRNS", "tbwn0g16.png", {}, TRANS_RGB, 0x00FFFFFF},
        {"RGB 8-bit tRNS", "tbrn2c08.png", {}, TRANS_RGB, 0x00FFFFFF},
        {"RGB 16-bit tRNS", "tbbn2c16.png", {}, TRANS_RGB, 0x00FFFFFF},
        {"grey 4-bit tRNS 5 scales to 0x55", "basn0g04.png", {0x00, 0x05}, TRANS_RGB, 0x00555555},
        {"grey 8-bit tRNS 0x9A", "basn0g08.png", {0x00, 0x9A}, TRANS_RGB, 0x009A9A9A},
        {"RGB 8-bit tRNS 12,34,56", "basn2c08.png", {0, 0x12, 0, 0x34, 0, 0x56}, TRANS_RGB, 0x00563412},
        {"RGB 16-bit tRNS 1200,3400,5600", "basn2c16.png", {0x12, 0, 0x34, 0, 0x56, 0}, TRANS_RGB,
         0x00563412},
        {"RGB alpha", "basn6a08.png", {}, TRANS_NONE, 0},
        {"grey alpha", "basn4a08.png", {}, TRANS_NONE, 0},
        {"RGB without tRNS", "basn2c08.png", {}, TRANS_NONE, 0},
        {"grey without tRNS", "basn0g08.png", {}, TRANS_NONE, 0},
    };

    const std::string scratch = ProgramDir() + "\\dll_trans_test.png";
    for (const TransCase& c : cases) {
        std::string path = SuitePath(c.suiteFile);
        if (!c.addedTrns.empty()) {
            std::vector<uint8_t> png;
            CHECK(ReadBytes(path, &png), c.what);
            CHECK(WriteBytes(scratch, WithChunkAfterIhdr(png, "tRNS", c.addedTrns)), c.what);
            path = scratch;
        }
        int index = 12345;
        COLORREF colour = 0x12345678;
        HBITMAP bitmap = qwLoadPNGTransA(NULL, path.c_str(), &index, &colour, PNGLOAD_FROMFILE);
        if (!CHECK(bitmap != NULL, c.what)) continue;
        CHECK(index == c.index, Format("%s: index %d, expected %d", c.what, index, c.index));
        // A TRANS_NONE colour is documented as 0, so callers never see garbage.
        COLORREF want = c.index == TRANS_NONE ? 0 : c.colour;
        CHECK(colour == want, Format("%s: colour %08lX, expected %08lX", c.what, colour, want));
        DeleteObject(bitmap);
    }
    DeleteFileA(scratch.c_str());

#ifdef QW_APP_BUILT
    // The application's logo, loaded the way the application loads it: from
    // the program's resources, integer name 104, flags 0.
    const std::string app = ProgramDir() + "\\qwPNGSample.exe";
    HMODULE module = LoadLibraryExA(app.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    CHECK(module != NULL, app);
    if (module != NULL && FindResourceA(module, MAKEINTRESOURCE(104), "PNG") != NULL) {
        int index = 12345;
        COLORREF colour = 0x12345678;
        HBITMAP logo = qwLoadPNGTransA(module, MAKEINTRESOURCE(104), &index, &colour, 0);
        CHECK(logo != NULL, "logo");
        CHECK(index == qwtest::logo::kTransparentIndex && colour == 0x00FFFFFF,
              Format("logo: index %d colour %08lX", index, colour));
        BITMAP bm;
        CHECK(logo != NULL && GetObjectA(logo, sizeof bm, &bm) == sizeof bm &&
                  bm.bmWidth == LONG(qwtest::logo::kWidth) && bm.bmHeight == LONG(qwtest::logo::kHeight),
              "logo size");
        if (logo != NULL) DeleteObject(logo);
    } else {
#ifdef QW_APP_HAS_LOGO
        CHECK(false, "qwPNGSample.exe holds no PNG resource 104");
#else
        std::printf("qwPNGSample.exe has no logo resource yet: logo case not run\n");
#endif
    }
    if (module != NULL) FreeLibrary(module);
#endif

    // Failures write nothing, and a missing result pointer is a failure.
    struct PointerCase {
        const char* what;
        const char* name;
        bool passIndex, passColour;
    } pointerCases[] = {
        {"missing file", "Z:\\no\\such\\file.png", true, true},
        {"corrupt file", "xcrn0g04.png", true, true},
        {"null index pointer", "tbbn3p08.png", false, true},
        {"null colour pointer", "tbbn3p08.png", true, false},
        {"both pointers null", "tbbn3p08.png", false, false},
    };
    for (const PointerCase& c : pointerCases) {
        std::string path = c.name[0] == 'Z' ? c.name : SuitePath(c.name);
        int index = 12345;
        COLORREF colour = 0x12345678;
        HBITMAP bitmap = qwLoadPNGTransA(NULL, path.c_str(), c.passIndex ? &index : NULL,
                                         c.passColour ? &colour : NULL, PNGLOAD_FROMFILE);
        CHECK(bitmap == NULL, c.what);
        CHECK(index == 12345 && colour == 0x12345678, Format("%s: results written", c.what));
        if (bitmap != NULL) DeleteObject(bitmap);
    }
    return TestResult("dll_trans_test");
}
