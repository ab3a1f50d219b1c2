// The application icon, res/app.ico, read by hand.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "expected_facts.h"
#include "png_bytes.h"
#include "res_file.h"

namespace {

using qwtest::kStandardPalette;
using qwtest::Le16;
using qwtest::Le32;
// Unscoped, so the names convert to int and compare directly with the palette indexes in
// IconImage::pixels.
enum { Black = qwtest::kBlackIndex, Red = qwtest::kRedIndex, Green = qwtest::kGreenIndex, Blue = qwtest::kBlueIndex,
       White = qwtest::kWhiteIndex };

struct IconImage {
    int size = 0;
    std::vector<int> pixels;  // palette indexes, top row first
};

// SetUp checks the directory and decodes both images before each test. A failed ASSERT there is
// fatal, so the test body does not run on half-filled images; the EXPECTs let the remaining checks
// still report.
class IconFile : public testing::Test {
protected:
    void SetUp() override {
        file = ReadResFile("app.ico");
        // The 6-byte header and two 16-byte directory entries, 38 bytes in all, must be present
        // before the fields below are indexed.
        ASSERT_GE(file.size(), 6u + 2 * 16);
        ASSERT_EQ(Le16(&file[0]), 0);
        ASSERT_EQ(Le16(&file[2]), 1) << "type: icon";
        ASSERT_EQ(Le16(&file[4]), 2) << "two images";
        // The order in the file is fixed too: images[0] is the 32-pixel image, images[1] the
        // 16-pixel one.
        const int sizes[2] = {32, 16};
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(sizes[n]);
            const std::uint8_t *entry = &file[6 + 16 * n];
            int size = sizes[n];
            EXPECT_EQ(entry[0], size);
            EXPECT_EQ(entry[1], size);
            EXPECT_EQ(entry[2], 16) << "colour count";
            EXPECT_EQ(Le16(entry + 4), 1) << "planes";
            EXPECT_EQ(Le16(entry + 6), 4) << "bits per pixel";
            std::uint32_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
            // Rows are padded to whole 32-bit words: size 32 gives 16 and 4 bytes, size 16 gives 8
            // and 4, its 2 mask bytes padded to 4.
            int xorStride = (size * 4 + 31) / 32 * 4, andStride = (size + 31) / 32 * 4;
            // Header, 16 palette entries of 4 bytes, colour rows, mask rows: 40 + 64 + 512 + 128 =
            // 744 bytes for size 32, 296 for size 16.
            ASSERT_EQ(bytes, 40u + 64 + xorStride * size + andStride * size);
            ASSERT_LE(offset + bytes, file.size());
            ReadImage(&file[offset], size, xorStride, andStride, &images[n]);
        }
    }

    void ReadImage(const std::uint8_t *p, int size, int xorStride, int andStride, IconImage *out) {
        EXPECT_EQ(Le32(p), 40u) << "BITMAPINFOHEADER";
        EXPECT_EQ(static_cast<int>(Le32(p + 4)), size);
        EXPECT_EQ(static_cast<int>(Le32(p + 8)), size * 2) << "height counts image and mask";
        EXPECT_EQ(Le16(p + 12), 1);
        EXPECT_EQ(Le16(p + 14), 4);
        EXPECT_EQ(Le32(p + 16), 0u) << "uncompressed";
        // The palette as icons store it: blue, green, red, 0.
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t want[4] = {kStandardPalette[i].b, kStandardPalette[i].g, kStandardPalette[i].r, 0};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(p[40 + 4 * i + k], want[k]) << "palette entry " << i;
            }
        }
        const std::uint8_t *bits = p + 40 + 64;
        const std::uint8_t *mask = bits + xorStride * size;
        // Runs over whole strides, so the padding bytes of the mask rows must be zero as well.
        for (int i = 0; i < andStride * size; ++i) {
            EXPECT_EQ(mask[i], 0) << "AND mask must be empty: fully opaque";
        }
        out->size = size;
        out->pixels.assign(size * size, 0);
        for (int row = 0; row < size; ++row) {
            const std::uint8_t *line = bits + (size - 1 - row) * xorStride;  // bottom-up
            for (int col = 0; col < size; ++col) {
                // Two pixels share a byte, the left one in the high four bits: column 4 is the
                // high half of byte 2, column 5 the low half.
                out->pixels[row * size + col] = col % 2 ? line[col / 2] & 0x0F : line[col / 2] >> 4;
            }
        }
    }

    std::vector<std::uint8_t> file;
    IconImage images[2];
};

struct Centre {
    double x = 0, y = 0;
    int count = 0;
};

// The mean column and row of the pixels of one colour. Without such pixels it stays at (0, 0),
// which would pass the upper-left bounds for red; the test's comparison of used colours catches
// that case.
Centre CentreOf(const IconImage &image, int colour) {
    Centre c;
    for (int i = 0; i < image.size * image.size; ++i) {
        if (image.pixels[i] == colour) {
            c.x += i % image.size;
            c.y += i / image.size;
            ++c.count;
        }
    }
    if (c.count) {
        c.x /= c.count;
        c.y /= c.count;
    }
    return c;
}

TEST_F(IconFile, LargeImageReadsQwPNG) {
    const IconImage &large = images[0];
    std::set<int> used(large.pixels.begin(), large.pixels.end());
    EXPECT_EQ(used, (std::set<int>{Black, Red, Green, Blue, White}));
    // Black "qw" across the width, from near the top to near the bottom.
    Centre black = CentreOf(large, Black);
    EXPECT_GT(black.count, 150);
    // 15.5 is the middle of columns 0 to 31.
    EXPECT_NEAR(black.x, 15.5, 4);
    EXPECT_NEAR(black.y, 15.5, 4);
    // P, N, G on the diagonal from upper left to lower right.
    Centre red = CentreOf(large, Red), green = CentreOf(large, Green), blue = CentreOf(large, Blue);
    EXPECT_LT(red.x, 10);
    EXPECT_LT(red.y, 10);
    EXPECT_NEAR(green.x, 15.5, 4);
    EXPECT_NEAR(green.y, 15.5, 4);
    EXPECT_GT(blue.x, 21);
    EXPECT_GT(blue.y, 21);
    // Indexes of the top left, top right, bottom left (992) and bottom right (1023) pixels.
    for (int corner : {0, 31, 31 * 32, 32 * 32 - 1}) {
        EXPECT_EQ(large.pixels[corner], White) << "white ground, corner " << corner;
    }
}

TEST_F(IconFile, SmallImageIsBlackQwAlone) {
    const IconImage &small = images[1];
    std::set<int> used(small.pixels.begin(), small.pixels.end());
    EXPECT_EQ(used, (std::set<int>{Black, White}));
    Centre black = CentreOf(small, Black);
    EXPECT_GT(black.count, 40);
    // 7.5 is the middle of columns 0 to 15.
    EXPECT_NEAR(black.x, 7.5, 2);
}

}  // namespace
