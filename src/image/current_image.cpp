// The image on show. The application owns every bitmap that qwPNG.dll hands
// back and keeps exactly one, so each successful load replaces the last.
#include <windows.h>

#include "image/current_image.h"
#include "image/trans_report.h"
#include "qwpng.h"
#include "shell/app.h"

HBITMAP CurrentBitmap = NULL;
BITMAP CurrentBitmapInfo = {};

// Makes a freshly loaded bitmap the one on show. The old one goes only now,
// once the new one exists, so a failed load leaves the old image in place.
// No message is dispatched in here, so painting never sees the bitmap and its
// size disagree.
static void ReplaceCurrentBitmap(HWND window, HBITMAP bitmap) {
    if (CurrentBitmap != NULL) {
        DeleteObject(CurrentBitmap);
    }
    CurrentBitmap = bitmap;
    GetObjectA(CurrentBitmap, sizeof(BITMAP), &CurrentBitmapInfo);
    // Erasing too, so nothing of a larger earlier image stays behind.
    InvalidateRect(window, NULL, TRUE);
}

void OpenPng(HWND window, LPCSTR name, DWORD flags) {
    HBITMAP bitmap = qwLoadPNGA(AppInstance, name, flags);
    if (bitmap == NULL) {
        return;
    }
    ReplaceCurrentBitmap(window, bitmap);
}

void OpenPngTrans(HWND window, LPCSTR name, DWORD flags) {
    int transIndex;
    COLORREF transColour;
    HBITMAP bitmap = qwLoadPNGTransA(AppInstance, name, &transIndex, &transColour, flags);
    if (bitmap == NULL) {
        return;  // the index and colour were not written
    }
    ReplaceCurrentBitmap(window, bitmap);
    // Last, so the new image is already painted behind the message box.
    ShowTransReport(window, transIndex, transColour);
}

// Copies the image one to one to the client area's top-left corner; the
// class brush has already whitened the rest.
void OnPaint(HWND window) {
    PAINTSTRUCT paint;
    HDC windowDc = BeginPaint(window, &paint);
    if (CurrentBitmap != NULL) {
        HDC memoryDc = CreateCompatibleDC(windowDc);
        HGDIOBJ previous = SelectObject(memoryDc, CurrentBitmap);
        BitBlt(windowDc, 0, 0, CurrentBitmapInfo.bmWidth, CurrentBitmapInfo.bmHeight,
               memoryDc, 0, 0, SRCCOPY);
        SelectObject(memoryDc, previous);
        DeleteDC(memoryDc);
    }
    EndPaint(window, &paint);
}

void ReleaseCurrentImage() {
    if (CurrentBitmap != NULL) {
        DeleteObject(CurrentBitmap);
        CurrentBitmap = NULL;
    }
}
