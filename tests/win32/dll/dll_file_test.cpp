// Loading from paths that are not loadable PNG files, through both calls,
// and checking after every load, good or bad, that no handle to the file
// was left open (an exclusive open and a delete must succeed). Large files
// on a local disk are mapped rather than read: the same cases again above
// that size, and one large image's pixels against the ones it was made of.
#include "png_bytes.h"
#include "qwpng.h"
#include "random.h"
#include "test_support.h"

namespace {

std::string g_dir;

std::string Scratch(const char* name) { return g_dir + "\\" + name; }

// Nobody else may hold the file: an exclusive open only works when every
// handle the DLL opened (file or mapping) is closed.
bool NothingHoldsFile(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Both calls on one path; returns whether both loaded.
bool LoadBoth(HINSTANCE instance, LPCSTR path, const std::string& what, bool wantLoad) {
    HBITMAP bitmap = qwLoadPNGA(instance, path, PNGLOAD_FROMFILE);
    int index = 12345;
    COLORREF colour = 0x12345678;
    HBITMAP withTrans = qwLoadPNGTransA(instance, path, &index, &colour, PNGLOAD_FROMFILE);
    bool loaded = bitmap != NULL && withTrans != NULL;
    if (wantLoad) {
        CHECK(loaded, what);
    } else {
        CHECK(bitmap == NULL && withTrans == NULL, what);
        CHECK(index == 12345 && colour == 0x12345678, what + ": results written on failure");
    }
    if (bitmap != NULL) DeleteObject(bitmap);
    if (withTrans != NULL) DeleteObject(withTrans);
    return loaded;
}

// An RGB image of random pixels, rows unfiltered and stored uncompressed,
// so that the file is about as large as its pixels (over the size from
// which files are mapped); `expected` gets them as GDI reads them back.
std::vector<uint8_t> LargeRgbPng(LONG width, LONG height, std::vector<uint32_t>* expected) {
    uint64_t seed = 19;
    qwtest::Bytes raw, header;
    qwtest::PutBe32(&header, uint32_t(width));
    qwtest::PutBe32(&header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    expected->clear();
    for (LONG y = 0; y < height; y++) {
        raw.push_back(0);
        for (LONG x = 0; x < width; x++) {
            const uint32_t rgb = qwtest::Random32(&seed) & 0xFFFFFF;
            raw.insert(raw.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
            expected->push_back(rgb);
        }
    }
    return qwtest::Concat({qwtest::Signature(), qwtest::Chunk("IHDR", header), qwtest::Chunk("IDAT", qwtest::StoredZlib(raw)),
                           qwtest::Chunk("IEND", {})});
}

}  // namespace

int main() {
    g_dir = ProgramDir() + "\\dll_file_test.dir";
    CreateDirectoryA(g_dir.c_str(), NULL);

    std::vector<uint8_t> good;
    CHECK(ReadBytes(SuitePath("basn2c08.png"), &good), "basn2c08.png");
    const std::string text = "This is a text file, not an image.\r\n";
    const LONG largeWidth = 400, largeHeight = 300;
    std::vector<uint32_t> largePixels;
    const std::vector<uint8_t> large = LargeRgbPng(largeWidth, largeHeight, &largePixels);
    CHECK(large.size() - 4096 > 256 * 1024, "the large files are over the size from which files are mapped");
    struct FileCase {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    } files[] = {
        {"good.png", good, true},
        {"empty.png", {}, false},
        {"signature-only.png", std::vector<uint8_t>(good.begin(), good.begin() + 8), false},
        {"truncated.png", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), false},
        {"no-iend.png", std::vector<uint8_t>(good.begin(), good.end() - 12), true},  // the image is whole
        {"text.png", std::vector<uint8_t>(text.begin(), text.end()), false},
        {"bad-checksum.png", WithBadAdler(good), false},  // fails only after the bitmap exists
        {"large.png", large, true},
        {"large-truncated.png", std::vector<uint8_t>(large.begin(), large.end() - 4096), false},
        {"large-bad-checksum.png", WithBadAdler(large), false},
    };
    for (const FileCase& f : files) {
        const std::string path = Scratch(f.name);
        if (!CHECK(WriteBytes(path, f.bytes), path)) continue;
        LoadBoth(NULL, path.c_str(), f.name, f.loads);
        CHECK(NothingHoldsFile(path), std::string(f.name) + ": still held");
        CHECK(DeleteFileA(path.c_str()), std::string(f.name) + ": delete");
    }

    // The mapped file's pixels, and the file free once the bitmap is made.
    const std::string largePath = Scratch("large-pixels.png");
    if (CHECK(WriteBytes(largePath, large), largePath)) {
        HBITMAP bitmap = qwLoadPNGA(NULL, largePath.c_str(), PNGLOAD_FROMFILE);
        if (CHECK(bitmap != NULL, "large-pixels.png loads")) {
            CHECK(NothingHoldsFile(largePath), "large-pixels.png: held while its bitmap lives");
            const std::vector<uint32_t> got = BitmapPixels(bitmap, largeWidth, largeHeight);
            CHECK(got == largePixels, "large-pixels.png: " + qwtest::FirstPixelDifference(got, largePixels, largeWidth));
            DeleteObject(bitmap);
        }
        CHECK(DeleteFileA(largePath.c_str()), "large-pixels.png: delete");
    }

    const std::string longPath = g_dir + "\\" + std::string(300, 'a') + ".png";
    struct PathCase {
        const char* what;
        std::string path;
    } paths[] = {
        {"missing file", Scratch("missing.png")},
        {"missing folder", Scratch("no-folder\\missing.png")},
        {"a folder", g_dir},
        {"a folder with a trailing backslash", g_dir + "\\"},
        {"the NUL device", "NUL"},
        {"an empty path", ""},
        {"a path longer than MAX_PATH", longPath},
    };
    for (const PathCase& p : paths) LoadBoth(NULL, p.path.c_str(), p.what, false);

    // Names that are not paths at all must fail, not crash.
    LoadBoth(NULL, NULL, "null path", false);
    LoadBoth(NULL, MAKEINTRESOURCE(104), "integer name with PNGLOAD_FROMFILE", false);

    // Sharing: another reader does not stop a load; the program's own
    // instance (what the application passes) does not disturb a file load.
    const std::string path = Scratch("shared.png");
    CHECK(WriteBytes(path, good), path);
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    CHECK(reader != INVALID_HANDLE_VALUE, "open for reading");
    LoadBoth(GetModuleHandleA(NULL), path.c_str(), "file open by another reader", true);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    CHECK(NothingHoldsFile(path), "shared.png: still held");
    DeleteFileA(path.c_str());

    CHECK(RemoveDirectoryA(g_dir.c_str()), "scratch folder removed");
    return TestResult("dll_file_test");
}
