#include "dib.h"

#include "png_decoder.h"

HBITMAP CreateTopDownDib(uint32_t width, uint32_t height, uint8_t** bits) {
    // BITMAPINFOHEADER holds signed sizes, and a negative height is what
    // makes the rows run top-down.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF) return NULL;
    if (uint64_t(width) * height * 4 > qwpng::kMaxOutputBytes) return NULL;

    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    // With DIB_RGB_COLORS the device context is not consulted, so none is
    // needed (and none has to be released).
    void* first = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &first, NULL, 0);
    if (bitmap == NULL || first == NULL) {
        if (bitmap != NULL) DeleteObject(bitmap);
        return NULL;
    }
    *bits = static_cast<uint8_t*>(first);
    return bitmap;
}
