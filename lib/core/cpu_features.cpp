#include "cpu_features.h"

#if QWPNG_X86
#include <cpuid.h>
#endif

namespace qwpng {

namespace detail {
std::atomic<uint32_t> cpuFeatures{0};

uint32_t FirstCpuFeatures() {
#if defined(_WIN32)
    // Until qwPNG.dll has asked Windows, only the plain code may run.
    return 0;
#else
    const uint32_t features = DetectCpuFeatures(true) | kCpuFeaturesKnown;
    cpuFeatures.store(features, std::memory_order_relaxed);
    return features;
#endif
}
}  // namespace detail

#if QWPNG_X86
namespace {
// XCR0, the register states the system saves (bits 1 and 2: SSE and AVX);
// XGETBV exists only where CPUID reports OSXSAVE. Kept out of line, so the
// instruction stays in the function named for it.
__attribute__((noinline)) uint32_t SystemSavesYmmAvx2() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return low;
}
}  // namespace
#endif

uint32_t DetectCpuFeatures(bool systemAllowsSse2) {
    uint32_t features = 0;
#if QWPNG_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid first tests whether the processor has CPUID at all (the
    // ID flag of EFLAGS), which a 386 and early 486s lack.
    if (systemAllowsSse2 && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2)) {
        features |= kCpuSse2;
        if (ecx & bit_SSSE3) features |= kCpuSsse3;
        if (ecx & bit_PCLMUL) features |= kCpuClmul;
        if (ecx & bit_SSE4_1) features |= kCpuSse41;
        unsigned ebx7 = 0, ecx7 = 0, edx7 = 0, eax7 = 0;
        const bool leaf7 = __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7);
        // BMI2 works on general registers only: nothing for the system to save.
        if (leaf7 && (ebx7 & bit_BMI2)) features |= kCpuBmi2;
        // AVX2 needs the system to save the 256-bit registers too, which it
        // says in XCR0 once it has turned XSAVE on (OSXSAVE); Windows 95 and
        // NT 4.0 never do.
        if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX) && (SystemSavesYmmAvx2() & 6) == 6 && leaf7 &&
            (ebx7 & bit_AVX2)) {
            features |= kCpuAvx2;
        }
    }
#else
    (void)systemAllowsSse2;
#endif
    return features;
}

void SetCpuFeatures(uint32_t features) {
    detail::cpuFeatures.store(features | detail::kCpuFeaturesKnown, std::memory_order_relaxed);
}

}  // namespace qwpng
