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

inline uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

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
        const unsigned filter = y % 5;
        filtered.push_back(uint8_t(filter));
        for (size_t i = 0; i < rowBytes; i++) {
            const int left = i >= 3 ? row[i - 3] : 0, up = above[i], upLeft = i >= 3 ? above[i - 3] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = left; break;
            case 2: predicted = up; break;
            case 3: predicted = (left + up) / 2; break;
            case 4: predicted = PaethPredictor(left, up, upLeft); break;
            }
            filtered.push_back(uint8_t(row[i] - predicted));
        }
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
