#include "system_without_sse.h"

#include <cstring>

namespace {

SystemWithoutSse g_system = SystemWithoutSse::Windows95;
volatile LONG g_lookedUp = 0;

// NT 4.0 answers no to PF_XMMI_INSTRUCTIONS_AVAILABLE (6) and knows no
// PF_XMMI64_INSTRUCTIONS_AVAILABLE (10); nothing else is asked.
BOOL WINAPI SaysNo(DWORD) { return FALSE; }

FARPROC WINAPI GetProcAddressWithoutSse(HMODULE module, LPCSTR name) {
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
    // Any import slot holding the real GetProcAddress, whatever the
    // descriptor's name table says (bound imports keep none).
    const ULONG_PTR real = reinterpret_cast<ULONG_PTR>(
        GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetProcAddress"));
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    bool rewired = false;
    for (const IMAGE_IMPORT_DESCRIPTOR* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        for (IMAGE_THUNK_DATA* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
             slot->u1.Function != 0; ++slot) {
            if (slot->u1.Function != real) continue;
            DWORD old = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old)) return false;
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&GetProcAddressWithoutSse);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
            rewired = true;
        }
    }
    return rewired;
}

bool FeatureQueryLookedUp() { return InterlockedCompareExchange(&g_lookedUp, 0, 0) != 0; }
