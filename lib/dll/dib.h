// The bitmap the library hands out: a 32-bit top-down DIB section whose
// rows are exactly width * 4 bytes, so the decoder writes straight into it.
#ifndef QWPNG_DLL_DIB_H
#define QWPNG_DLL_DIB_H

#include <windows.h>

#include <cstdint>

// Creates the bitmap; `bits` receives the first (top) row. Null when the
// size is out of range or GDI refuses.
HBITMAP CreateTopDownDib(uint32_t width, uint32_t height, uint8_t** bits);

#endif
