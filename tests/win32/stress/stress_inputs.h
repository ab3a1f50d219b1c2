// The files the stress run feeds qwPNG.dll: large images made here (raw
// rows of random bytes under random filter types, which is a valid PNG
// whatever the bytes, so no pixels need working out: the core on one
// thread is the oracle), in stored blocks or squeezed by a small
// fixed-code deflate of our own; and damaged copies of any PNG, changed the
// ways real files are: bits flipped, cut short, chunks dropped, doubled or
// swapped, lengths and header sizes made wild, image data damaged behind
// right CRCs. Plain C++.
#ifndef QWPNG_TESTS_STRESS_INPUTS_H
#define QWPNG_TESTS_STRESS_INPUTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "png_bytes.h"

namespace stress {

using qwtest::Bytes;

struct Random {
    uint64_t state;
    uint32_t Next();
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
};

enum class Packing {
    Stored,  // as long as the rows: a photograph's cost for the inflater
    // Runs and rows repeated from the row above, as a screenshot's: the
    // first `plainRows` rows have filter type 0, the rest random types.
    Squeezed,
};

struct LargeImageShape {
    uint32_t width, height;
    uint8_t bitDepth, colourType;
    bool interlaced;
    Packing packing;
    uint32_t plainRows;  // Squeezed only
    uint64_t seed;
    // A row (counted over all passes) whose filter type is made invalid,
    // or none.
    uint32_t badFilterRow = UINT32_MAX;
};

// A PNG with an 8-entry-per-byte-value palette when it needs one, and IDAT
// chunks of 64 KiB.
Bytes MakeLargeImage(const LargeImageShape& shape);

// The zlib stream of `data` in fixed-code blocks with matches at distance
// 1, `bpp` and `rowStride` (the row above), longest first.
Bytes SqueezeZlib(const Bytes& data, size_t bpp, size_t rowStride);

// A damaged copy of `png`, one to three changes, which `what` names.
Bytes Damage(const Bytes& png, Random* random, std::string* what);

}  // namespace stress

#endif
