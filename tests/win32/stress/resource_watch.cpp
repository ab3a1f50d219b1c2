#include "resource_watch.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "import_rewire.h"

namespace {

// Changed by several threads at once, so the counters are touched only through the Interlocked
// functions.
ResourceCounts g_counts;
CRITICAL_SECTION g_bitmapLock;
std::set<HBITMAP>* g_bitmaps = nullptr;  // made by the DLL, not yet deleted or claimed

// Per thread: refusal period and the state of its pick. Plain values, so
// a thread has nothing to clean up.
thread_local unsigned t_period = 0;
thread_local unsigned t_state = 0;

// Steps a linear congruential generator once per request while refusals are on, so the same seed
// gives the same picks for the same sequence of requests. With seed 1 the state becomes
// 1103527590, whose upper half is 16838: period 2 refuses that request, period 4 lets it through
// (remainder 2).
bool RefuseThisOne() {
    if (t_period == 0) return false;
    t_state = t_state * 1103515245u + 12345u;
    // The upper 16 bits are used because the low bits of such a generator repeat after very few
    // steps. With period 1 the remainder is 0 every time, so every request is refused.
    if ((t_state >> 16) % t_period != 0) return false;
    InterlockedIncrement(&g_counts.refusals);
    return true;
}

void Count(LONG* counter, bool happened) {
    if (happened) InterlockedIncrement(counter);
}

// What `make` returns, counted in `counter` unless it is null; or, for the
// calls RefuseThisOne picks, null with ERROR_NOT_ENOUGH_MEMORY, as the
// system answers when it is out of memory.
template <typename T, typename Make>
T RefusedOrCounted(LONG* counter, Make make) {
    // Refusing comes before `make`, so a refused request creates nothing and leaves the counter
    // alone.
    if (RefuseThisOne()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    const T made = make();
    Count(counter, made != NULL);
    return made;
}

// A refusal sets no last error, because the real HeapAlloc does not set one when it fails either.
LPVOID WINAPI WatchedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    if (RefuseThisOne()) return NULL;
    LPVOID block = HeapAlloc(heap, flags, size);
    Count(&g_counts.heapBlocks, block != NULL);
    return block;
}

LPVOID WINAPI WatchedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    // As with a real failure, the old block stays valid and stays counted.
    if (RefuseThisOne()) return NULL;
    // A successful call turns one block into one block, so the count does not move.
    return HeapReAlloc(heap, flags, block, size);
}

BOOL WINAPI WatchedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    const BOOL freed = HeapFree(heap, flags, block);
    // Freeing null can succeed, but no block was ever counted for it; without the null test the
    // count would drift downwards.
    if (freed && block != NULL) InterlockedDecrement(&g_counts.heapBlocks);
    return freed;
}

HANDLE WINAPI WatchedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    HANDLE file = CreateFileA(name, access, share, security, disposition, flags, templateFile);
    // Failure here is INVALID_HANDLE_VALUE, not null, so RefusedOrCounted, which tests for null,
    // would count a failed open as a handle. File opens are never refused.
    Count(&g_counts.handles, file != INVALID_HANDLE_VALUE);
    return file;
}

HANDLE WINAPI WatchedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    HANDLE file = CreateFileW(name, access, share, security, disposition, flags, templateFile);
    Count(&g_counts.handles, file != INVALID_HANDLE_VALUE);
    return file;
}

HANDLE WINAPI WatchedCreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD high,
                                        DWORD low, LPCSTR name) {
    // Files, mappings, events and threads share one handle counter, because WatchedCloseHandle
    // cannot tell which kind it is given.
    return RefusedOrCounted<HANDLE>(&g_counts.handles,
                                    [&] { return CreateFileMappingA(file, security, protect, high, low, name); });
}

LPVOID WINAPI WatchedMapViewOfFile(HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T bytes) {
    return RefusedOrCounted<LPVOID>(&g_counts.views, [&] { return MapViewOfFile(mapping, access, high, low, bytes); });
}

BOOL WINAPI WatchedUnmapViewOfFile(LPCVOID view) {
    const BOOL unmapped = UnmapViewOfFile(view);
    if (unmapped) InterlockedDecrement(&g_counts.views);
    return unmapped;
}

HANDLE WINAPI WatchedCreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCSTR name) {
    return RefusedOrCounted<HANDLE>(&g_counts.handles, [&] { return CreateEventA(security, manual, initial, name); });
}

