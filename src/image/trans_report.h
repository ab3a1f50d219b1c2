// Tells the user which colour of a freshly loaded image is transparent.
#ifndef QW_IMAGE_TRANS_REPORT_H
#define QW_IMAGE_TRANS_REPORT_H

#include <windows.h>

// Shows the report in a message box owned by the window, unless the index
// says the image has no transparent colour.
void ShowTransReport(HWND window, int transIndex, COLORREF transColour);

#endif
