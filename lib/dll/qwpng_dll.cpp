// The two exported calls: fetch the PNG bytes, decode them into a fresh DIB
// section, hand the bitmap to the caller. Nothing survives a call but the
// bitmap it returns.
#include "qwpng.h"

#include "dib.h"
#include "png_decoder.h"
#include "png_source.h"

namespace {

bool FetchPng(HINSTANCE instance, LPCSTR name, DWORD flags, PngBytes* png) {
    if (flags & PNGLOAD_FROMFILE) {
        // An integer resource name is not a readable pointer.
        if (IS_INTRESOURCE(name)) return false;
        return ReadPngFile(name, png);
    }
    return FindPngResource(instance, name, png);
}

// The decoder's output goes straight into a new DIB section, made once the
// header has given the size.
uint8_t* ProvideDib(const qwpng::ImageInfo& info, void* user, size_t* stride) {
    uint8_t* bits = NULL;
    HBITMAP* bitmap = static_cast<HBITMAP*>(user);
    *bitmap = CreateTopDownDib(info.width, info.height, &bits);
    *stride = size_t(info.width) * 4;
    return *bitmap != NULL ? bits : NULL;
}

// Shared by both calls. On success `transparency` describes the image; on
// failure it is untouched and nothing has been left behind.
HBITMAP LoadPng(HINSTANCE instance, LPCSTR name, DWORD flags,
                qwpng::TransparencyInfo* transparency) {
    PngBytes png = {NULL, 0, NULL};
    if (!FetchPng(instance, name, flags, &png)) return NULL;

    HBITMAP bitmap = NULL;
    qwpng::ImageInfo info;
    if (qwpng::DecodeImageInto(png.data, png.size, qwpng::PixelFormat::Bgrx8Composited, ProvideDib,
                               &bitmap, &info) != qwpng::Error::Ok &&
        bitmap != NULL) {
        DeleteObject(bitmap);
        bitmap = NULL;
    }
    ReleasePngBytes(&png);

    if (bitmap != NULL && transparency != NULL) *transparency = info.transparency;
    return bitmap;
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
    return LoadPng(instance, name, flags, NULL);
}

extern "C" HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, LPCSTR name, int* transIndex,
                                          COLORREF* transColour, DWORD flags) {
    if (transIndex == NULL || transColour == NULL) return NULL;

    qwpng::TransparencyInfo transparency;
    HBITMAP bitmap = LoadPng(instance, name, flags, &transparency);
    if (bitmap == NULL) return NULL;

    int index = TransIndexOf(transparency);
    *transIndex = index;
    *transColour = index == TRANS_NONE ? RGB(0, 0, 0)
                                       : RGB(transparency.colour.r, transparency.colour.g,
                                             transparency.colour.b);
    return bitmap;
}
