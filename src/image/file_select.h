// Lets the user pick a PNG file and loads it.
#ifndef QW_IMAGE_FILE_SELECT_H
#define QW_IMAGE_FILE_SELECT_H

#include <windows.h>

// Any non-zero withTransparency loads through OpenPngTrans, with its report.
void OpenPngFile(HWND window, int withTransparency);

#endif
