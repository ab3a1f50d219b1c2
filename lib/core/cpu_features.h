// Which x86 vector instructions the running processor has, for the few
// loops that have a vector version. The plain build assumes none of them
// (qwPNG.dll must run on any i686); a vector function is compiled for its
// instruction set with a target attribute and only called after a check.
#ifndef QWPNG_CPU_FEATURES_H
#define QWPNG_CPU_FEATURES_H

#if defined(__i386__) || defined(__x86_64__)
#define QWPNG_X86 1
#define QWPNG_TARGET_SSE2 __attribute__((target("sse2")))
#define QWPNG_TARGET_SSSE3 __attribute__((target("ssse3")))
#define QWPNG_TARGET_CLMUL __attribute__((target("sse2,pclmul")))
#else
#define QWPNG_X86 0
#endif

namespace qwpng {

#if QWPNG_X86
// The compiler's runtime fills in the processor model before main (and
// before a DLL's entry point); a check is one load and a test.
inline bool HaveSse2() {
#if defined(__SSE2__)
    return true;
#else
    return __builtin_cpu_supports("sse2");
#endif
}
inline bool HaveSsse3() {
#if defined(__SSSE3__)
    return true;
#else
    return __builtin_cpu_supports("ssse3");
#endif
}
// Carry-less multiplication (PCLMULQDQ), on x86 processors since about 2010.
inline bool HaveClmul() {
#if defined(__PCLMUL__) && defined(__SSE2__)
    return true;
#else
    return __builtin_cpu_supports("pclmul") && HaveSse2();
#endif
}
#else
inline bool HaveSse2() { return false; }
inline bool HaveSsse3() { return false; }
inline bool HaveClmul() { return false; }
#endif

}  // namespace qwpng

#endif
