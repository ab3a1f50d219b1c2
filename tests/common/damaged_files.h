// A table of small PNG files, each a clean image with one defect, and what a
// decoder that opens what browsers open makes of it: refused, or loaded with
// the clean image's pixels (or, for the masked grey keys, pixels worked out
// by hand). The native core tests and the qwPNG.dll tests under Wine run the
// same table. Plain C++ without zlib (the image data is stored, not
// compressed): built by the native compiler and the cross compiler alike.
#ifndef QWTEST_DAMAGED_FILES_H
#define QWTEST_DAMAGED_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace qwdamage {

using Bytes = std::vector<uint8_t>;

// Pixels worked out by hand, for files that have no clean twin to compare
// with: straight RGBA8 (tRNS as alpha 0), the background they are blended
// over, and the transparent colour the file names.
struct HandWorked {
    uint32_t width = 0, height = 0;
    Bytes rgba;
    uint8_t background[3] = {255, 255, 255};  // R, G, B
    uint8_t key[3] = {0, 0, 0};               // R, G, B of the transparent colour
};

struct DamagedFile {
    std::string name;  // base image and defect, e.g. "palette+tRNS: no IEND"
    Bytes png;
    // Null when the file loads; else the decoder's name for the failure
    // ("BadCrc", "Truncated", ...), as in qwpng::Error.
    const char* refusal = nullptr;
    // For a file that loads: the clean image whose pixels and transparency
    // it must show; empty when `handWorked` says instead.
    Bytes clean;
    HandWorked handWorked;
};

std::vector<DamagedFile> DamagedFiles();

// `rgba` blended over `background` as the library composites:
// (c * a + bg * (255 - a) + 127) / 255, returned as R, G, B, A=255.
Bytes Composite(const Bytes& rgba, const uint8_t background[3]);

}  // namespace qwdamage

#endif
