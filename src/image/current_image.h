// The one image on show: loading it through qwPNG.dll, painting it and
// letting it go.
#ifndef QW_IMAGE_CURRENT_IMAGE_H
#define QW_IMAGE_CURRENT_IMAGE_H

#include <windows.h>

// The bitmap on show (null until the first successful load) and its size.
extern HBITMAP CurrentBitmap;
extern BITMAP CurrentBitmapInfo;

// Loads a PNG, a resource of type "PNG" of this module (flags 0) or a file
// (PNGLOAD_FROMFILE), and shows it in the window. A load that fails changes
// nothing and says nothing.
void OpenPng(HWND window, LPCSTR name, DWORD flags);

// As OpenPng, and then tells the user which colour of the new image is
// transparent.
void OpenPngTrans(HWND window, LPCSTR name, DWORD flags);

void OnPaint(HWND window);

// Deletes the bitmap on show, if any; for the window's destruction.
void ReleaseCurrentImage();

#endif
