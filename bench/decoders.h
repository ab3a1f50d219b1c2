// The decoders compared by the native benchmark, each behind the same call:
// a whole PNG file in memory in, 8-bit RGBA rows out.
#ifndef QWPNG_BENCH_DECODERS_H
#define QWPNG_BENCH_DECODERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Where a decode writes. Decoders whose API takes a caller's buffer write to
// `pixels` (allocated and touched before timing); the others allocate their
// own image and hand it back in `owned`, which the caller releases with
// Decoder::release after the clock has stopped.
struct Target {
    uint32_t width = 0, height = 0;
    size_t stride = 0;
    uint8_t* pixels = nullptr;
    std::vector<uint8_t*> rows;  // row pointers into `pixels`, for libpng
};

struct Decoder {
    const char* name;
    const char* checks;  // what the library verifies by default, for the report
    bool ownOutput;      // true: the API allocates the image; false: writes to Target::pixels
    bool (*decode)(const uint8_t* file, size_t size, Target& target, uint8_t** owned);
    void (*release)(uint8_t* owned);
};

// Ours first; the rest in the order of the report.
const std::vector<Decoder>& Decoders();

// Ours with every vector loop switched off, as on a system that does not
// let SSE run (Windows 95, NT 4.0): the plain loops alone. Not one of the
// compared decoders; the vector loops are back on when it returns.
bool DecodeOursPlain(const uint8_t* file, size_t size, Target& target);

// Versions of the libraries linked in, for the report.
std::string LibraryVersions();

}  // namespace bench

#endif
