// qwLoadPNGMemory and qwLoadPNGTransMemory: every suite image from its bytes
// in memory against the file call on the same image (pixels, transparency,
// corrupt images refused); every shorter prefix of a file, with the buffer
// ending right at an inaccessible page so that a read past its end would
// crash, against the file call on a file cut the same way, also when the
// caller claims the whole file's size; the buffer read-only during the call
// and free to change after it; and the arguments that must fail.
#include "qwpng.h"
#include "test_support.h"

namespace {

struct Loaded {
    bool ok = false;
    LONG width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int index = 12345;
    COLORREF colour = 0x12345678;
};

// Takes over the bitmap: its size and pixels, then DeleteObject.
void ReadAndDelete(HBITMAP bitmap, Loaded* out) {
    if (bitmap == NULL) return;
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof bm, &bm) == sizeof bm) {
        out->width = bm.bmWidth;
        out->height = bm.bmHeight;
        out->pixels = BitmapPixels(bitmap, bm.bmWidth, bm.bmHeight);
        out->ok = !out->pixels.empty();
    }
    DeleteObject(bitmap);
}

Loaded FromFile(const std::string& path) {
    Loaded result;
    ReadAndDelete(qwLoadPNGTransA(NULL, path.c_str(), &result.index, &result.colour, PNGLOAD_FROMFILE), &result);
    return result;
}

// Both memory calls; the plain one must give the same pixels as the other.
Loaded FromMemory(const void* data, DWORD size, const std::string& what) {
    Loaded plain, result;
    ReadAndDelete(qwLoadPNGMemory(data, size, 0), &plain);
    ReadAndDelete(qwLoadPNGTransMemory(data, size, &result.index, &result.colour, 0), &result);
    CHECK(plain.ok == result.ok, what + ": the two memory calls disagree on success");
    CHECK(plain.pixels == result.pixels, what + ": the two memory calls disagree on pixels");
    return result;
}

// All four bytes of every pixel, alpha included, straight from the DIB
// section; empty for no bitmap. Deletes the bitmap.
std::vector<uint32_t> RawPixelsAndDelete(HBITMAP bitmap) {
    std::vector<uint32_t> pixels;
    if (bitmap == NULL) return pixels;
    DIBSECTION section;
    if (GetObjectA(bitmap, sizeof section, &section) == sizeof section && section.dsBm.bmBits != NULL) {
        const uint32_t* bits = static_cast<const uint32_t*>(section.dsBm.bmBits);
        pixels.assign(bits, bits + size_t(section.dsBm.bmWidth) * section.dsBm.bmHeight);
    }
    DeleteObject(bitmap);
    return pixels;
}

void CheckSuite() {
    int compared = 0;
    for (const std::string& name : SuiteFiles()) {
        std::vector<uint8_t> png;
        if (!CHECK(ReadBytes(SuitePath(name), &png), name)) continue;
        Loaded file = FromFile(SuitePath(name));
        Loaded memory = FromMemory(png.data(), DWORD(png.size()), name);
        if (name[0] == 'x') {
            CHECK(!file.ok && !memory.ok, name + ": corrupt image loaded");
            CHECK(memory.index == 12345 && memory.colour == 0x12345678, name + ": results written on failure");
            continue;
        }
        if (!CHECK(file.ok && memory.ok, name)) continue;
        CHECK(memory.width == file.width && memory.height == file.height,
              Format("%s: %ldx%ld from memory, %ldx%ld from the file", name.c_str(), long(memory.width),
                     long(memory.height), long(file.width), long(file.height)));
        std::string diff = qwtest::FirstPixelDifference(memory.pixels, file.pixels, size_t(file.width));
        CHECK(diff.empty(), name + ": " + diff);
        CHECK(memory.index == file.index && memory.colour == file.colour,
              Format("%s: transparency %d %08lX from memory, %d %08lX from the file", name.c_str(), memory.index,
                     memory.colour, file.index, file.colour));
        // The alpha flag reaches the decoder: all four bytes as the file gives them.
        std::vector<uint32_t> alphaFile =
            RawPixelsAndDelete(qwLoadPNGA(NULL, SuitePath(name).c_str(), PNGLOAD_FROMFILE | PNGLOAD_ALPHA));
        std::vector<uint32_t> alphaMemory = RawPixelsAndDelete(qwLoadPNGMemory(png.data(), DWORD(png.size()), PNGLOAD_ALPHA));
        CHECK(!alphaFile.empty() && alphaMemory == alphaFile, name + ": PNGLOAD_ALPHA from memory differs");
        ++compared;
    }
    CHECK(compared == 161, Format("%d suite images compared", compared));
}

