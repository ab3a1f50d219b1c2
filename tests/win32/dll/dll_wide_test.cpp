// qwLoadPNGW and qwLoadPNGTransW: files whose names (and folders) the ANSI
// code page cannot spell, made here with CopyFileW; this program's own
// "PNG" resources by wide string name, MAKEINTRESOURCEW identifier and
// "#id"; the names that must fail. Then Windows 95, where CreateFileW is a
// stub: the DLL's import of it is pointed at such a stub, and a name the
// code page spells exactly must still load while any other fails cleanly.
// Every load is compared with qwLoadPNGTransA on the suite file.
#include "qwpng.h"
#include "test_support.h"

namespace {

struct Loaded {
    bool ok = false;
    std::vector<uint32_t> pixels;
    int index = 12345;
    COLORREF colour = 0x12345678;
};

Loaded PixelsAndTrans(HBITMAP bitmap, int index, COLORREF colour) {
    Loaded result;
    result.index = index;
    result.colour = colour;
    if (bitmap == NULL) return result;
    BITMAP bm;
    if (GetObjectA(bitmap, sizeof bm, &bm) == sizeof bm) result.pixels = BitmapPixels(bitmap, bm.bmWidth, bm.bmHeight);
    result.ok = !result.pixels.empty();
    DeleteObject(bitmap);
    return result;
}

Loaded ByAnsiPath(const std::string& path) {
    int index = 12345;
    COLORREF colour = 0x12345678;
    HBITMAP bitmap = qwLoadPNGTransA(NULL, path.c_str(), &index, &colour, PNGLOAD_FROMFILE);
    return PixelsAndTrans(bitmap, index, colour);
}

// Both wide calls; the plain one must agree with the other.
Loaded ByWideName(HINSTANCE instance, LPCWSTR name, DWORD flags, const std::string& what) {
    Loaded plain = PixelsAndTrans(qwLoadPNGW(instance, name, flags), 12345, 0x12345678);
    int index = 12345;
    COLORREF colour = 0x12345678;
    HBITMAP bitmap = qwLoadPNGTransW(instance, name, &index, &colour, flags);
    Loaded result = PixelsAndTrans(bitmap, index, colour);
    CHECK(plain.ok == result.ok && plain.pixels == result.pixels, what + ": qwLoadPNGW and qwLoadPNGTransW disagree");
    return result;
}

// `want` NULL: the load must fail, write nothing and leave `error` (when
// given) for GetLastError.
void CheckLoad(HINSTANCE instance, LPCWSTR name, DWORD flags, const char* suiteFile, const std::string& what,
               DWORD error = ERROR_SUCCESS) {
    SetLastError(0xDEADBEEF);
    Loaded got = ByWideName(instance, name, flags, what);
    const DWORD lastError = GetLastError();
    if (suiteFile == NULL) {
        CHECK(!got.ok, what + ": loaded");
        if (error != ERROR_SUCCESS)
            CHECK(lastError == error, Format("%s: error %lu, expected %lu", what.c_str(), lastError, error));
        CHECK(got.index == 12345 && got.colour == 0x12345678, what + ": results written on failure");
        return;
    }
    Loaded want = ByAnsiPath(SuitePath(suiteFile));
    if (!CHECK(got.ok && want.ok, what)) return;
    CHECK(got.pixels == want.pixels, what + ": pixels differ from qwLoadPNGTransA on " + suiteFile);
    CHECK(got.index == want.index && got.colour == want.colour,
          Format("%s: transparency %d %08lX, the A call says %d %08lX", what.c_str(), got.index, got.colour,
                 want.index, want.colour));
}

std::wstring Widen(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], int(wide.size()));
    wide.resize(n > 0 ? size_t(n - 1) : 0);
    return wide;
}

// Whether the ANSI code page spells `name` exactly (the test's own view,
// written independently of the DLL's).
bool AnsiSpells(const std::wstring& name) {
    char ansi[MAX_PATH * 2];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, sizeof ansi, NULL, &usedDefault);
    return n > 0 && !usedDefault && Widen(ansi) == name;
}

