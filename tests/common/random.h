// Deterministic random numbers for generated test data: splitmix64, so a
// seed gives the same sequence on every build and system. Plain C++.
#ifndef QWTEST_RANDOM_H
#define QWTEST_RANDOM_H

#include <cstdint>

namespace qwtest {

// The next number of the sequence `*state` (seeded by the caller) is at.
inline uint32_t Random32(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

}  // namespace qwtest

#endif
