// The table of damaged files (tests/common/damaged_files.h) through the
// core: each is refused with its error, or loads with the pixels libspng
// gives for its clean original (or the hand-worked ones), the same
// composite as the clean original and the same transparency info.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "damaged_files.h"
#include "test_support.h"

using qwpng::Error;
using qwpng::PixelFormat;
using qwtest::Bytes;

namespace {

const char* ErrorName(Error e) {
    switch (e) {
    case Error::Ok: return "Ok";
    case Error::BadArgument: return "BadArgument";
    case Error::BadSignature: return "BadSignature";
    case Error::Truncated: return "Truncated";
    case Error::BadCrc: return "BadCrc";
    case Error::BadHeader: return "BadHeader";
    case Error::BadChunkOrder: return "BadChunkOrder";
    case Error::BadPalette: return "BadPalette";
    case Error::BadChunk: return "BadChunk";
    case Error::UnknownCriticalChunk: return "UnknownCriticalChunk";
    case Error::MissingImageData: return "MissingImageData";
    case Error::BadZlibHeader: return "BadZlibHeader";
    case Error::BadDeflate: return "BadDeflate";
    case Error::BadAdler: return "BadAdler";
    case Error::BadFilter: return "BadFilter";
    case Error::TooLarge: return "TooLarge";
    case Error::OutOfMemory: return "OutOfMemory";
    }
    return "?";
}

bool SameTransparency(const qwpng::TransparencyInfo& a, const qwpng::TransparencyInfo& b) {
    return a.kind == b.kind && a.paletteIndex == b.paletteIndex && a.colour.r == b.colour.r &&
           a.colour.g == b.colour.g && a.colour.b == b.colour.b;
}

// Composited output as R, G, B, 255, for comparing with qwdamage::Composite.
Bytes CompositeAsRgba(const Bytes& bgrx) {
    Bytes out(bgrx.size());
    for (size_t i = 0; i + 3 < bgrx.size(); i += 4) {
        out[i] = bgrx[i + 2];
        out[i + 1] = bgrx[i + 1];
        out[i + 2] = bgrx[i];
        out[i + 3] = 255;
    }
    return out;
}

TEST(DamagedFiles, LoadOrFailAsStated) {
    const std::vector<qwdamage::DamagedFile> files = qwdamage::DamagedFiles();
    std::set<std::string> names;
    for (const qwdamage::DamagedFile& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(names.insert(f.name).second) << "two cases of one name";
        qwtest::Rgba8Image rgba, bgrx;
        qwpng::ImageInfo info;
        const Error e = qwtest::CoreDecode(f.png, PixelFormat::Rgba8, &rgba, &info);
        const Error composited = qwtest::CoreDecode(f.png, PixelFormat::Bgrx8Composited, &bgrx);
        ASSERT_EQ(e, composited);
        if (f.refusal != nullptr) {
            EXPECT_STREQ(ErrorName(e), f.refusal);
            continue;
        }
        ASSERT_EQ(e, Error::Ok) << "got \"" << qwpng::ErrorText(e) << "\"";
        if (!f.clean.empty()) {
            qwtest::Rgba8Image expected, cleanBgrx;
            qwpng::ImageInfo cleanInfo;
            ASSERT_TRUE(qwtest::SpngDecode(f.clean, &expected));
            EXPECT_TRUE(rgba.pixels == expected.pixels);
            ASSERT_EQ(qwtest::CoreDecode(f.clean, PixelFormat::Bgrx8Composited, &cleanBgrx, &cleanInfo), Error::Ok);
            EXPECT_TRUE(bgrx.pixels == cleanBgrx.pixels);
            EXPECT_TRUE(SameTransparency(info.transparency, cleanInfo.transparency));
            EXPECT_EQ(info.hasBackground, cleanInfo.hasBackground);
        } else {
            const qwdamage::HandWorked& h = f.handWorked;
            ASSERT_EQ(rgba.width, h.width);
            ASSERT_EQ(rgba.height, h.height);
            EXPECT_EQ(rgba.pixels, h.rgba);
            EXPECT_EQ(CompositeAsRgba(bgrx.pixels), qwdamage::Composite(h.rgba, h.background));
            EXPECT_EQ(info.transparency.kind, qwpng::TransparencyInfo::Kind::Colour);
            EXPECT_EQ(info.transparency.colour.r, h.key[0]);
            EXPECT_EQ(info.transparency.colour.g, h.key[1]);
            EXPECT_EQ(info.transparency.colour.b, h.key[2]);
        }
    }
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The file with the grey tRNS and bKGD values masked to the bit depth by
// the test itself, chunk by chunk.
Bytes WithMaskedGreyValues(const Bytes& png) {
    Bytes out(png.begin(), png.begin() + 8);
    unsigned depth = 16;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint32_t length = Be32(&png[pos]);
        const std::string type(png.begin() + long(pos + 4), png.begin() + long(pos + 8));
        Bytes data(png.begin() + long(pos + 8), png.begin() + long(pos + 8 + length));
        if (type == "IHDR") depth = data[8];
        if ((type == "tRNS" || type == "bKGD") && data.size() == 2) {
            const unsigned v = (unsigned(data[0]) << 8 | data[1]) & ((1u << depth) - 1);
            data = {uint8_t(v >> 8), uint8_t(v)};
        }
        const Bytes chunk = qwtest::Chunk(type.c_str(), data);
        out.insert(out.end(), chunk.begin(), chunk.end());
        pos += 12 + length;
    }
    return out;
}

// The hand-worked pixels against an independent decoder. libspng leaves a
// grey key with bits above the depth unmasked (it then matches no pixel):
// given the key masked, it must agree.
TEST(DamagedFiles, HandWorkedPixelsAgreeWithLibspngOnTheMaskedFile) {
    for (const qwdamage::DamagedFile& f : qwdamage::DamagedFiles()) {
        if (f.refusal != nullptr || !f.clean.empty()) continue;
        SCOPED_TRACE(f.name);
        const Bytes masked = WithMaskedGreyValues(f.png);
        EXPECT_NE(masked, f.png);
        qwtest::Rgba8Image theirs;
        ASSERT_TRUE(qwtest::SpngDecode(masked, &theirs));
        EXPECT_EQ(theirs.pixels, f.handWorked.rgba);
    }
}

}  // namespace
