// File > Open and File > Open with transparency: the system's open dialog,
// then the loader.
#include <windows.h>
#include <commdlg.h>

#include <cstddef>

#include "image/current_image.h"
#include "image/file_select.h"
#include "qwpng.h"

// The record as Windows 95 and NT 4.0 know it, ending with lpTemplateName;
// later systems accept this size too. The headers' record runs on past it,
// and the dialog reads nothing beyond the size we state.
static const DWORD OpenRequestSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(OpenRequestSize == 76, "OPENFILENAMEA must have its 76-byte layout");

// One display text and pattern, and the empty string that ends the list.
static const char PngFilter[] = "Portable Network Graphics file (*.png)\0*.png\0";
static_assert(sizeof(PngFilter) == 46, "filter list: text, NUL, pattern, NUL, NUL");

void OpenPngFile(HWND window, int withTransparency) {
    // Cleared every time, so the dialog never offers the previous choice.
    char path[MAX_PATH] = {};

    OPENFILENAMEA request = {};
    request.lStructSize = OpenRequestSize;
    request.hwndOwner = window;
    request.lpstrFilter = PngFilter;
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = MAX_PATH;
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;

    // Zero for a cancel, a closed dialog or a path too long for the buffer
    // alike: nothing to load in any of them.
    if (!GetOpenFileNameA(&request)) {
        return;
    }
    if (withTransparency) {
        OpenPngTrans(window, path, PNGLOAD_FROMFILE);
    } else {
        OpenPng(window, path, PNGLOAD_FROMFILE);
    }
}
