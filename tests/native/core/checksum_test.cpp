// The core's CRC-32 and Adler-32 (also the ones that copy as they sum)
// against zlib's, over lengths and start offsets that put every word-wise
// and vector path's edges (and their scalar tails) in play, on random bytes
// and on runs of 0xFF (the largest sums), continued from earlier results as
// the decoder does. The tests' own
// CRC-32, which writes the chunks of every made-up file, is held to zlib's
// too.
#include <algorithm>

#include <gtest/gtest.h>
#include <zlib.h>

#include "checksums.h"
#include "cpu_features.h"
#include "test_support.h"

using namespace qwtest;

namespace {

Bytes Data(size_t n, bool ones, uint64_t seed) {
    Bytes b(n, 0xFF);
    if (!ones) {
        for (auto& v : b) v = uint8_t(Random32(&seed));
    }
    return b;
}

void ExpectZlibChecksums() {
    const size_t sizes[] = {0,    1,    7,    8,    9,    31,   32,   33,   59,   60,   61,   63,    64,    65,
                            96,   100,  119,  120,  127,  128,  5504, 5520, 5536, 5551, 5552, 5553, 5567, 5580,
                            5600, 11008, 11104, 70001};
    for (bool ones : {false, true}) {
        const Bytes data = Data(70001 + 16, ones, 7);
        for (size_t size : sizes) {
            for (size_t offset : {0, 1, 3, 15}) {
                const uint8_t* p = data.data() + offset;
                SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset << " ones " << ones);
                EXPECT_EQ(qwpng::Crc32(0, p, size), uint32_t(crc32(0, p, uInt(size))));
                EXPECT_EQ(qwpng::Adler32(1, p, size), uint32_t(adler32(1, p, uInt(size))));
                EXPECT_EQ(qwpng::Adler32WithoutSsse3(1, p, size), uint32_t(adler32(1, p, uInt(size))));
                // The inflater's copy out of its window: the same sum, and
                // every byte copied, none past the end.
                Bytes copy(size + 32, 0xA5);
                EXPECT_EQ(qwpng::Adler32Copy(1, copy.data(), p, size), uint32_t(adler32(1, p, uInt(size))));
                EXPECT_TRUE(std::equal(p, p + size, copy.begin()));
                EXPECT_EQ(std::count(copy.begin() + long(size), copy.end(), 0xA5), 32);
                // Copied with a row added, as the Up filter is undone: each
                // byte the sum of the two modulo 256, the checksum that of
                // the bytes read, none written past the end.
                const Bytes addend = Data(size, ones, size + 11);
                Bytes sums(size + 32, 0xA5), expectedSums(size + 32, 0xA5);
                for (size_t i = 0; i < size; i++) expectedSums[i] = uint8_t(p[i] + addend[i]);
                EXPECT_EQ(qwpng::Adler32CopyAdding(1, sums.data(), p, size, addend.data()),
                          uint32_t(adler32(1, p, uInt(size))));
                EXPECT_TRUE(sums == expectedSums);
                // Continued in two parts from a value other than the start.
                const size_t half = size / 3;
                const uint32_t crc = qwpng::Crc32(qwpng::Crc32(0x12345678, p, half), p + half, size - half);
                EXPECT_EQ(crc, uint32_t(crc32(0x12345678, p, uInt(size))));
                EXPECT_EQ(qwtest::Crc32(p + half, size - half, qwtest::Crc32(p, half, 0x12345678)),
                          uint32_t(crc32(0x12345678, p, uInt(size))));
                const uint32_t seed = 0xFFF0FFF0;  // both sums just below the modulus
                const uint32_t adler = qwpng::Adler32(qwpng::Adler32(seed, p, half), p + half, size - half);
                EXPECT_EQ(adler, uint32_t(adler32(seed, p, uInt(size))));
                const uint32_t adlerSse2 =
                    qwpng::Adler32WithoutSsse3(qwpng::Adler32WithoutSsse3(seed, p, half), p + half, size - half);
                EXPECT_EQ(adlerSse2, uint32_t(adler32(seed, p, uInt(size))));
                const uint32_t adlerCopy =
                    qwpng::Adler32Copy(qwpng::Adler32Copy(seed, copy.data(), p, half), copy.data() + half, p + half,
                                       size - half);
                EXPECT_EQ(adlerCopy, uint32_t(adler32(seed, p, uInt(size))));
                const uint32_t adlerAdding =
                    qwpng::Adler32CopyAdding(qwpng::Adler32CopyAdding(seed, sums.data(), p, half, addend.data()),
                                             sums.data() + half, p + half, size - half, addend.data() + half);
                EXPECT_EQ(adlerAdding, uint32_t(adler32(seed, p, uInt(size))));
                EXPECT_TRUE(sums == expectedSums);
            }
        }
    }
}

// With every vector loop the processor has, then without AVX2 (the SSSE3
// loop it would pass over), then with none; the first is put back.
TEST(Checksums, MatchZlib) {
    const uint32_t all = qwpng::DetectCpuFeatures(true);
    for (const uint32_t features : {all, all & ~uint32_t(qwpng::kCpuAvx2), uint32_t(0)}) {
        SCOPED_TRACE(testing::Message() << "features " << features);
        qwpng::SetCpuFeatures(features);
        ExpectZlibChecksums();
    }
    qwpng::SetCpuFeatures(all);
}

}  // namespace
