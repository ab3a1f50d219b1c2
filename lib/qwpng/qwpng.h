/* qwPNG.dll: turns a PNG image, from a file, from a module's resources or
   from memory, into a GDI bitmap. The same header serves the 32-bit and the
   64-bit DLL.

   Link against libqwPNG.dll.a (GNU ld) or qwPNG.lib (Microsoft's linker),
   or import the functions below by name (decorated in the 32-bit DLL), and
   ship qwPNG.dll beside the program. Every call is synchronous, keeps no
   state between calls and may be made from any thread. */
#ifndef QWPNG_H
#define QWPNG_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef QWPNG_BUILDING_DLL
#define QWPNG_API
#else
#define QWPNG_API __declspec(dllimport)
#endif

/* Load flags. Without PNGLOAD_FROMFILE the name is a resource of type "PNG"
   in the given module, usually MAKEINTRESOURCEA(id) (MAKEINTRESOURCE is the
   wide form in a UNICODE build). Any other bit makes the call fail with
   ERROR_INVALID_FLAGS. */
#define PNGLOAD_FROMFILE 8
/* Keep the alpha: the bitmap's fourth byte is the alpha and B, G, R are
   premultiplied by it, c * a / 255 rounded to nearest, as AlphaBlend with
   AC_SRC_ALPHA, UpdateLayeredWindow and 32-bit image lists take them. */
#define PNGLOAD_ALPHA 0x10

/* Transparency index values written by qwLoadPNGTransA; 0 or more is a
   palette index. */
#define TRANS_NONE (-1) /* no transparent colour; the colour is not written */
#define TRANS_RGB  (-2) /* one colour is transparent, given without an index */

/* Returns a 32-bit top-down DIB section owned by the caller (release it
   with DeleteObject), or NULL when the image cannot be loaded. Without
   PNGLOAD_ALPHA, pixels that the image marks (partly) transparent are
   blended over the image's bKGD colour, or over white when it has none, and
   the fourth byte is 0.
   Every call sets the last error: 0 (ERROR_SUCCESS) on success, else the
   reason, for example ERROR_INVALID_DATA for a file that is not a valid
   PNG (the full list is in docs/using-qwpng.md). */
QWPNG_API HBITMAP WINAPI qwLoadPNGA(HINSTANCE instance, LPCSTR name, DWORD flags);

/* As qwLoadPNGA; on success also writes the transparency index and the
   transparent colour as 0x00BBGGRR (0 when the index is TRANS_NONE). Nothing
   is written on failure. A null pointer for either makes the call fail. */
QWPNG_API HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, LPCSTR name,
                                         int *transIndex, COLORREF *transColour,
                                         DWORD flags);

/* As qwLoadPNGA and qwLoadPNGTransA with a wide-character name: a path, or
   a resource name or MAKEINTRESOURCEW(id). On Windows 95, which cannot open
   files by wide names, a path opens only when the ANSI code page can spell
   every character of it (else ERROR_NO_UNICODE_TRANSLATION). */
QWPNG_API HBITMAP WINAPI qwLoadPNGW(HINSTANCE instance, LPCWSTR name, DWORD flags);
QWPNG_API HBITMAP WINAPI qwLoadPNGTransW(HINSTANCE instance, LPCWSTR name,
                                         int *transIndex, COLORREF *transColour,
                                         DWORD flags);

/* As qwLoadPNGA and qwLoadPNGTransA on a file holding the `size` bytes at
   `data`. The bytes are only read, and only during the call. A null pointer
   or a size of 0 makes the call fail with ERROR_INVALID_PARAMETER, and
   PNGLOAD_FROMFILE in `flags` with ERROR_INVALID_FLAGS. */
QWPNG_API HBITMAP WINAPI qwLoadPNGMemory(const void *data, DWORD size, DWORD flags);
QWPNG_API HBITMAP WINAPI qwLoadPNGTransMemory(const void *data, DWORD size,
                                              int *transIndex, COLORREF *transColour,
                                              DWORD flags);

#ifdef __cplusplus
}
#endif

#endif /* QWPNG_H */
