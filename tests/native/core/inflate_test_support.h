// Running the inflater and zlib side by side, and test data, for the
// inflate tests.
#ifndef QWPNG_INFLATE_TEST_SUPPORT_H
#define QWPNG_INFLATE_TEST_SUPPORT_H

#include <vector>

#include "inflate.h"
#include "test_support.h"

namespace qwtest {

// Inflates `stream` cut into pieces at `cuts` (offsets inside the stream),
// reading `readSize` bytes at a time; stops after `limit` bytes of output.
// StreamEnd means the whole stream was read and checked.
qwpng::InflateStatus InflateAll(const Bytes& stream, std::vector<size_t> cuts, size_t readSize, Bytes* out,
                                uint64_t sizeHint = 0, size_t limit = 64 << 20);

// zlib's verdict: true with the output if it inflates the whole stream.
bool ZlibInflate(const Bytes& stream, Bytes* out);

// zlib's compressor with the given level and strategy.
Bytes Deflate(const Bytes& data, int level, int strategy);

Bytes RandomBytes(size_t n, uint64_t seed);
Bytes TextLike(size_t n, uint64_t seed);    // words, spaces and newlines
Bytes Runs(size_t n, uint64_t seed);        // long runs of a few values
Bytes FarRepeats(size_t n, uint64_t seed);  // a random block repeated

}  // namespace qwtest

#endif
