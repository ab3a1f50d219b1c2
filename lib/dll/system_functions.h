// Functions the running Windows may lack (Windows 95 has no wide calls and
// no IsProcessorFeaturePresent, for instance), looked up by name rather than
// imported: an import the system lacks would keep the DLL from loading.
#ifndef QWPNG_SYSTEM_FUNCTIONS_H
#define QWPNG_SYSTEM_FUNCTIONS_H

#include <windows.h>

// `name` in `module` (one every process has loaded: KERNEL32.DLL,
// NTDLL.DLL), or null where this Windows has no such function.
template <typename Function>
Function LookUpSystemFunction(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    if (loaded == NULL) return NULL;
    // Through void (*)(), which any function pointer may be cast from and to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)));
}

#endif