// A copy of a suite file (read-only, like the originals) that can be
// deleted again.
bool CopySuiteFile(const char* suiteFile, const std::wstring& path) {
    return CopyFileW(Widen(SuitePath(suiteFile)).c_str(), path.c_str(), FALSE) &&
           SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Nobody holds the file any more: an exclusive open works.
bool NothingHolds(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Points `module`'s import of `function` from KERNEL32 at `replacement`, as
// if the loader had bound it to another system's export; returns what was
// there, or NULL when the module does not import it.
void* RedirectKernelImport(HMODULE module, const char* function, void* replacement) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return NULL;
    for (const IMAGE_IMPORT_DESCRIPTOR* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         d->Name != 0; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0) continue;
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<uint8_t*>(base) + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++bound) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old;
            if (!VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, PAGE_READWRITE, &old)) return NULL;
            void* was = reinterpret_cast<void*>(bound->u1.Function);
            bound->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, old, &old);
            return was;
        }
    }
    return NULL;
}

// What Windows 95's KERNEL32 exports as CreateFileW.
HANDLE WINAPI CreateFileWAsOnWindows95(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
}

struct NamedFile {
    const char* what;
    const wchar_t* name;  // under the scratch folder
    const char* suiteFile;
};

}  // namespace

int main() {
    std::printf("ANSI code page %u\n", GetACP());
    const std::wstring dir = Widen(ProgramDir()) + L"\\dll_wide_test.dir";
    CreateDirectoryW(dir.c_str(), NULL);

    // Names outside the code page: those it does spell are left out (a
    // Japanese system spells the Japanese ones), and one must remain.
    const NamedFile outside[] = {
        {"Japanese name", L"\u753b\u50cf\u30c6\u30b9\u30c8.png", "basn2c08.png"},
        {"Greek name", L"\u03b5\u03b9\u03ba\u03cc\u03bd\u03b1.png", "tbbn3p08.png"},
        {"Cyrillic name", L"\u043a\u0430\u0440\u0442\u0438\u043d\u043a\u0430.png", "basn0g04.png"},
        {"name beyond the Basic Multilingual Plane", L"\U0001F5BC-picture.png", "tbrn2c08.png"},
        {"Japanese folder", L"\u30d5\u30a9\u30eb\u30c0\\image.png", "basn6a08.png"},
    };
    CreateDirectoryW((dir + L"\\\u30d5\u30a9\u30eb\u30c0").c_str(), NULL);
    int tried = 0;
    for (const NamedFile& f : outside) {
        const std::wstring path = dir + L"\\" + f.name;
        if (AnsiSpells(path)) continue;
        ++tried;
        if (!CHECK(CopySuiteFile(f.suiteFile, path), f.what)) continue;
        CheckLoad(NULL, path.c_str(), PNGLOAD_FROMFILE, f.suiteFile, f.what);
        CHECK(NothingHolds(path), std::string(f.what) + ": still held");
    }
    CHECK(tried > 0, "no name outside the ANSI code page was tried");

    // Names the code page spells work as well, and a wide name that fails.
    const std::wstring plain = dir + L"\\plain.png";
    const std::wstring latin = dir + L"\\caf\u00e9.png";
    CHECK(CopySuiteFile("basn3p08.png", plain), "plain.png");
    CHECK(CopySuiteFile("tbbn3p08.png", latin), "latin name");
    CheckLoad(NULL, plain.c_str(), PNGLOAD_FROMFILE, "basn3p08.png", "ASCII name");
    CheckLoad(NULL, latin.c_str(), PNGLOAD_FROMFILE, "tbbn3p08.png", "accented name");
    CheckLoad(NULL, (dir + L"\\\u753b\u50cf-missing.png").c_str(), PNGLOAD_FROMFILE, NULL, "missing file",
              ERROR_FILE_NOT_FOUND);
    CheckLoad(NULL, plain.c_str(), PNGLOAD_FROMFILE | 0x100, NULL, "an unknown flag", ERROR_INVALID_FLAGS);
    CheckLoad(NULL, dir.c_str(), PNGLOAD_FROMFILE, NULL, "a folder");
    CheckLoad(NULL, L"", PNGLOAD_FROMFILE, NULL, "an empty path");
    CheckLoad(NULL, NULL, PNGLOAD_FROMFILE, NULL, "null path", ERROR_INVALID_PARAMETER);
    CheckLoad(NULL, MAKEINTRESOURCEW(201), PNGLOAD_FROMFILE, NULL, "integer name with PNGLOAD_FROMFILE",
              ERROR_INVALID_PARAMETER);
    const std::wstring corrupt = dir + L"\\\u753b\u50cf-corrupt.png";
    CHECK(CopySuiteFile("xcrn0g04.png", corrupt), "corrupt copy");
    CheckLoad(NULL, corrupt.c_str(), PNGLOAD_FROMFILE, NULL, "corrupt image under a Japanese name",
              ERROR_INVALID_DATA);

    // This program's own resources (dll_wide_test.rc).
    HINSTANCE self = GetModuleHandleW(NULL);
    CheckLoad(self, MAKEINTRESOURCEW(201), 0, "basn3p08.png", "resource MAKEINTRESOURCEW(201)");
    CheckLoad(self, L"#201", 0, "basn3p08.png", "resource \"#201\"");
    CheckLoad(self, L"WIDENAMED", 0, "tbbn3p08.png", "resource WIDENAMED");
    CheckLoad(self, L"widenamed", 0, "tbbn3p08.png", "resource widenamed, other case");
    CheckLoad(self, L"\u753b\u50cf", 0, "basn2c08.png", "resource with a Japanese name");
    CheckLoad(self, MAKEINTRESOURCEW(202), 0, NULL, "RCDATA resource, not PNG");
    CheckLoad(self, MAKEINTRESOURCEW(999), 0, NULL, "missing resource identifier", ERROR_RESOURCE_NAME_NOT_FOUND);
    CheckLoad(self, L"\u753b\u50cf\u30c6", 0, NULL, "missing Japanese resource name");
    CheckLoad(self, NULL, 0, NULL, "null resource name");

    // Windows 95: CreateFileW only reports ERROR_CALL_NOT_IMPLEMENTED.
    HMODULE dll = GetModuleHandleA("qwPNG.dll");
    void* real = dll != NULL ? RedirectKernelImport(dll, "CreateFileW", reinterpret_cast<void*>(CreateFileWAsOnWindows95))
                             : NULL;
    if (CHECK(real != NULL, "qwPNG.dll imports CreateFileW from KERNEL32")) {
        CheckLoad(NULL, plain.c_str(), PNGLOAD_FROMFILE, "basn3p08.png", "Windows 95: ASCII name");
        if (AnsiSpells(latin)) CheckLoad(NULL, latin.c_str(), PNGLOAD_FROMFILE, "tbbn3p08.png", "Windows 95: accented name");
        for (const NamedFile& f : outside) {
            const std::wstring path = dir + L"\\" + f.name;
            if (!AnsiSpells(path))
                CheckLoad(NULL, path.c_str(), PNGLOAD_FROMFILE, NULL, std::string("Windows 95: ") + f.what,
                          ERROR_NO_UNICODE_TRANSLATION);
        }
        // "\u0101" has no place in code page 1252, whose best fit for it is
        // "a": an inexact conversion would open this other file.
        const std::wstring lookalike = dir + L"\\best-fit-a.png";
        const std::wstring macron = dir + L"\\best-fit-\u0101.png";
        CHECK(CopySuiteFile("basn0g08.png", lookalike), "look-alike file");
        char fitted[MAX_PATH * 2] = "";
        WideCharToMultiByte(CP_ACP, 0, macron.c_str(), -1, fitted, sizeof fitted, NULL, NULL);
        std::printf("best fit for the macron name: %s\n", Widen(fitted) == lookalike ? "the look-alike" : "none");
        if (!AnsiSpells(macron))
            CheckLoad(NULL, macron.c_str(), PNGLOAD_FROMFILE, NULL, "Windows 95: name with a best-fit look-alike",
                      ERROR_NO_UNICODE_TRANSLATION);
        CheckLoad(self, L"WIDENAMED", 0, "tbbn3p08.png", "Windows 95: resources still load");
        DeleteFileW(lookalike.c_str());
        RedirectKernelImport(dll, "CreateFileW", real);
    }

    for (const NamedFile& f : outside) DeleteFileW((dir + L"\\" + f.name).c_str());
    DeleteFileW(plain.c_str());
    DeleteFileW(latin.c_str());
    DeleteFileW(corrupt.c_str());
    RemoveDirectoryW((dir + L"\\\u30d5\u30a9\u30eb\u30c0").c_str());
    CHECK(RemoveDirectoryW(dir.c_str()), "scratch folder removed (every file deleted)");
    return TestResult("dll_wide_test");
}
