// Which x86 vector instructions may run here, for the few loops that have a
// vector version. The plain build assumes none of them (qwPNG.dll must run
// on a 486); a vector function is compiled for its instruction set with a
// target attribute and only called after a check. Its name ends in the
// instruction set (Sse2, Ssse3, Sse41, Avx2, Clmul; a plain fallback's in WithoutSsse3
// and the like): the program-file checks allow instructions beyond the
// i486 in those functions alone, and make sure that none of them runs when
// the system says no. (The inflate loop built for BMI2, RunFastLoopBmi2,
// exists in 64-bit builds only, which those checks do not cover.)
//
// Two things decide: the processor (CPUID) and the operating system, which
// must save the XMM registers when it switches tasks. Windows 95 and NT 4.0
// do not, and there the first SSE instruction faults on any processor. So on
// Windows the word stays empty until the platform layer (qwPNG.dll) has
// asked the system and handed over the answer with SetCpuFeatures; elsewhere
// it comes from CPUID alone on first use (every x86 kernel we build for
// saves the XMM registers).
#ifndef QWPNG_CPU_FEATURES_H
#define QWPNG_CPU_FEATURES_H

#include <atomic>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#define QWPNG_X86 1
#define QWPNG_TARGET_SSE2 __attribute__((target("sse2")))
#define QWPNG_TARGET_SSSE3 __attribute__((target("ssse3")))
#define QWPNG_TARGET_SSE41 __attribute__((target("sse4.1")))
#define QWPNG_TARGET_CLMUL __attribute__((target("sse2,pclmul")))
#define QWPNG_TARGET_AVX2 __attribute__((target("avx2")))
#define QWPNG_TARGET_BMI2 __attribute__((target("bmi2")))
#else
#define QWPNG_X86 0
#endif

namespace qwpng {

enum CpuFeature : uint32_t {
    kCpuSse2 = 1u << 0,
    kCpuSsse3 = 1u << 1,
    kCpuClmul = 1u << 2,  // carry-less multiplication (PCLMULQDQ), with SSE2
    kCpuSse41 = 1u << 3,
    kCpuAvx2 = 1u << 4,  // with the system saving the 256-bit registers
    kCpuBmi2 = 1u << 5,  // shifts by any register (SHRX) and BZHI, for the 64-bit inflate loop
};

// The features CPUID reports, or none when the system does not let SSE2
// code run (systemAllowsSse2 false). Pure: asks only the processor, and on
// a processor without CPUID (386, early 486) finds nothing.
uint32_t DetectCpuFeatures(bool systemAllowsSse2);

// Fixes the word the dispatch reads. Meant to be called with the same value
// by every caller (it is computed, never chosen), so that threads racing to
// set it first all store the same thing.
void SetCpuFeatures(uint32_t features);

namespace detail {
constexpr uint32_t kCpuFeaturesKnown = 1u << 31;
extern std::atomic<uint32_t> cpuFeatures;
uint32_t FirstCpuFeatures();
}  // namespace detail

// The word; one load and a test once known.
inline uint32_t CpuFeatures() {
    uint32_t features = detail::cpuFeatures.load(std::memory_order_relaxed);
    return features & detail::kCpuFeaturesKnown ? features : detail::FirstCpuFeatures();
}
inline bool CpuFeaturesKnown() {
    return (detail::cpuFeatures.load(std::memory_order_relaxed) & detail::kCpuFeaturesKnown) != 0;
}

inline bool HaveSse2() { return (CpuFeatures() & kCpuSse2) != 0; }
inline bool HaveSsse3() { return (CpuFeatures() & kCpuSsse3) != 0; }
inline bool HaveClmul() { return (CpuFeatures() & kCpuClmul) != 0; }
inline bool HaveAvx2() { return (CpuFeatures() & kCpuAvx2) != 0; }
inline bool HaveSse41() { return (CpuFeatures() & kCpuSse41) != 0; }
inline bool HaveBmi2() { return (CpuFeatures() & kCpuBmi2) != 0; }

}  // namespace qwpng

#endif
