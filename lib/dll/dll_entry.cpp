// The DLL's entry point. qwPNG.dll links no C runtime, so nothing has to be
// set up: the decoder keeps no state between calls, and the processor
// features are found on the first call.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Nothing happens per thread; spare the loader the calls.
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
