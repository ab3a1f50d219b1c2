// libspng as the tests' independent decoder: its pixels, and the composite
// over the background worked out here from the chunks libspng reads, not by
// the code under test.
#ifndef QWTEST_SPNG_ORACLE_H
#define QWTEST_SPNG_ORACLE_H

#include <cstdint>
#include <vector>

#include "expected_pixels.h"
#include "png_bytes.h"

namespace qwtest {

struct Rgba8Image {
    uint32_t width = 0, height = 0;
    Bytes pixels;  // width * 4 bytes per row, no padding
};

// Decodes with libspng: RGBA8, tRNS applied. False if spng rejects the file.
bool SpngDecode(const Bytes& png, Rgba8Image* image);

// Straight RGBA pixels blended over the background (R, G, B), as B, G, R, 0.
Bytes CompositeOver(const Bytes& rgba, const uint8_t background[3]);

// Everything a test compares with: libspng's pixels, the background its bKGD
// names (scaled to 8 bits: 16-bit samples by the high byte, smaller ones to
// the full range, a palette index by its entry; white when there is none or
// it does not fit the image), and the composite over it. False if spng
// rejects the file.
bool SpngExpectedPixels(const Bytes& png, ExpectedPixels* expected);

}  // namespace qwtest

#endif
