// The exported calls: fetch the PNG bytes (from a file or a resource named
// in ANSI or wide characters, or from the caller's memory), decode them into
// a fresh DIB section, hand the bitmap to the caller, and leave the outcome
// for GetLastError. Every call goes through LoadPng; nothing survives a
// call but the bitmap it returns.
#include "qwpng.h"

#include "png_load.h"
#include "png_source.h"

namespace {

// Where a call's PNG bytes come from: what the caller passed, unchecked.
struct PngOrigin {
    enum class Kind { AnsiName, WideName, Memory } kind;
    HINSTANCE instance;  // names only
    LPCSTR ansiName;
    LPCWSTR wideName;
    const void* data;  // memory only
    DWORD size;
};

PngOrigin AnsiName(HINSTANCE instance, LPCSTR name) {
    return {PngOrigin::Kind::AnsiName, instance, name, NULL, NULL, 0};
}
PngOrigin WideName(HINSTANCE instance, LPCWSTR name) {
    return {PngOrigin::Kind::WideName, instance, NULL, name, NULL, 0};
}
PngOrigin Memory(const void* data, DWORD size) {
    return {PngOrigin::Kind::Memory, NULL, NULL, NULL, data, size};
}

DWORD FetchPng(const PngOrigin& origin, DWORD flags, PngBytes* png) {
    const bool fromFile = (flags & PNGLOAD_FROMFILE) != 0;
    switch (origin.kind) {
    case PngOrigin::Kind::AnsiName:
        if (!fromFile) return FindPngResource(origin.instance, origin.ansiName, png);
        // An integer resource name (null among them) is not a readable path.
        if (IS_INTRESOURCE(origin.ansiName)) return ERROR_INVALID_PARAMETER;
        return ReadPngFile(origin.ansiName, png);
    case PngOrigin::Kind::WideName:
        if (!fromFile) return FindPngResourceW(origin.instance, origin.wideName, png);
        if (IS_INTRESOURCE(origin.wideName)) return ERROR_INVALID_PARAMETER;
        return ReadPngFileW(origin.wideName, png);
    case PngOrigin::Kind::Memory:
        // Bytes are not a name: the flag means the caller mixed up the
        // calls (a path passed as the data, say), which is refused rather
        // than guessed at.
        if (fromFile) return ERROR_INVALID_FLAGS;
        return BorrowPngMemory(origin.data, origin.size, png);
    }
    return ERROR_INVALID_PARAMETER;
}

// Shared by every call. On success `transparency` describes the image; on
// failure it is untouched and nothing has been left behind.
DWORD LoadPng(const PngOrigin& origin, DWORD flags, HBITMAP* bitmap,
              qwpng::TransparencyInfo* transparency) {
    DWORD error = CheckLoadFlags(flags);
    if (error != ERROR_SUCCESS) return error;
    PngBytes png = {NULL, 0, NULL, NULL, NULL};
    error = FetchPng(origin, flags, &png);
    if (error != ERROR_SUCCESS) return error;
    error = DecodePngBytes(png.data, png.size, flags, bitmap, transparency);
    ReleasePngBytes(&png);
    return error;
}

int TransIndexOf(const qwpng::TransparencyInfo& t) {
    switch (t.kind) {
    case qwpng::TransparencyInfo::Kind::PaletteIndex:
        if (t.paletteIndex >= 0) return t.paletteIndex;
        return TRANS_NONE;
    case qwpng::TransparencyInfo::Kind::Colour:
        return TRANS_RGB;
    case qwpng::TransparencyInfo::Kind::None:
        break;
    }
    return TRANS_NONE;
}

HBITMAP LoadPngPlain(const PngOrigin& origin, DWORD flags) {
    HBITMAP bitmap = NULL;
    const DWORD error = LoadPng(origin, flags, &bitmap, NULL);
    return FinishLoad(bitmap, error);
}

// Shared by the calls that also report the transparent colour.
HBITMAP LoadPngTrans(const PngOrigin& origin, int* transIndex, COLORREF* transColour, DWORD flags) {
    DWORD error = CheckLoadFlags(flags);
    if (error == ERROR_SUCCESS && (transIndex == NULL || transColour == NULL)) error = ERROR_INVALID_PARAMETER;

    HBITMAP bitmap = NULL;
    qwpng::TransparencyInfo transparency;
    if (error == ERROR_SUCCESS) error = LoadPng(origin, flags, &bitmap, &transparency);
    if (error == ERROR_SUCCESS) {
        const int index = TransIndexOf(transparency);
        *transIndex = index;
        *transColour = index == TRANS_NONE ? RGB(0, 0, 0)
                                           : RGB(transparency.colour.r, transparency.colour.g,
                                                 transparency.colour.b);
    }
    return FinishLoad(bitmap, error);
}

}  // namespace

extern "C" HBITMAP WINAPI qwLoadPNGA(HINSTANCE instance, LPCSTR name, DWORD flags) {
    return LoadPngPlain(AnsiName(instance, name), flags);
}

extern "C" HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, LPCSTR name, int* transIndex,
                                          COLORREF* transColour, DWORD flags) {
    return LoadPngTrans(AnsiName(instance, name), transIndex, transColour, flags);
}

extern "C" HBITMAP WINAPI qwLoadPNGW(HINSTANCE instance, LPCWSTR name, DWORD flags) {
    return LoadPngPlain(WideName(instance, name), flags);
}

extern "C" HBITMAP WINAPI qwLoadPNGTransW(HINSTANCE instance, LPCWSTR name, int* transIndex,
                                          COLORREF* transColour, DWORD flags) {
    return LoadPngTrans(WideName(instance, name), transIndex, transColour, flags);
}

extern "C" HBITMAP WINAPI qwLoadPNGMemory(const void* data, DWORD size, DWORD flags) {
    return LoadPngPlain(Memory(data, size), flags);
}

extern "C" HBITMAP WINAPI qwLoadPNGTransMemory(const void* data, DWORD size, int* transIndex,
                                               COLORREF* transColour, DWORD flags) {
    return LoadPngTrans(Memory(data, size), transIndex, transColour, flags);
}
