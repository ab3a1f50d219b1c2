// What qwPNG.dll holds of the system's at a given moment, counted through
// its import table: heap blocks, kernel handles, mapped views, references
// to itself, running second threads, and bitmaps it made and has not yet
// handed over. A load must leave every count where it found it once its
// second thread (if any) is gone; a bitmap it returns is the caller's and
// leaves the count with ClaimBitmap.
//
// It can also make the system refuse: while FailSomeRequests is on for the
// calling thread, some of the allocations, bitmaps, events, threads,
// mappings and module references fail as they would when the system runs
// short. Only the thread that asked sees refusals; the DLL's own second
// thread never asks for anything.
#ifndef QWPNG_TESTS_RESOURCE_WATCH_H
#define QWPNG_TESTS_RESOURCE_WATCH_H

#include <windows.h>

#include <string>

struct ResourceCounts {
    LONG heapBlocks = 0;
    LONG handles = 0;
    LONG views = 0;
    LONG moduleReferences = 0;
    LONG runningThreads = 0;  // started and not yet at FreeLibraryAndExitThread
    LONG bitmaps = 0;         // made, neither deleted by the DLL nor claimed
    LONG threadsStarted = 0;  // in all, for the report
    LONG refusals = 0;        // requests refused on purpose, in all

    // The counts a finished load must bring back (all but the totals).
    bool SameHoldings(const ResourceCounts& other) const;
    std::string Describe() const;
};

// Points qwPNG.dll's imports at the counting stand-ins. Call once, before
// any thread loads.
bool WatchQwPngResources(HMODULE dll);

ResourceCounts CurrentResourceCounts();

// Waits up to `milliseconds` for the DLL's second threads to be gone: a
// thread a load did not need may still be on its way out after the call.
bool AwaitNoRunningThreads(DWORD milliseconds);

// Takes a bitmap the DLL returned off its count; false when the DLL never
// made it (or it was already claimed or deleted).
bool ClaimBitmap(HBITMAP bitmap);

// Requests made on this thread from now on are refused, one in `period`
// of them on average (1: all); 0 turns refusals off. `seed` picks which.
void FailSomeRequests(unsigned period, unsigned seed);

#endif
