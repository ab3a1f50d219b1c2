/*
 * Has the transparency index and colour formatted into a local buffer, then shows that text in a
 * modal box.
 */
#include <windows.h>

#include "image/trans_report.h"
#include "image/trans_report_format.h"
#include "qwpng.h"
#include "resource.h"

static_assert(TransIndexNone == TRANS_NONE && TransIndexRgb == TRANS_RGB,
              "the report must read the index values the library writes");

void ShowTransReport(HWND window, int transIndex, COLORREF transColour) {
    char text[TransReportSize];
    // False means TRANS_NONE: text is still uninitialised and must not reach the box.
    if (!FormatTransReport(transIndex, transColour, text)) {
        return;
    }
    MessageBoxA(window, text, APP_TITLE, MB_OK);
}
