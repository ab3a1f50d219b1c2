// Linked into each qwPNG.dll test program: with QW_SYSTEM_SSE=off in the
// environment the program runs against a qwPNG.dll that sees Windows 95
// (no IsProcessorFeaturePresent), before main starts. The same checks must
// then give the same pixels through the plain code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system_without_sse.h"

namespace {

struct SseOffSwitch {
    bool on = false;
    SseOffSwitch() {
        char value[8] = "";
        GetEnvironmentVariableA("QW_SYSTEM_SSE", value, sizeof value);
        if (std::strcmp(value, "off") != 0) return;
        on = true;
        HMODULE dll = GetModuleHandleA("qwPNG.dll");
        if (dll == NULL || !PretendSystemWithoutSse(dll, SystemWithoutSse::Windows95)) {
            std::fprintf(stderr, "QW_SYSTEM_SSE=off: cannot rewire qwPNG.dll's GetProcAddress\n");
            std::fflush(stderr);
            std::_Exit(3);
        }
        std::printf("QW_SYSTEM_SSE=off: qwPNG.dll sees a Windows without IsProcessorFeaturePresent\n");
    }
    ~SseOffSwitch() {
        // Otherwise the run proved nothing: the DLL never asked.
        if (on && !FeatureQueryLookedUp()) {
            std::fprintf(stderr, "QW_SYSTEM_SSE=off: qwPNG.dll never looked up IsProcessorFeaturePresent\n");
            std::fflush(stderr);
            std::_Exit(4);
        }
    }
};

SseOffSwitch g_switch;

}  // namespace
