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
#if defined(CPUID_DISPATCH)
/* Vector code chosen by CPUID alone, as the decoder once did: it runs even
   where the system does not save the XMM registers. */
#include <emmintrin.h>
__attribute__((target("sse2"), noinline)) unsigned long long SumSse2(unsigned long long a) {
    __m128i v = _mm_set_epi64x(0, (long long)a);
    return (unsigned long long)_mm_cvtsi128_si32(_mm_add_epi64(v, v));
}
#endif
#if defined(STATIC_CONSTRUCTOR)
/* Run by a C runtime's start-up; without one, never. */
volatile int ready;
__attribute__((constructor)) static void GetReady(void) { ready = 1; }
#endif
#if defined(I686_CODE)
/* Built for the i686, a choice like this one becomes a cmov. */
volatile int left = 3, right = 5;
__attribute__((noinline)) int Larger(void) { int a = left, b = right; return a > b ? a : b; }
#endif
#if defined(SSE_OUTSIDE_DISPATCH)
/* Vector code in a function not named for its instruction set. */
#include <emmintrin.h>
__attribute__((target("sse2"), noinline)) int PlainSum(int a) {
    return _mm_cvtsi128_si32(_mm_add_epi32(_mm_set1_epi32(a), _mm_set1_epi32(1)));
}
#endif
EXPORT HBITMAP WINAPI qwLoadPNGA(HINSTANCE instance, LPCSTR name, DWORD flags) {
    (void)instance; (void)name; (void)flags;
#if defined(CPUID_DISPATCH)
    if (__builtin_cpu_supports("sse2")) return (HBITMAP)(ULONG_PTR)SumSse2(numerator);
#endif
#if defined(I686_CODE)
    if (flags == 12345) return (HBITMAP)(ULONG_PTR)Larger();
#endif
#if defined(SSE_OUTSIDE_DISPATCH)
    if (flags == 12345) return (HBITMAP)(ULONG_PTR)PlainSum((int)flags);
#endif
    /* 64-bit division is a libgcc helper on i386: linked with a shared
       libgcc it comes from libgcc_s_dw2-1.dll. */
    return (HBITMAP)(ULONG_PTR)(numerator / denominator);
}
EXPORT HBITMAP WINAPI qwLoadPNGTransA(HINSTANCE instance, LPCSTR name, int* index, COLORREF* colour,
                                      DWORD flags) {
    (void)instance; (void)name; (void)index; (void)colour; (void)flags;
    return NULL;
}
/* The rest of what qwpng.def exports, so that the builds that use it link;
   not dllexport, so the undecorated case still names just the two above. */
HBITMAP WINAPI qwLoadPNGW(HINSTANCE instance, LPCWSTR name, DWORD flags) {
    (void)instance; (void)name; (void)flags;
    return NULL;
}
HBITMAP WINAPI qwLoadPNGTransW(HINSTANCE instance, LPCWSTR name, int* index, COLORREF* colour,
                               DWORD flags) {
    (void)instance; (void)name; (void)index; (void)colour; (void)flags;
    return NULL;
}
HBITMAP WINAPI qwLoadPNGMemory(const void* data, DWORD size, DWORD flags) {
    (void)data; (void)size; (void)flags;
    return NULL;
}
HBITMAP WINAPI qwLoadPNGTransMemory(const void* data, DWORD size, int* index, COLORREF* colour,
                                    DWORD flags) {
    (void)data; (void)size; (void)index; (void)colour; (void)flags;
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