// `bytes` copied so that they end at the last byte before a page that may
// not be touched.
class BufferAtPageEnd {
public:
    explicit BufferAtPageEnd(size_t capacity) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page_ = system.dwPageSize;
        reserved_ = (capacity + page_ - 1) / page_ * page_ + page_;
        base_ = static_cast<uint8_t*>(VirtualAlloc(NULL, reserved_, MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        guarded_ = base_ != NULL && VirtualProtect(base_ + reserved_ - page_, page_, PAGE_NOACCESS, &old);
    }
    ~BufferAtPageEnd() {
        if (base_ != NULL) VirtualFree(base_, 0, MEM_RELEASE);
    }
    bool ok() const { return guarded_; }
    const uint8_t* Place(const uint8_t* bytes, size_t size) {
        uint8_t* at = base_ + reserved_ - page_ - size;
        CopyMemory(at, bytes, size);
        return at;
    }
    // The pages before the guard page, read-only or writable again.
    bool SetReadOnly(bool readOnly) {
        DWORD old;
        return VirtualProtect(base_, reserved_ - page_, readOnly ? PAGE_READONLY : PAGE_READWRITE, &old) != 0;
    }

private:
    size_t page_ = 0, reserved_ = 0;
    uint8_t* base_ = NULL;
    bool guarded_ = false;
};

// A buffer that ends early: every length short of the whole file, so the
// end falls in the signature, in every chunk header, in the image data and
// in IEND. Each must do what the file call does on a file cut the same way
// (a cut in the image fails; one after the image is complete, in IEND, is
// ignored as a file's is), also when the caller claims the whole size for
// the cut bytes. Then the whole file at the same place loads.
void CheckCutOff(const char* suiteFile) {
    std::vector<uint8_t> png;
    if (!CHECK(ReadBytes(SuitePath(suiteFile), &png), suiteFile)) return;
    BufferAtPageEnd buffer(png.size());
    if (!CHECK(buffer.ok(), "guard page")) return;
    const std::string scratch = ProgramDir() + "\\dll_memory_test-cut.png";
    int differ = 0, failed = 0;
    for (size_t size = 1; size < png.size(); ++size) {
        const std::vector<uint8_t> cut(png.begin(), png.begin() + size);
        if (!CHECK(WriteBytes(scratch, cut), scratch)) break;
        const Loaded file = FromFile(scratch);
        const uint8_t* at = buffer.Place(png.data(), size);
        const Loaded memory = FromMemory(at, DWORD(size), Format("%s cut to %u bytes", suiteFile, unsigned(size)));
        Loaded claimed;
        ReadAndDelete(qwLoadPNGMemory(at, DWORD(png.size()), 0), &claimed);
        if (!file.ok) ++failed;
        if (memory.ok != file.ok || memory.pixels != file.pixels || memory.index != file.index ||
            memory.colour != file.colour || claimed.ok != file.ok || claimed.pixels != file.pixels) {
            if (++differ <= 5)
                CHECK(false, Format("%s cut to %u bytes: the file %s, memory %s, the whole size claimed %s", suiteFile,
                                    unsigned(size), file.ok ? "loads" : "fails", memory.ok ? "loads" : "fails",
                                    claimed.ok ? "loads" : "fails"));
        }
    }
    DeleteFileA(scratch.c_str());
    CHECK(differ == 0, Format("%s: %d cut-off buffers differ from the file", suiteFile, differ));
    // Most cuts fall in the image, and those must fail.
    CHECK(failed > int(png.size()) / 2, Format("%s: only %d cut-off files fail", suiteFile, failed));

    // Read-only for the call, then overwritten: the bitmap is the DLL's own.
    const uint8_t* at = buffer.Place(png.data(), png.size());
    CHECK(buffer.SetReadOnly(true), "read-only buffer");
    HBITMAP bitmap = qwLoadPNGMemory(at, DWORD(png.size()), 0);
    CHECK(buffer.SetReadOnly(false), "writable buffer");
    if (!CHECK(bitmap != NULL, std::string(suiteFile) + ": whole file ending at the page end")) return;
    Loaded before, after;
    BITMAP bm;
    GetObjectA(bitmap, sizeof bm, &bm);
    before.pixels = BitmapPixels(bitmap, bm.bmWidth, bm.bmHeight);
    FillMemory(const_cast<uint8_t*>(at), png.size(), 0xA5);
    after.pixels = BitmapPixels(bitmap, bm.bmWidth, bm.bmHeight);
    CHECK(!before.pixels.empty() && before.pixels == after.pixels,
          std::string(suiteFile) + ": the bitmap changed with the caller's buffer");
    DeleteObject(bitmap);
}

void CheckBadArguments() {
    std::vector<uint8_t> png;
    CHECK(ReadBytes(SuitePath("basn2c08.png"), &png), "basn2c08.png");
    const DWORD size = DWORD(png.size());
    const std::string path = SuitePath("basn2c08.png");
    struct Case {
        const char* what;
        const void* data;
        DWORD size;
        DWORD flags;
        DWORD error;  // what GetLastError gives after either call
    } cases[] = {
        {"null pointer", NULL, size, 0, ERROR_INVALID_PARAMETER},
        {"null pointer, size 0", NULL, 0, 0, ERROR_INVALID_PARAMETER},
        {"size 0", png.data(), 0, 0, ERROR_INVALID_PARAMETER},
        {"PNGLOAD_FROMFILE", png.data(), size, PNGLOAD_FROMFILE, ERROR_INVALID_FLAGS},
        {"PNGLOAD_FROMFILE with PNGLOAD_ALPHA", png.data(), size, PNGLOAD_FROMFILE | PNGLOAD_ALPHA,
         ERROR_INVALID_FLAGS},
        {"an unknown flag", png.data(), size, 0x100, ERROR_INVALID_FLAGS},
        {"a path, with PNGLOAD_FROMFILE", path.c_str(), DWORD(path.size() + 1), PNGLOAD_FROMFILE,
         ERROR_INVALID_FLAGS},
        {"a path", path.c_str(), DWORD(path.size() + 1), 0, ERROR_INVALID_DATA},
        {"cut off", png.data(), size - 20, 0, ERROR_INVALID_DATA},
        {"a size beyond what a file may hold", png.data(), 0xFFFFFFFF, 0, ERROR_FILE_TOO_LARGE},
    };
    for (const Case& c : cases) {
        int index = 12345;
        COLORREF colour = 0x12345678;
        SetLastError(0xDEADBEEF);
        HBITMAP a = qwLoadPNGMemory(c.data, c.size, c.flags);
        const DWORD errorA = GetLastError();
        SetLastError(0xDEADBEEF);
        HBITMAP b = qwLoadPNGTransMemory(c.data, c.size, &index, &colour, c.flags);
        const DWORD errorB = GetLastError();
        CHECK(a == NULL && b == NULL, c.what);
        CHECK(errorA == c.error && errorB == c.error,
              Format("%s: errors %lu and %lu, expected %lu", c.what, errorA, errorB, c.error));
        CHECK(index == 12345 && colour == 0x12345678, std::string(c.what) + ": results written on failure");
        if (a != NULL) DeleteObject(a);
        if (b != NULL) DeleteObject(b);
    }

    // The result pointers are required, as for qwLoadPNGTransA.
    int index = 12345;
    COLORREF colour = 0x12345678;
    HBITMAP b = qwLoadPNGTransMemory(png.data(), size, NULL, &colour, 0);
    CHECK(b == NULL && colour == 0x12345678, "null index pointer");
    if (b != NULL) DeleteObject(b);
    b = qwLoadPNGTransMemory(png.data(), size, &index, NULL, 0);
    CHECK(b == NULL && index == 12345, "null colour pointer");
    if (b != NULL) DeleteObject(b);

    // Bytes after IEND (an archive member handed over with what follows it)
    // do as a file holding them does.
    std::vector<uint8_t> longer = png;
    longer.insert(longer.end(), 100, 0x5A);
    const std::string scratch = ProgramDir() + "\\dll_memory_test.png";
    CHECK(WriteBytes(scratch, longer), scratch);
    Loaded file = FromFile(scratch);
    Loaded memory = FromMemory(longer.data(), DWORD(longer.size()), "trailing bytes");
    SetLastError(0xDEADBEEF);
    HBITMAP good = qwLoadPNGMemory(png.data(), size, 0);
    CHECK(good != NULL && GetLastError() == ERROR_SUCCESS, "a load that succeeds clears the last error");
    if (good != NULL) DeleteObject(good);
    CHECK(memory.ok == file.ok && memory.pixels == file.pixels && memory.index == file.index,
          Format("bytes after IEND: %s from the file, %s from memory", file.ok ? "loads" : "fails",
                 memory.ok ? "loads" : "fails"));
    DeleteFileA(scratch.c_str());
}

}  // namespace

int main() {
    CheckSuite();
    CheckCutOff("basn2c08.png");   // RGB, one IDAT
    CheckCutOff("tbbn3p08.png");   // palette with tRNS and bKGD
    CheckCutOff("oi9n2c16.png");   // image data in 1-byte IDAT chunks
    CheckBadArguments();
    return TestResult("dll_memory_test");
}