HANDLE WINAPI WatchedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                  LPVOID parameter, DWORD flags, LPDWORD id) {
    if (RefuseThisOne()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    // Counted before it can run, so that it cannot be seen leaving first.
    InterlockedIncrement(&g_counts.runningThreads);
    HANDLE thread = CreateThread(security, stack, start, parameter, flags, id);
    if (thread == NULL) {
        // No thread came to be, so the early increment is taken back.
        InterlockedDecrement(&g_counts.runningThreads);
        return NULL;
    }
    // The handle and the running thread are counted apart, since either may end first: closing the
    // handle does not stop the thread, and the thread's exit does not close the handle.
    InterlockedIncrement(&g_counts.handles);
    InterlockedIncrement(&g_counts.threadsStarted);
    return thread;
}

BOOL WINAPI WatchedCloseHandle(HANDLE handle) {
    const BOOL closed = CloseHandle(handle);
    if (closed) InterlockedDecrement(&g_counts.handles);
    return closed;
}

HMODULE WINAPI WatchedLoadLibraryA(LPCSTR name) {
    return RefusedOrCounted<HMODULE>(&g_counts.moduleReferences, [&] { return LoadLibraryA(name); });
}

HMODULE WINAPI WatchedLoadLibraryW(LPCWSTR name) {
    return RefusedOrCounted<HMODULE>(&g_counts.moduleReferences, [&] { return LoadLibraryW(name); });
}

template <typename F>
FARPROC AsFarProc(F* function) {
    // The step through void (*)() is the usual way to convert between unrelated function pointer
    // types without a compiler warning. The result must be called with its true signature.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The DLL looks some calls up rather than importing them (those Windows 95
// lacks); the ones that take a module reference are counted too.
FARPROC WINAPI WatchedGetProcAddress(HMODULE module, LPCSTR name) {
    // A name may really be an ordinal packed into the pointer's low word; strcmp would then read
    // from an invalid address, so IS_INTRESOURCE is tested first.
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "LoadLibraryW") == 0) return AsFarProc(&WatchedLoadLibraryW);
    if (!IS_INTRESOURCE(name) && std::strcmp(name, "LoadLibraryA") == 0) return AsFarProc(&WatchedLoadLibraryA);
    return GetProcAddress(module, name);
}

BOOL WINAPI WatchedFreeLibrary(HMODULE module) {
    const BOOL freed = FreeLibrary(module);
    if (freed) InterlockedDecrement(&g_counts.moduleReferences);
    return freed;
}

// The thread's last step: its reference goes with it.
void WINAPI WatchedFreeLibraryAndExitThread(HMODULE module, DWORD code) {
    // FreeLibraryAndExitThread does not return, so both counts must go down before it. A reader
    // can therefore see zero running threads a moment before the thread has left, which
    // AwaitNoRunningThreads allows for.
    InterlockedDecrement(&g_counts.moduleReferences);
    InterlockedDecrement(&g_counts.runningThreads);
    FreeLibraryAndExitThread(module, code);
}

HBITMAP WINAPI WatchedCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, VOID** bits, HANDLE section,
                                       DWORD offset) {
    if (RefuseThisOne()) return NULL;
    HBITMAP bitmap = CreateDIBSection(dc, info, usage, bits, section, offset);
    if (bitmap != NULL) {
        // The handle enters the set before the caller receives it, so a later delete or claim will
        // find it.
        EnterCriticalSection(&g_bitmapLock);
        g_bitmaps->insert(bitmap);
        LeaveCriticalSection(&g_bitmapLock);
        InterlockedIncrement(&g_counts.bitmaps);
    }
    return bitmap;
}

// Takes a bitmap off the books, for both deletion and claiming. The erase under the lock succeeds
// once per recorded handle, so the count drops once even if two threads try. The handle is only
// compared, so any other kind of GDI object is simply not found and changes nothing.
bool ForgetBitmap(HGDIOBJ object) {
    EnterCriticalSection(&g_bitmapLock);
    const bool known = g_bitmaps->erase(static_cast<HBITMAP>(object)) != 0;
    LeaveCriticalSection(&g_bitmapLock);
    if (known) InterlockedDecrement(&g_counts.bitmaps);
    return known;
}

BOOL WINAPI WatchedDeleteObject(HGDIOBJ object) {
    // Forgotten first: once deleted, GDI may hand the same handle out again.
    ForgetBitmap(object);
    return DeleteObject(object);
}

// GetModuleHandleA takes no reference and finds only a module already loaded, so GDI32 must be in
// the process by now.
FARPROC GdiFunction(const char* name) { return GetProcAddress(GetModuleHandleA("GDI32.DLL"), name); }

}  // namespace

// threadsStarted and refusals are left out because they only ever grow.
bool ResourceCounts::SameHoldings(const ResourceCounts& o) const {
    return heapBlocks == o.heapBlocks && handles == o.handles && views == o.views &&
           moduleReferences == o.moduleReferences && runningThreads == o.runningThreads && bitmaps == o.bitmaps;
}

