/* A program of the kind a qwPNG.dll user writes, in plain C, linked through
   one of the two import libraries: with GNU ld against libqwPNG.dll.a (as
   documented, including qwpng.h), or with lld-link in Microsoft mode against
   qwPNG.lib (compiled for the MSVC target, which has no Windows headers
   here, so it declares what qwpng.h declares). Without a C runtime, so that
   both links need nothing but the system's DLLs.
   The exit code is 0 when every call did what the documentation says, else
   the number of the first check that failed. A mismatch in the calling
   convention shows as a crash or a wrong result. */
#ifdef QW_OWN_DECLARATIONS
typedef void* HANDLE;
typedef HANDLE HBITMAP;
typedef HANDLE HINSTANCE;
typedef unsigned long DWORD;
typedef DWORD COLORREF;
#define WINAPI __stdcall
#define NULL ((void*)0)
#define PNGLOAD_FROMFILE 8
#define PNGLOAD_ALPHA 0x10
#define TRANS_RGB (-2)
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_FLAGS 1004
__declspec(dllimport) HBITMAP WINAPI qwLoadPNGA(HINSTANCE instance, const char* name, DWORD flags);
__declspec(dllimport) HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, const char* name, int* transIndex,
                                                     COLORREF* transColour, DWORD flags);
__declspec(dllimport) DWORD WINAPI GetLastError(void);
__declspec(dllimport) void WINAPI ExitProcess(unsigned code);
__declspec(dllimport) int WINAPI DeleteObject(HANDLE object);
#else
#include "qwpng.h"
#endif

static unsigned Run(void) {
    int index = 0;
    COLORREF colour = 0;
    HBITMAP plain, keyed, alpha;
    plain = qwLoadPNGA(NULL, QW_SUITE_DIR "\\basn2c08.png", PNGLOAD_FROMFILE);
    if (plain == NULL) return 1;
    DeleteObject(plain);
    /* tbrn2c08: RGB with a tRNS colour key, red 0xFF, green and blue 0 in 8 bits. */
    keyed = qwLoadPNGTransA(NULL, QW_SUITE_DIR "\\tbrn2c08.png", &index, &colour, PNGLOAD_FROMFILE);
    if (keyed == NULL) return 2;
    DeleteObject(keyed);
    if (index != TRANS_RGB) return 3;
    alpha = qwLoadPNGA(NULL, QW_SUITE_DIR "\\basn6a08.png", PNGLOAD_FROMFILE | PNGLOAD_ALPHA);
    if (alpha == NULL) return 4;
    DeleteObject(alpha);
    if (qwLoadPNGA(NULL, QW_SUITE_DIR "\\no-such-file.png", PNGLOAD_FROMFILE) != NULL) return 5;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return 6;
    if (qwLoadPNGA(NULL, QW_SUITE_DIR "\\basn2c08.png", PNGLOAD_FROMFILE | 0x40000000) != NULL) return 7;
    if (GetLastError() != ERROR_INVALID_FLAGS) return 8;
    return 0;
}

#ifdef QW_OWN_DECLARATIONS
void WINAPI LinkTestEntry(void) {
    ExitProcess(Run());
}
#else
int main(void) {
    return (int)Run();
}
#endif
