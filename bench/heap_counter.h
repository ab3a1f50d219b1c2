// Counts heap use of everything in the process between Start and Stop, by
// replacing malloc and friends in the benchmark binary (see heap_counter.cpp).
#ifndef QWPNG_BENCH_HEAP_COUNTER_H
#define QWPNG_BENCH_HEAP_COUNTER_H

#include <cstddef>

namespace bench {

// Starts counting from zero: the live total is what was allocated since, less
// what was freed since.
void HeapCountStart();
// Stops counting and returns the highest live total seen since the start.
long long HeapCountStop();
// True when the replacement is in effect (the allocations of a test block were seen).
bool HeapCounterWorks();

}  // namespace bench

#endif
