// Watches which dispatched (vector) functions of a qwPNG.dll run while it
// decodes files: a breakpoint on the first byte of each, set in the loaded
// DLL, counts the entries.
//   simd_watch MODE DLL [RVA NAME]... -- FILE...
// MODE "windows95" or "nt4": the DLL sees that system's answer (see
// system_without_sse.h) and no dispatched function may run; "as-is": the
// DLL sees the real system, and some must run (else the watch sees nothing).
// Every file must decode. Exit code 0 when all that holds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "system_without_sse.h"

namespace {

struct Watched {
    BYTE* entry;
    BYTE original;
    std::string name;
    LONG entered;
};
std::vector<Watched> g_watched;

LONG WINAPI OnException(EXCEPTION_POINTERS* e) {
    if (e->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT) return EXCEPTION_CONTINUE_SEARCH;
    BYTE* at = static_cast<BYTE*>(e->ExceptionRecord->ExceptionAddress);
    for (Watched& w : g_watched) {
        if (w.entry != at) continue;
        // Seen once is enough: put the byte back and run the instruction.
        InterlockedIncrement(&w.entered);
        DWORD old = 0;
        VirtualProtect(at, 1, PAGE_EXECUTE_READWRITE, &old);
        *at = w.original;
        VirtualProtect(at, 1, old, &old);
        FlushInstructionCache(GetCurrentProcess(), at, 1);
#if defined(_WIN64)
        e->ContextRecord->Rip = reinterpret_cast<DWORD64>(at);
#else
        e->ContextRecord->Eip = reinterpret_cast<DWORD>(at);
#endif
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

typedef HBITMAP(WINAPI* LoadCall)(HINSTANCE, LPCSTR, DWORD);

LoadCall FindLoadCall(HMODULE dll) {
    for (const char* name : {"_qwLoadPNGA@12", "qwLoadPNGA@12", "qwLoadPNGA"}) {
        FARPROC f = GetProcAddress(dll, name);
        if (f != NULL) return reinterpret_cast<LoadCall>(reinterpret_cast<void (*)()>(f));
    }
    return NULL;
}

int Usage() {
    std::fprintf(stderr, "usage: simd_watch windows95|nt4|as-is DLL [RVA NAME]... -- FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string mode = argv[1];
    const bool systemSaysNo = mode != "as-is";
    if (systemSaysNo && mode != "windows95" && mode != "nt4") return Usage();

    HMODULE dll = LoadLibraryA(argv[2]);
    if (dll == NULL) {
        std::printf("FAILED: cannot load %s (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    if (systemSaysNo &&
        !PretendSystemWithoutSse(dll, mode == "nt4" ? SystemWithoutSse::Nt4 : SystemWithoutSse::Windows95)) {
        std::printf("FAILED: %s does not import GetProcAddress\n", argv[2]);
        return 1;
    }

    int i = 3;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        Watched w;
        w.entry = reinterpret_cast<BYTE*>(dll) + std::strtoul(argv[i], NULL, 16);
        w.name = argv[i + 1];
        w.entered = 0;
        g_watched.push_back(w);
    }
    if (i >= argc || std::strcmp(argv[i], "--") != 0) return Usage();
    ++i;
    if (g_watched.empty()) {
        std::printf("FAILED: no dispatched functions to watch (no symbols?)\n");
        return 1;
    }
    for (Watched& w : g_watched) {
        DWORD old = 0;
        if (!VirtualProtect(w.entry, 1, PAGE_EXECUTE_READWRITE, &old)) {
            std::printf("FAILED: cannot write a breakpoint at %s\n", w.name.c_str());
            return 1;
        }
        w.original = *w.entry;
        *w.entry = 0xCC;  // int3
        VirtualProtect(w.entry, 1, old, &old);
    }
    FlushInstructionCache(GetCurrentProcess(), NULL, 0);
    AddVectoredExceptionHandler(1, OnException);

    LoadCall load = FindLoadCall(dll);
    if (load == NULL) {
        std::printf("FAILED: %s exports no qwLoadPNGA\n", argv[2]);
        return 1;
    }
    int files = 0, failed = 0;
    for (; i < argc; ++i, ++files) {
        HBITMAP bitmap = load(NULL, argv[i], 8 /* PNGLOAD_FROMFILE */);
        if (bitmap == NULL) {
            std::printf("FAILED: %s did not decode\n", argv[i]);
            ++failed;
        } else {
            DeleteObject(bitmap);
        }
    }

    std::string entered;
    for (const Watched& w : g_watched)
        if (w.entered != 0 && entered.find(" " + w.name + " ") == std::string::npos) entered += " " + w.name + " ";
    std::printf("%s: %d files, %d failed; system: %s; dispatched functions that ran:%s\n", argv[2], files,
                failed, mode.c_str(), entered.empty() ? " none" : entered.c_str());
    if (systemSaysNo && !entered.empty()) {
        std::printf("FAILED: vector code ran although the system said no\n");
        return 1;
    }
    if (!systemSaysNo && entered.empty()) {
        std::printf("FAILED: no dispatched function ran although the system allows them\n");
        return 1;
    }
    if (systemSaysNo && !FeatureQueryLookedUp()) {
        std::printf("FAILED: the DLL never looked up IsProcessorFeaturePresent\n");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
