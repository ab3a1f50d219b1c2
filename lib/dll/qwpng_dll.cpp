#include "qwpng.h"

extern "C" HBITMAP WINAPI qwLoadPNGA(HINSTANCE, LPCSTR, DWORD) { return NULL; }

extern "C" HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE, LPCSTR, int*, COLORREF*, DWORD) { return NULL; }