std::string ResourceCounts::Describe() const {
    // Six values of at most 11 characters and 78 characters of fixed text come to 144, well within
    // the buffer.
    char text[256];
    std::snprintf(text, sizeof text,
                  "heap blocks %ld, handles %ld, views %ld, module references %ld, running threads %ld, "
                  "bitmaps %ld",
                  long(heapBlocks), long(handles), long(views), long(moduleReferences), long(runningThreads),
                  long(bitmaps));
    return text;
}

bool WatchQwPngResources(HMODULE dll) {
    // The lock and the set come before the rewiring, as WatchedCreateDIBSection uses both as soon
    // as the DLL can reach it. The set is kept until the process ends.
    InitializeCriticalSection(&g_bitmapLock);
    g_bitmaps = new std::set<HBITMAP>();
    const struct {
        FARPROC real;
        FARPROC standIn;
    } rewires[] = {
        {KernelFunction("HeapAlloc"), AsFarProc(&WatchedHeapAlloc)},
        {KernelFunction("HeapReAlloc"), AsFarProc(&WatchedHeapReAlloc)},
        {KernelFunction("HeapFree"), AsFarProc(&WatchedHeapFree)},
        {KernelFunction("CreateFileA"), AsFarProc(&WatchedCreateFileA)},
        {KernelFunction("CreateFileW"), AsFarProc(&WatchedCreateFileW)},
        {KernelFunction("CreateFileMappingA"), AsFarProc(&WatchedCreateFileMappingA)},
        {KernelFunction("MapViewOfFile"), AsFarProc(&WatchedMapViewOfFile)},
        {KernelFunction("UnmapViewOfFile"), AsFarProc(&WatchedUnmapViewOfFile)},
        {KernelFunction("CreateEventA"), AsFarProc(&WatchedCreateEventA)},
        {KernelFunction("CreateThread"), AsFarProc(&WatchedCreateThread)},
        {KernelFunction("CloseHandle"), AsFarProc(&WatchedCloseHandle)},
        {KernelFunction("LoadLibraryA"), AsFarProc(&WatchedLoadLibraryA)},
        {KernelFunction("FreeLibrary"), AsFarProc(&WatchedFreeLibrary)},
        {KernelFunction("GetProcAddress"), AsFarProc(&WatchedGetProcAddress)},
        {KernelFunction("FreeLibraryAndExitThread"), AsFarProc(&WatchedFreeLibraryAndExitThread)},
        {GdiFunction("CreateDIBSection"), AsFarProc(&WatchedCreateDIBSection)},
        {GdiFunction("DeleteObject"), AsFarProc(&WatchedDeleteObject)},
    };
    bool all = true;
    for (const auto& r : rewires) {
        // One failure does not stop the loop: the remaining imports are still tried, and the
        // result only tells that not all were replaced.
        if (!RewireImport(dll, r.real, r.standIn)) all = false;
    }
    return all;
}

// Exchanging 0 for 0 reads a counter atomically without changing it. The fields are read one after
// another, so the snapshot is consistent only while no watched call is running on another thread.
ResourceCounts CurrentResourceCounts() {
    ResourceCounts c;
    c.heapBlocks = InterlockedCompareExchange(&g_counts.heapBlocks, 0, 0);
    c.handles = InterlockedCompareExchange(&g_counts.handles, 0, 0);
    c.views = InterlockedCompareExchange(&g_counts.views, 0, 0);
    c.moduleReferences = InterlockedCompareExchange(&g_counts.moduleReferences, 0, 0);
    c.runningThreads = InterlockedCompareExchange(&g_counts.runningThreads, 0, 0);
    c.bitmaps = InterlockedCompareExchange(&g_counts.bitmaps, 0, 0);
    c.threadsStarted = InterlockedCompareExchange(&g_counts.threadsStarted, 0, 0);
    c.refusals = InterlockedCompareExchange(&g_counts.refusals, 0, 0);
    return c;
}

bool AwaitNoRunningThreads(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (InterlockedCompareExchange(&g_counts.runningThreads, 0, 0) != 0) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The count is tested before the clock, so a timeout of 0 still succeeds if
        // nothing is running.
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(1);
    }
    // Past FreeLibraryAndExitThread's first instructions; give the thread
    // the moment it needs to be gone from the DLL's code.
    Sleep(1);
    return true;
}

// Only the bookkeeping changes; the bitmap itself stays valid.
bool ClaimBitmap(HBITMAP bitmap) { return ForgetBitmap(bitmap); }

// Both values are thread-local, so other threads keep their own setting. Calling again with the
// same seed restarts the same sequence of picks.
void FailSomeRequests(unsigned period, unsigned seed) {
    t_period = period;
    t_state = seed;
}
