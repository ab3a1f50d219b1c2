// A large PNG for the tests of qwPNG.dll's second thread, with its pixels
// worked out here: noisy RGB rows, each filtered with the next filter type
// in turn (filters applied by this file, plainly), in stored deflate blocks
// so that no compressor is needed. Stored data is as long as the rows, so
// the image is one the DLL decodes on two threads. Plain C++.
#ifndef QWPNG_TESTS_THREAD_TEST_IMAGE_H
#define QWPNG_TESTS_THREAD_TEST_IMAGE_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "png_bytes.h"
#include "random.h"

namespace qwtest {

struct ThreadTestImage {
    uint32_t width = 0, height = 0;
    Bytes png;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first, as GDI reads them back
};

inline ThreadTestImage MakeThreadTestImage(uint32_t width, uint32_t height, uint64_t seed) {
    ThreadTestImage image;
    image.width = width;
    image.height = height;
    const size_t rowBytes = size_t(width) * 3;
    Bytes above(rowBytes, 0), filtered;
    for (uint32_t y = 0; y < height; y++) {
        Bytes row(rowBytes);
        for (size_t i = 0; i < rowBytes; i++) row[i] = uint8_t(i / 5 + y + (Random32(&seed) & 31));
        for (uint32_t x = 0; x < width; x++) {
            image.pixels.push_back(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
        }
        AppendFilteredRow(row, above, 3, int(y % 5), &filtered);
        above = row;
    }
    Bytes header;
    PutBe32(&header, width);
    PutBe32(&header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    image.png = Concat({Signature(), Chunk("IHDR", header)});
    const Bytes stream = StoredZlib(filtered);
    for (size_t at = 0; at < stream.size(); at += 100000) {
        const size_t n = stream.size() - at < 100000 ? stream.size() - at : 100000;
        image.png = Concat({image.png, Chunk("IDAT", Bytes(stream.begin() + long(at), stream.begin() + long(at + n)))});
    }
    image.png = Concat({image.png, Chunk("IEND", {})});
    return image;
}

}  // namespace qwtest

#endif
