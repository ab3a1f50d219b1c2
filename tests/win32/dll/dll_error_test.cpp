// What GetLastError says after each call: the code every kind of failure
// must leave (a table, run through both calls, each case checked to return
// NULL and write nothing), and 0 after every success.
#include "qwpng.h"
#include "test_support.h"

namespace {

const DWORD kStale = 0xC0DE;  // set before each call: the call must replace it

std::string g_dir;
std::string Scratch(const char* name) { return g_dir + "\\" + name; }

struct Case {
    const char* what;
    HINSTANCE instance;
    LPCSTR name;
    DWORD flags;
    DWORD error;  // what GetLastError must give after either call
};

void CheckFails(const Case& c) {
    SetLastError(kStale);
    HBITMAP bitmap = qwLoadPNGA(c.instance, c.name, c.flags);
    const DWORD plainError = GetLastError();
    CHECK(bitmap == NULL, std::string(c.what) + ": qwLoadPNGA loaded");
    CHECK(plainError == c.error, Format("%s: qwLoadPNGA left %lu, expected %lu", c.what,
                                        plainError, c.error));

    int index = 12345;
    COLORREF colour = 0x12345678;
    SetLastError(kStale);
    HBITMAP withTrans = qwLoadPNGTransA(c.instance, c.name, &index, &colour, c.flags);
    const DWORD transError = GetLastError();
    CHECK(withTrans == NULL, std::string(c.what) + ": qwLoadPNGTransA loaded");
    CHECK(transError == c.error, Format("%s: qwLoadPNGTransA left %lu, expected %lu", c.what,
                                        transError, c.error));
    CHECK(index == 12345 && colour == 0x12345678, std::string(c.what) + ": results written on failure");
    if (bitmap != NULL) DeleteObject(bitmap);
    if (withTrans != NULL) DeleteObject(withTrans);
}

void CheckSucceeds(const char* what, HINSTANCE instance, LPCSTR name, DWORD flags) {
    SetLastError(kStale);
    HBITMAP bitmap = qwLoadPNGA(instance, name, flags);
    const DWORD plainError = GetLastError();
    int index = 0;
    COLORREF colour = 0;
    SetLastError(kStale);
    HBITMAP withTrans = qwLoadPNGTransA(instance, name, &index, &colour, flags);
    const DWORD transError = GetLastError();
    CHECK(bitmap != NULL && withTrans != NULL, std::string(what) + ": failed");
    CHECK(plainError == ERROR_SUCCESS && transError == ERROR_SUCCESS,
          Format("%s: success left %lu and %lu", what, plainError, transError));
    if (bitmap != NULL) DeleteObject(bitmap);
    if (withTrans != NULL) DeleteObject(withTrans);
}

// A PNG whose header asks for more than any bitmap may hold: 30000 x 30000
// RGBA is 3.4 GiB. Its chunks are well formed, so only the size fails it.
std::vector<uint8_t> HugeImagePng() {
    return qwtest::Concat({qwtest::Signature(),
                           qwtest::Chunk("IHDR", {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 6, 0, 0, 0}),
                           qwtest::Chunk("IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF}),  // a stored block of nothing
                           qwtest::Chunk("IEND", {})});
}

}  // namespace

int main() {
    g_dir = ProgramDir() + "\\dll_error_test.dir";
    CreateDirectoryA(g_dir.c_str(), NULL);

    std::vector<uint8_t> good, corrupt;
    CHECK(ReadBytes(SuitePath("basn2c08.png"), &good), "basn2c08.png");
    CHECK(ReadBytes(SuitePath("xcsn0g01.png"), &corrupt), "xcsn0g01.png");
    const std::string text = "This is a text file, not an image.\r\n";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"good.png", good},
        {"empty.png", {}},
        {"text.png", std::vector<uint8_t>(text.begin(), text.end())},
        {"truncated.png", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"bad-checksum.png", WithBadAdler(good)},
        {"corrupt.png", corrupt},
        {"huge.png", HugeImagePng()},
        {"held.png", good},
    };
    for (const auto& f : files) CHECK(WriteBytes(Scratch(f.name), f.bytes), f.name);

    // A file larger than the library reads: 300 MiB, made sparse by moving
    // its end, so nothing is written.
    const std::string big = Scratch("too-big.png");
    HANDLE bigFile = CreateFileA(big.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (CHECK(bigFile != INVALID_HANDLE_VALUE, "too-big.png")) {
        SetFilePointer(bigFile, 300 << 20, NULL, FILE_BEGIN);
        CHECK(SetEndOfFile(bigFile), "too-big.png: 300 MiB");
        CloseHandle(bigFile);
    }

    // Held open for writing by someone else: the library's open must fail.
    const std::string held = Scratch("held.png");
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    CHECK(holder != INVALID_HANDLE_VALUE, "held.png: open");

    HMODULE resources = LoadLibraryA((ProgramDir() + "\\qwpng_test_res.dll").c_str());
    CHECK(resources != NULL, "qwpng_test_res.dll");
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const DWORD fromFile = PNGLOAD_FROMFILE;
    const std::string goodPath = Scratch("good.png"), missing = Scratch("missing.png"),
                      noFolder = Scratch("no-folder\\missing.png"), empty = Scratch("empty.png"),
                      textFile = Scratch("text.png"), truncated = Scratch("truncated.png"),
                      badChecksum = Scratch("bad-checksum.png"), corruptFile = Scratch("corrupt.png"),
                      huge = Scratch("huge.png");

    const Case cases[] = {
        // Flags this library does not know, alone or beside known ones.
        {"unknown flag 0x20", resources, MAKEINTRESOURCEA(104), 0x20, ERROR_INVALID_FLAGS},
        {"unknown flag 0x80000000", NULL, goodPath.c_str(), fromFile | 0x80000000u, ERROR_INVALID_FLAGS},
        {"unknown flag 4", NULL, goodPath.c_str(), fromFile | PNGLOAD_ALPHA | 4, ERROR_INVALID_FLAGS},
        // Names that are no path.
        {"null path", NULL, NULL, fromFile, ERROR_INVALID_PARAMETER},
        {"integer name with PNGLOAD_FROMFILE", NULL, MAKEINTRESOURCEA(104), fromFile, ERROR_INVALID_PARAMETER},
        // Files that cannot be opened give the system's own code.
        {"missing file", NULL, missing.c_str(), fromFile, ERROR_FILE_NOT_FOUND},
        {"missing folder", NULL, noFolder.c_str(), fromFile, ERROR_PATH_NOT_FOUND},
        {"file held open by another", NULL, held.c_str(), fromFile, ERROR_SHARING_VIOLATION},
        // Files that open but are no PNG, or a damaged one.
        {"the NUL device", NULL, "NUL", fromFile, ERROR_INVALID_DATA},
        {"empty file", NULL, empty.c_str(), fromFile, ERROR_INVALID_DATA},
        {"text file", NULL, textFile.c_str(), fromFile, ERROR_INVALID_DATA},
        {"truncated file", NULL, truncated.c_str(), fromFile, ERROR_INVALID_DATA},
        {"bad zlib checksum (found after the bitmap is made)", NULL, badChecksum.c_str(), fromFile,
         ERROR_INVALID_DATA},
        {"bad IDAT CRC", NULL, corruptFile.c_str(), fromFile, ERROR_INVALID_DATA},
        {"bad IDAT CRC, PNGLOAD_ALPHA", NULL, corruptFile.c_str(), fromFile | PNGLOAD_ALPHA, ERROR_INVALID_DATA},
        // Too large for the library.
        {"image of 30000 x 30000", NULL, huge.c_str(), fromFile, ERROR_NOT_ENOUGH_MEMORY},
        {"file of 300 MiB", NULL, big.c_str(), fromFile, ERROR_FILE_TOO_LARGE},
        // Resources.
        {"module without PNG resources", kernel, MAKEINTRESOURCEA(104), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"missing identifier", resources, MAKEINTRESOURCEA(999), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"missing string name", resources, "NOSUCHPNG", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"RCDATA, not PNG", resources, MAKEINTRESOURCEA(105), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"corrupt PNG resource", resources, MAKEINTRESOURCEA(106), 0, ERROR_INVALID_DATA},
        {"null resource name", resources, NULL, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) CheckFails(c);

    // A null result pointer of qwLoadPNGTransA, on a file that loads.
    int index = 12345;
    COLORREF colour = 0x12345678;
    SetLastError(kStale);
    CHECK(qwLoadPNGTransA(NULL, goodPath.c_str(), NULL, &colour, fromFile) == NULL &&
              GetLastError() == ERROR_INVALID_PARAMETER && colour == 0x12345678,
          "null index pointer");
    SetLastError(kStale);
    CHECK(qwLoadPNGTransA(NULL, goodPath.c_str(), &index, NULL, fromFile) == NULL &&
              GetLastError() == ERROR_INVALID_PARAMETER && index == 12345,
          "null colour pointer");

    // Success: the last error is 0, with and without the alpha flag.
    CheckSucceeds("good file", NULL, goodPath.c_str(), fromFile);
    CheckSucceeds("good file, PNGLOAD_ALPHA", NULL, goodPath.c_str(), fromFile | PNGLOAD_ALPHA);
    CheckSucceeds("resource", resources, MAKEINTRESOURCEA(104), 0);
    CheckSucceeds("resource, PNGLOAD_ALPHA", resources, MAKEINTRESOURCEA(104), PNGLOAD_ALPHA);

    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    if (resources != NULL) FreeLibrary(resources);
    for (const auto& f : files) CHECK(DeleteFileA(Scratch(f.name).c_str()), std::string(f.name) + ": delete");
    DeleteFileA(big.c_str());
    CHECK(RemoveDirectoryA(g_dir.c_str()), "scratch folder removed");
    return TestResult("dll_error_test");
}
