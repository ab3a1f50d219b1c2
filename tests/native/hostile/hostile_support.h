// What the hostile-input tests share: a watch on every allocation the
// decoder makes, the decode of a file as a caller does it, and makers of
// streams no ordinary encoder writes.
#ifndef QWPNG_HOSTILE_SUPPORT_H
#define QWPNG_HOSTILE_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "deflate_writer.h"
#include "test_support.h"

namespace hostile {

using qwpng::Error;
using qwtest::Bytes;

// ---------------------------------------------------------------------------
// Allocation watch. Every allocation of the process, the core's malloc and
// new included, passes the sanitizer allocator's hooks; while a watch is on
// they count it. A decoder that sizes anything by what a hostile file
// claims shows here, long before it would run out of memory.

bool AllocationHooksInstalled();

struct Allocations {
    size_t count = 0, largest = 0, total = 0;
};

class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    Allocations Stop();
};

// All the decoder may allocate, summed over a call, for the small images
// of these tests: a few rows, the inflate tables and window. The files
// claim up to exabytes.
constexpr size_t kSmallTotal = size_t(1) << 20;

testing::AssertionResult Small(const Allocations& a);

// What both entry points made of a file, used the way a caller uses them:
// the header first, then the image into a buffer of the size the header
// gives. Without a header the buffer is one pixel, so that DecodeImage's
// own checks are reached as well.
struct Outcome {
    Error info = Error::Ok;
    Error decode = Error::Ok;
    qwpng::ImageInfo header;
    Bytes pixels;  // RGBA8, width * 4 bytes per row
    Allocations allocations;  // both calls together, the output buffer not counted
};

Outcome Decode(const Bytes& png);

testing::AssertionResult SamePixels(const Bytes& got, const Bytes& want);

std::string ParamName(std::string name);

Bytes Iend();

// A small image of random pixels from a fixed seed; palette images index
// the first `paletteSize` entries.
qwtest::RawImage RandomImage(uint32_t width, uint32_t height, int depth, int colourType, int paletteSize,
                             uint64_t seed);

// Deflate streams written bit by bit: deflate_writer.h.
using qwtest::BitWriter;
using qwtest::BombSize;
using qwtest::WriteZeroBombCodes;
using qwtest::ZeroBomb;

}  // namespace hostile

#endif
