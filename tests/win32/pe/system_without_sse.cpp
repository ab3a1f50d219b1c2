#include "system_without_sse.h"

#include <cstring>

#include "import_rewire.h"

namespace {

SystemWithoutSse g_system = SystemWithoutSse::Windows95;
volatile LONG g_lookedUp = 0;

// NT 4.0 answers no to PF_XMMI_INSTRUCTIONS_AVAILABLE (6) and knows no
// PF_XMMI64_INSTRUCTIONS_AVAILABLE (10); nothing else is asked.
BOOL WINAPI SaysNo(DWORD) { return FALSE; }

FARPROC WINAPI GetProcAddressWithoutSse(HMODULE module, LPCSTR name) {
    // An ordinal is a small number in place of a pointer, which strcmp would crash on.
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "IsProcessorFeaturePresent") == 0) {
        InterlockedExchange(&g_lookedUp, 1);
        if (g_system == SystemWithoutSse::Nt4) {
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SaysNo));
        }
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    return GetProcAddress(module, name);
}

}  // namespace

bool PretendSystemWithoutSse(HMODULE module, SystemWithoutSse system) {
    g_system = system;
    return RewireImport(module, KernelFunction("GetProcAddress"),
                        reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&GetProcAddressWithoutSse)));
}

// Swapping 0 for 0 changes nothing, so this is an atomic read.
bool FeatureQueryLookedUp() { return InterlockedCompareExchange(&g_lookedUp, 0, 0) != 0; }
