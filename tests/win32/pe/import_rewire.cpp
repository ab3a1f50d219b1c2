/*
 * Walks the import directory of a module mapped in memory and swaps function addresses in its
 * import address tables, matching each slot by the address it holds, not by name.
 */
#include "import_rewire.h"

bool RewireImport(HMODULE module, FARPROC real, FARPROC standIn) {
    if (module == NULL || real == NULL) return false;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    bool rewired = false;
    for (const IMAGE_IMPORT_DESCRIPTOR* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        // FirstThunk leads to the addresses the loader filled in; a zero entry ends them, as a
        // zero Name ends the descriptors.
        for (IMAGE_THUNK_DATA* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
             slot->u1.Function != 0; ++slot) {
            if (slot->u1.Function != reinterpret_cast<ULONG_PTR>(real)) continue;
            DWORD old = 0;
            // The table may lie on read-only pages, so the slot is writable only for the store.
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old)) return false;
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(standIn);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
            rewired = true;
        }
    }
    return rewired;
}

FARPROC KernelFunction(const char* name) { return GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), name); }
