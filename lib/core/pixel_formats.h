// Turning unfiltered PNG samples into output pixels. One conversion function
// per colour type and bit depth, chosen once per image.
#ifndef QWPNG_PIXEL_FORMATS_H
#define QWPNG_PIXEL_FORMATS_H

#include <cstddef>
#include <cstdint>

#include "png_decoder.h"

namespace qwpng {

struct PngImage;
struct PixelWriter;

// Converts `count` pixels of one unfiltered row (or pass row) at `src` into
// 4-byte pixels, the first at `dst` and each next one `dstStep` bytes on.
typedef void (*ConvertFn)(const PixelWriter* writer, const uint8_t* src, uint32_t count, uint8_t* dst,
                          size_t dstStep);

struct PixelWriter {
    ConvertFn convert = nullptr;
    // Images of at most 8 bits per pixel (palette, grey) look each sample up
    // here: already in the output format, composited where asked for.
    uint8_t table[256][4];
    uint32_t key[3] = {0, 0, 0};  // tRNS colour key of grey 16 / RGB images
    // For the composited format with the other converters: blend the RGBA
    // they write over `background` and store it as B,G,R,0.
    bool compositeAfter = false;
    uint8_t background[3] = {255, 255, 255};
    // `convert` copies the unfiltered bytes as they are (RGBA 8-bit to RGBA,
    // with ordinary stores): rows may then be unfiltered in the output itself.
    bool rowsAsTheyAre = false;
};

void SetupPixelWriter(const PngImage* png, PixelFormat format, PixelWriter* writer);

// Writes `count` pixels, as above.
void WritePixels(const PixelWriter* writer, const uint8_t* src, uint32_t count, uint8_t* dst,
                 size_t dstStep);

// One 8-bit colour value premultiplied by its alpha: c * a / 255 rounded to
// the nearest integer. The quotient is never exactly halfway (2 * c * a
// would have to be an odd multiple of 255), so there is no tie to break.
// Alpha 255 keeps the colour, alpha 0 gives 0.
inline uint8_t Premultiply(unsigned colour, unsigned alpha) { return uint8_t((colour * alpha + 127) / 255); }

// The blend of one 8-bit channel value over the background.
inline uint8_t Composite(unsigned colour, unsigned alpha, unsigned background) {
    return uint8_t((colour * alpha + background * (255 - alpha) + 127) / 255);
}

}  // namespace qwpng

#endif
