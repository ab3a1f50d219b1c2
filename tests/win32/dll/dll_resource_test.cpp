// Loading from resources of type "PNG": from a module loaded for its code
// and one mapped as data only, by integer and by string name; the pixels
// against the decoder core on the same bytes; and the names that must fail
// (missing, wrong type, corrupt data, another module, null).
#include "qwpng.h"
#include "test_support.h"

namespace {

struct ResourceCase {
    const char* what;
    bool fromResourceModule;  // false: the test program, which holds no "PNG" resources
    LPCSTR name;
    const char* suiteFile;    // the file embedded under that name; NULL: the load must fail
};

void CheckLoad(const ResourceCase& c, HMODULE module, const char* moduleKind) {
    const std::string what = Format("%s (%s)", c.what, moduleKind);
    HINSTANCE instance = c.fromResourceModule ? module : GetModuleHandleA(NULL);

    HBITMAP bitmap = qwLoadPNGA(instance, c.name, 0);
    int index = 12345;
    COLORREF colour = 0x12345678;
    HBITMAP withTrans = qwLoadPNGTransA(instance, c.name, &index, &colour, 0);

    if (c.suiteFile == NULL) {
        CHECK(bitmap == NULL && withTrans == NULL, what);
        CHECK(index == 12345 && colour == 0x12345678, what + ": results written on failure");
    } else if (CHECK(bitmap != NULL && withTrans != NULL, what)) {
        std::vector<uint32_t> want;
        LONG width = 0, height = 0;
        CHECK(ExpectedDibPixels(c.suiteFile, &want, &width, &height), what + ": no expected pixels");
        BITMAP bm;
        CHECK(GetObjectA(bitmap, sizeof bm, &bm) == sizeof bm && bm.bmWidth == width && bm.bmHeight == height, what);
        std::string diff = qwtest::FirstPixelDifference(BitmapPixels(bitmap, width, height), want, width);
        CHECK(diff.empty(), what + ": " + diff);
        diff = qwtest::FirstPixelDifference(BitmapPixels(withTrans, width, height), want, width);
        CHECK(diff.empty(), what + ": qwLoadPNGTransA " + diff);
        CHECK(index >= TRANS_RGB, what);
    }
    if (bitmap != NULL) DeleteObject(bitmap);
    if (withTrans != NULL) DeleteObject(withTrans);
}

}  // namespace

int main() {
    const ResourceCase cases[] = {
        {"integer name 104", true, MAKEINTRESOURCE(104), "basn3p08.png"},
        {"string name", true, "NAMEDPNG", "tbbn3p08.png"},
        {"string name in other case", true, "namedpng", "tbbn3p08.png"},
        {"string form of an integer name", true, "#104", "basn3p08.png"},
        {"missing identifier", true, MAKEINTRESOURCE(999), NULL},
        {"missing string name", true, "NOSUCHPNG", NULL},
        {"RCDATA, not PNG", true, MAKEINTRESOURCE(105), NULL},
        {"corrupt PNG data", true, MAKEINTRESOURCE(106), NULL},
        {"other module lacks it", false, MAKEINTRESOURCE(104), NULL},
        {"null name", true, NULL, NULL},
    };

    const std::string path = ProgramDir() + "\\qwpng_test_res.dll";
    HMODULE loaded = LoadLibraryA(path.c_str());
    HMODULE data = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    CHECK(loaded != NULL && data != NULL, path);
    if (loaded != NULL)
        for (const ResourceCase& c : cases) CheckLoad(c, loaded, "loaded module");
    if (data != NULL)
        for (const ResourceCase& c : cases) CheckLoad(c, data, "data file module");

    // The transparency of a resource image comes through as for a file.
    int index = 12345;
    COLORREF colour = 0;
    HBITMAP bitmap = qwLoadPNGTransA(loaded, "NAMEDPNG", &index, &colour, 0);
    CHECK(bitmap != NULL && index == 0 && colour == 0x00FFFFFF, Format("NAMEDPNG: index %d colour %08lX", index, colour));
    if (bitmap != NULL) DeleteObject(bitmap);

    if (data != NULL) FreeLibrary(data);
    if (loaded != NULL) FreeLibrary(loaded);
    return TestResult("dll_resource_test");
}
