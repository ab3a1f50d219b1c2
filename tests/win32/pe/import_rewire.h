// Tests only: points a loaded module's imports of one system function at
// a stand-in, through its import address table, so that a test can see
// or change what the module gets from the system. The module's file stays
// as shipped.
#ifndef QWPNG_TESTS_IMPORT_REWIRE_H
#define QWPNG_TESTS_IMPORT_REWIRE_H

#include <windows.h>

// Every import slot of `module` holding `real` now holds `standIn`, whatever
// the descriptors' name tables say (bound imports keep none). False when
// no slot held it. Rewiring back is the same call the other way round.
bool RewireImport(HMODULE module, FARPROC real, FARPROC standIn);

// A function of KERNEL32, for RewireImport's `real`.
FARPROC KernelFunction(const char* name);

#endif
