#include "system_features.h"

#include <windows.h>

#include "cpu_features.h"
#include "system_functions.h"

namespace {

// IsProcessorFeaturePresent values; the older headers lack the second.
constexpr DWORD kXmmiInstructions = 6;     // PF_XMMI_INSTRUCTIONS_AVAILABLE: SSE
constexpr DWORD kXmmi64Instructions = 10;  // PF_XMMI64_INSTRUCTIONS_AVAILABLE: SSE2

// Whether Windows saves the XMM registers and so lets SSE2 code run. Only
// the system knows: CPUID says what the processor has, not whether the
// system enabled it. Windows 95 has no IsProcessorFeaturePresent (looked up
// here, not imported, or the DLL would not load there) and NT 4.0 knows
// neither value; both mean no.
bool SystemAllowsSse2() {
    typedef BOOL(WINAPI * FeatureQuery)(DWORD);
    FeatureQuery isPresent = LookUpSystemFunction<FeatureQuery>("KERNEL32.DLL", "IsProcessorFeaturePresent");
    return isPresent != NULL && isPresent(kXmmiInstructions) && isPresent(kXmmi64Instructions);
}

}  // namespace

void UseSystemCpuFeatures() {
    if (qwpng::CpuFeaturesKnown()) return;
    qwpng::SetCpuFeatures(qwpng::DetectCpuFeatures(SystemAllowsSse2()));
}
