// Expected pixels of one PNG file as an independent decoder (libspng) sees
// it, written by the native build (tests/native/oracle) and read by tests
// of any build, the Win32 ones under Wine included, so that a fault of one
// compiler or target cannot hide behind the same fault on the expected side.
//
// One file per image, <dir>/<png file name>.px (basn0g01.png.px), all
// numbers little-endian:
//   0   "QWPX"
//   4   width, 32 bits
//   8   height, 32 bits
//   12  1 if a bKGD chunk gave the background, 0 if it is white
//   13  the background, R, G, B (8 bits each)
//   16  width * height pixels R, G, B, A: straight alpha, 16-bit samples by
//       their high byte, tRNS as alpha 0; top row first, no padding
//   then width * height pixels B, G, R, 0: the pixels above blended over the
//       background, (c * a + bg * (255 - a) + 127) / 255
// <dir>/index.txt names every file written, one "name width height" a line.
// Plain C++: built by the native compiler and the cross compilers alike.
#ifndef QWTEST_EXPECTED_PIXELS_H
#define QWTEST_EXPECTED_PIXELS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qwtest {

struct ExpectedPixels {
    uint32_t width = 0, height = 0;
    bool hasBackground = false;
    uint8_t background[3] = {255, 255, 255};  // R, G, B
    std::vector<uint8_t> rgba;                // straight R, G, B, A
    std::vector<uint8_t> bgrx;                // composited B, G, R, 0
};

inline bool WriteExpectedPixels(const std::string& path, const ExpectedPixels& e) {
    const size_t plane = size_t(e.width) * e.height * 4;
    if (e.rgba.size() != plane || e.bgrx.size() != plane) return false;
    uint8_t header[16] = {'Q', 'W', 'P', 'X'};
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = uint8_t(e.width >> (8 * i));
        header[8 + i] = uint8_t(e.height >> (8 * i));
    }
    header[12] = e.hasBackground ? 1 : 0;
    for (int i = 0; i < 3; ++i) header[13 + i] = e.background[i];
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
              (plane == 0 || (std::fwrite(e.rgba.data(), 1, plane, f) == plane &&
                              std::fwrite(e.bgrx.data(), 1, plane, f) == plane));
    return std::fclose(f) == 0 && ok;
}

// False when the file is missing, short, long or not of this format.
inline bool ReadExpectedPixels(const std::string& path, ExpectedPixels* e) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t header[16];
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header && header[0] == 'Q' && header[1] == 'W' &&
              header[2] == 'P' && header[3] == 'X' && header[12] <= 1;
    if (ok) {
        e->width = e->height = 0;
        for (int i = 0; i < 4; ++i) {
            e->width |= uint32_t(header[4 + i]) << (8 * i);
            e->height |= uint32_t(header[8 + i]) << (8 * i);
        }
        e->hasBackground = header[12] == 1;
        for (int i = 0; i < 3; ++i) e->background[i] = header[13 + i];
        // The suite's and the program's images are small; a wild size means a damaged file.
        const uint64_t plane = uint64_t(e->width) * e->height * 4;
        ok = plane <= (uint64_t(1) << 28);
        if (ok) {
            e->rgba.assign(size_t(plane), 0);
            e->bgrx.assign(size_t(plane), 0);
            uint8_t extra;
            ok = std::fread(e->rgba.data(), 1, e->rgba.size(), f) == e->rgba.size() &&
                 std::fread(e->bgrx.data(), 1, e->bgrx.size(), f) == e->bgrx.size() &&
                 std::fread(&extra, 1, 1, f) == 0;
        }
    }
    std::fclose(f);
    return ok;
}

// The composited pixels as a 32-bit DIB holds them: 0x00RRGGBB, top row first.
inline std::vector<uint32_t> CompositedDibPixels(const ExpectedPixels& e) {
    std::vector<uint32_t> pixels(e.bgrx.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(e.bgrx[4 * i]) | uint32_t(e.bgrx[4 * i + 1]) << 8 | uint32_t(e.bgrx[4 * i + 2]) << 16;
    return pixels;
}

}  // namespace qwtest

#endif
