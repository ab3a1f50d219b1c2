/* Small program files that each break one rule that pe_check.sh enforces;
   pe_faults.sh builds them and makes sure the checker rejects each one for
   its own reason. */
#include <windows.h>

#if defined(BAD_DLL)
/* With dllexport a stdcall function is exported as "qwLoadPNGA@12",
   without the underscore that programs built by other compilers import. */
#if defined(DLLEXPORT_NAMES)
#define EXPORT __declspec(dllexport)
#else
#define EXPORT
#endif
volatile unsigned long long numerator = 12345678901ull, denominator = 7;
EXPORT HBITMAP WINAPI qwLoadPNGA(HINSTANCE instance, LPCSTR name, DWORD flags) {
    (void)instance; (void)name; (void)flags;
    /* 64-bit division is a libgcc helper on i386: linked with a shared
       libgcc it comes from libgcc_s_dw2-1.dll. */
    return (HBITMAP)(ULONG_PTR)(numerator / denominator);
}
EXPORT HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, LPCSTR name, int* index, COLORREF* colour,
                                      DWORD flags) {
    (void)instance; (void)name; (void)index; (void)colour; (void)flags;
    return NULL;
}
#else
HBITMAP WINAPI qwLoadPNGA(HINSTANCE instance, LPCSTR name, DWORD flags);
HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, LPCSTR name, int* index, COLORREF* colour, DWORD flags);
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous; (void)commandLine; (void)show;
    int index;
    COLORREF colour;
    HBITMAP a = qwLoadPNGA(instance, "a.png", 8);
    HBITMAP b = qwLoadPNGTransA(instance, "a.png", &index, &colour, 8);
#if defined(USE_REGISTRY)
    HKEY key;
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key);
#endif
#if defined(USE_NEWER_API)
    if (IsDebuggerPresent()) return 2;
#endif
    return a == b;
}
#endif
