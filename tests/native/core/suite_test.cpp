// The PngSuite: every valid file must decode exactly as libspng decodes it,
// and every corrupt one (names starting with x) must be refused for the
// reason the suite built it for.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pixel_diff.h"
#include "test_support.h"

using qwpng::Error;
using qwtest::Bytes;

namespace {

std::vector<std::string> SuiteFiles(bool corrupt) {
    std::vector<std::string> picked;
    for (const std::string& name : qwtest::ListPngFiles(qwtest::SuiteDir())) {
        if ((name[0] == 'x') == corrupt) picked.push_back(name);
    }
    return picked;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    return info.param.substr(0, info.param.size() - 4);
}

class SuiteValid : public testing::TestWithParam<std::string> {};

TEST_P(SuiteValid, MatchesSpng) {
    Bytes png;
    ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath(GetParam()), &png));
    qwtest::Rgba8Image expected, actual;
    ASSERT_TRUE(qwtest::SpngDecode(png, &expected));
    qwpng::ImageInfo info;
    ASSERT_EQ(qwtest::CoreDecode(png, qwpng::PixelFormat::Rgba8, &actual, &info), Error::Ok);
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    const std::string difference = qwtest::FirstByteDifference(actual.pixels, expected.pixels, expected.width);
    ASSERT_TRUE(difference.empty()) << difference;
    // The name says what the header says: xxx, n or i, colour type, a
    // letter, bit depth.
    const std::string& name = GetParam();
    EXPECT_EQ(info.interlaced, name[3] == 'i');
    EXPECT_EQ(int(info.colourType), name[4] - '0');
    EXPECT_EQ(int(info.bitDepth), std::stoi(name.substr(6, 2)));
}

INSTANTIATE_TEST_SUITE_P(Suite, SuiteValid, testing::ValuesIn(SuiteFiles(false)), TestName);

class SuiteCorrupt : public testing::TestWithParam<std::string> {};

TEST_P(SuiteCorrupt, IsRefusedForItsDefect) {
    static const std::map<std::string, Error> kExpected = {
        {"xc1n0g08.png", Error::BadHeader},         // colour type 1
        {"xc9n2c08.png", Error::BadHeader},         // colour type 9
        {"xcrn0g04.png", Error::BadSignature},      // CR bytes added (text-mode transfer)
        {"xcsn0g01.png", Error::BadCrc},            // IDAT CRC wrong
        {"xd0n2c08.png", Error::BadHeader},         // bit depth 0
        {"xd3n2c08.png", Error::BadHeader},         // bit depth 3
        {"xd9n2c08.png", Error::BadHeader},         // bit depth 99
        {"xdtn0g01.png", Error::MissingImageData},  // no IDAT
        {"xhdn0g08.png", Error::BadCrc},            // IHDR CRC wrong
        {"xlfn0g04.png", Error::BadSignature},      // LF bytes added
        {"xs1n0g01.png", Error::BadSignature},      // signature byte 1 with its top bit cleared
        {"xs2n0g01.png", Error::BadSignature},      // signature byte 2 'Q'
        {"xs4n0g01.png", Error::BadSignature},      // signature byte 4 lower case
        {"xs7n0g01.png", Error::BadSignature},      // signature byte 7 a space
    };
    auto it = kExpected.find(GetParam());
    ASSERT_NE(it, kExpected.end()) << "no expected error listed for " << GetParam();
    Bytes png;
    ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath(GetParam()), &png));
    qwtest::Rgba8Image image;
    const Error e = qwtest::CoreDecode(png, qwpng::PixelFormat::Rgba8, &image);
    EXPECT_EQ(e, it->second) << "got \"" << qwpng::ErrorText(e) << "\", expected \""
                             << qwpng::ErrorText(it->second) << "\"";
}

INSTANTIATE_TEST_SUITE_P(Suite, SuiteCorrupt, testing::ValuesIn(SuiteFiles(true)), TestName);

// Guards the two tables above against an empty or partial folder.
TEST(Suite, HasAllFiles) {
    EXPECT_EQ(SuiteFiles(false).size(), 161u);
    EXPECT_EQ(SuiteFiles(true).size(), 14u);
}

// A stride wider than the row leaves the bytes between rows alone, in both
// formats, and the pixels land where a packed decode puts them.
TEST(Suite, StrideLeavesPaddingUntouched) {
    for (const char* name : {"basi0g01.png", "basn3p02.png", "basi6a16.png", "s35i3p04.png"}) {
        SCOPED_TRACE(name);
        Bytes png;
        ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath(name), &png));
        for (qwpng::PixelFormat format : {qwpng::PixelFormat::Rgba8, qwpng::PixelFormat::Bgrx8Composited}) {
            qwtest::Rgba8Image packed;
            ASSERT_EQ(qwtest::CoreDecode(png, format, &packed), Error::Ok);
            const size_t row = size_t(packed.width) * 4, stride = row + 13;
            Bytes out(stride * packed.height, 0xA5);
            ASSERT_EQ(qwpng::DecodeImage(png.data(), png.size(), format, out.data(), stride), Error::Ok);
            for (uint32_t y = 0; y < packed.height; y++) {
                ASSERT_TRUE(std::equal(packed.pixels.begin() + y * row, packed.pixels.begin() + (y + 1) * row,
                                       out.begin() + y * stride));
                for (size_t i = row; i < stride; i++) ASSERT_EQ(out[y * stride + i], 0xA5);
            }
        }
    }
}

}  // namespace
