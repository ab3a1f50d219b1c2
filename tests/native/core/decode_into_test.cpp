// DecodeImageInto: the output buffer is asked for once the header is known,
// and the result is the same as with a buffer given up front.
#include <gtest/gtest.h>

#include "png_decoder.h"
#include "test_support.h"

namespace {

using qwpng::Error;
using qwpng::ImageInfo;
using qwpng::PixelFormat;
using qwtest::Bytes;

// Handed to the decoder as its opaque user pointer: Provide records the request here, and the test
// reads the result back. It owns the output bytes, so it must outlive the decode.
struct Provided {
    int calls = 0;
    size_t stride = 0;
    std::vector<uint8_t> buffer;
    bool refuse = false;
};

// Runs while DecodeImageInto is working. The count goes up before the refusal check, so a refused
// request is counted too.
uint8_t* Provide(const ImageInfo& info, void* user, size_t* stride) {
    Provided* p = static_cast<Provided*>(user);
    ++p->calls;
    if (p->refuse) return nullptr;
    // A padded stride, so rows are shown to land where the stride says.
    p->stride = size_t(info.width) * 4 + 12;
    // The 0xEE fill marks bytes the decoder has not written, which lets the padding check notice a
    // write past the end of a row.
    p->buffer.assign(p->stride * info.height, 0xEE);
    *stride = p->stride;
    return p->buffer.data();
}

TEST(DecodeImageInto, MatchesDecodeImageOnSuiteFiles) {
    for (const char* name : {"basn6a08.png", "tbrn2c08.png", "s01n3p01.png", "basi3p04.png", "bgyn6a16.png"}) {
        SCOPED_TRACE(name);
        Bytes png;
        ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath(name), &png));
        for (PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Bgrx8Composited}) {
            qwtest::Rgba8Image want;
            ASSERT_EQ(qwtest::CoreDecode(png, format, &want), Error::Ok);
            ImageInfo expectedInfo, info;
            ASSERT_EQ(qwpng::ReadImageInfo(png.data(), png.size(), &expectedInfo), Error::Ok);

            Provided p;
            // Provide has to size the buffer from the info it is given, so the comparisons below
            // also depend on width and height being filled in by then.
            ASSERT_EQ(qwpng::DecodeImageInto(png.data(), png.size(), format, Provide, &p, &info), Error::Ok);
            EXPECT_EQ(p.calls, 1);
            EXPECT_EQ(info.width, expectedInfo.width);
            EXPECT_EQ(info.height, expectedInfo.height);
            EXPECT_EQ(int(info.transparency.kind), int(expectedInfo.transparency.kind));
            EXPECT_EQ(info.transparency.paletteIndex, expectedInfo.transparency.paletteIndex);
            for (uint32_t y = 0; y < info.height; ++y) {
                // The reference pixels are tightly packed while this buffer is padded. At width
                // 32, row 2 starts at byte 280 here (2 * 140) but at byte 256 in the reference.
                const uint8_t* row = p.buffer.data() + y * p.stride;
                const size_t rowBytes = size_t(info.width) * 4;
                ASSERT_TRUE(std::equal(row, row + rowBytes, want.pixels.begin() + y * rowBytes)) << "row " << y;
                // The padding past each row is left alone.
                for (size_t i = rowBytes; i < p.stride; ++i) ASSERT_EQ(row[i], 0xEE) << "row " << y;
            }
        }
    }
}

TEST(DecodeImageInto, BrokenFileNeverAsksForABuffer) {
    Bytes png;
    ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath("xcrn0g04.png"), &png));
    Provided p;
    EXPECT_NE(qwpng::DecodeImageInto(png.data(), png.size(), PixelFormat::Rgba8, Provide, &p, nullptr), Error::Ok);
    // Zero calls shows that the error came before any output memory was requested.
    EXPECT_EQ(p.calls, 0);
}

TEST(DecodeImageInto, RefusedBufferIsOutOfMemory) {
    Bytes png;
    ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath("basn2c08.png"), &png));
    Provided p;
    p.refuse = true;
    EXPECT_EQ(qwpng::DecodeImageInto(png.data(), png.size(), PixelFormat::Rgba8, Provide, &p, nullptr),
              Error::OutOfMemory);
    EXPECT_EQ(p.calls, 1);
    // With no provider at all the error is a different one from a provider that returns null.
    EXPECT_EQ(qwpng::DecodeImageInto(png.data(), png.size(), PixelFormat::Rgba8, nullptr, &p, nullptr),
              Error::BadArgument);
}

}  // namespace
