// What every exported load call shares, whatever the PNG comes from: which
// flags are known, the decode of PNG bytes into a fresh bitmap, and the
// error code a call leaves for GetLastError.
//
// Errors are values here: each step returns ERROR_SUCCESS or the Win32
// code that explains its failure, and only the exported call itself passes
// the result to SetLastError (FinishLoad), once, at its end.
#ifndef QWPNG_DLL_PNG_LOAD_H
#define QWPNG_DLL_PNG_LOAD_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "png_decoder.h"
#include "qwpng.h"

// Every flag bit this library gives a meaning to. A call with any other bit
// set fails with ERROR_INVALID_FLAGS, so that a program can tell that it
// runs with an older qwPNG.dll than it was written for.
constexpr DWORD kKnownLoadFlags = PNGLOAD_FROMFILE | PNGLOAD_ALPHA;

// ERROR_INVALID_FLAGS when `flags` holds a bit outside kKnownLoadFlags.
DWORD CheckLoadFlags(DWORD flags);

// The Win32 code for a decoder error: ERROR_NOT_ENOUGH_MEMORY when the
// bitmap could not be made (too large, or no memory), ERROR_INVALID_DATA
// for everything that is wrong with the file itself.
DWORD ErrorCodeOf(qwpng::Error error);

// Decodes the PNG file in `data` into a new 32-bit top-down DIB section:
// premultiplied B,G,R,A with PNGLOAD_ALPHA in `flags`, else B,G,R,0
// composited over the background. On success `*bitmap` is the caller's and
// `*transparency` (when not null) describes the image; on failure neither
// is written and nothing is left behind.
DWORD DecodePngBytes(const uint8_t* data, size_t size, DWORD flags, HBITMAP* bitmap,
                     qwpng::TransparencyInfo* transparency);

// The end of every exported load call: sets the last error to `error`
// (ERROR_SUCCESS, 0, when the call succeeded) and returns the bitmap, or
// NULL whenever `error` is not ERROR_SUCCESS.
HBITMAP FinishLoad(HBITMAP bitmap, DWORD error);

#endif
