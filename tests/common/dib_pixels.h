// Reading pixels through GDI, for the Win32 tests: the 32-bit top-down
// layout the library promises and every capture and read-back uses.
#ifndef QWTEST_DIB_PIXELS_H
#define QWTEST_DIB_PIXELS_H

#include <windows.h>

#include <cstdint>
#include <vector>

namespace qwtest {

// 32 bits per pixel, rows from the top.
inline BITMAPINFO TopDownRgb32Info(LONG width, LONG height) {
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A bitmap read back as 0x00RRGGBB through GetDIBits (the unused fourth
// byte cleared), top row first; empty when GetDIBits fails.
inline std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, LONG width, LONG height) {
    std::vector<uint32_t> pixels(size_t(width) * height, 0xDEADBEEF);
    BITMAPINFO info = TopDownRgb32Info(width, height);
    HDC dc = CreateCompatibleDC(NULL);
    int rows = GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (rows != height) pixels.clear();
    for (uint32_t& p : pixels) p &= 0x00FFFFFF;
    return pixels;
}

}  // namespace qwtest

#endif
