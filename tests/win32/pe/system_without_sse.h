// Tests only: makes a loaded module see a Windows that does not let SSE code
// run, by answering its GetProcAddress calls through the module's import
// address table. qwPNG.dll itself stays as shipped.
#ifndef QWPNG_TESTS_SYSTEM_WITHOUT_SSE_H
#define QWPNG_TESTS_SYSTEM_WITHOUT_SSE_H

#include <windows.h>

enum class SystemWithoutSse {
    Windows95,  // KERNEL32 has no IsProcessorFeaturePresent
    Nt4,        // it has, and says no to SSE and SSE2 (NT 4.0 saves no XMM state)
};

// Rewires the module's imports of GetProcAddress; false if it has none.
bool PretendSystemWithoutSse(HMODULE module, SystemWithoutSse system);

// Whether a rewired module has looked up IsProcessorFeaturePresent since.
bool FeatureQueryLookedUp();

#endif
