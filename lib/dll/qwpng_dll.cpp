// The exported calls: fetch the PNG bytes, decode them into a fresh DIB
// section, hand the bitmap to the caller, and leave the outcome for
// GetLastError. Nothing survives a call but the bitmap it returns.
#include "qwpng.h"

#include "png_load.h"
#include "png_source.h"

namespace {

DWORD FetchPng(HINSTANCE instance, LPCSTR name, DWORD flags, PngBytes* png) {
    if (flags & PNGLOAD_FROMFILE) {
        // An integer resource name (null among them) is not a readable path.
        if (IS_INTRESOURCE(name)) return ERROR_INVALID_PARAMETER;
        return ReadPngFile(name, png);
    }
    return FindPngResource(instance, name, png);
}

// Shared by both ANSI calls. On success `transparency` describes the image;
// on failure it is untouched and nothing has been left behind.
DWORD LoadPngA(HINSTANCE instance, LPCSTR name, DWORD flags, HBITMAP* bitmap,
               qwpng::TransparencyInfo* transparency) {
    DWORD error = CheckLoadFlags(flags);
    if (error != ERROR_SUCCESS) return error;
    PngBytes png = {NULL, 0, NULL};
    error = FetchPng(instance, name, flags, &png);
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

}  // namespace

extern "C" HBITMAP WINAPI qwLoadPNGA(HINSTANCE instance, LPCSTR name, DWORD flags) {
    HBITMAP bitmap = NULL;
    const DWORD error = LoadPngA(instance, name, flags, &bitmap, NULL);
    return FinishLoad(bitmap, error);
}

extern "C" HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, LPCSTR name, int* transIndex,
                                          COLORREF* transColour, DWORD flags) {
    DWORD error = CheckLoadFlags(flags);
    if (error == ERROR_SUCCESS && (transIndex == NULL || transColour == NULL)) error = ERROR_INVALID_PARAMETER;

    HBITMAP bitmap = NULL;
    qwpng::TransparencyInfo transparency;
    if (error == ERROR_SUCCESS) error = LoadPngA(instance, name, flags, &bitmap, &transparency);
    if (error == ERROR_SUCCESS) {
        const int index = TransIndexOf(transparency);
        *transIndex = index;
        *transColour = index == TRANS_NONE ? RGB(0, 0, 0)
                                           : RGB(transparency.colour.r, transparency.colour.g,
                                                 transparency.colour.b);
    }
    return FinishLoad(bitmap, error);
}
