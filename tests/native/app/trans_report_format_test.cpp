#include "image/trans_report_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct ReportCase {
    std::int32_t index;
    std::uint32_t colour;
    const char *text;  // nullptr: no report at all
};

// Expected texts written out by hand from the report formats.
const ReportCase Cases[] = {
    {-1, 0x00000000, nullptr},
    {-1, 0x00FFFFFF, nullptr},
    {-2, 0x00FF8040, "Transparent:\nR: 64, G: 128, B: 255"},
    {0, 0x00000000, "Transparent: index 0\nR: 0, G: 0, B: 0"},
    {33, 0x00FFFFFF, "Transparent: index 33\nR: 255, G: 255, B: 255"},
    {256, 0x00000080, "Transparent: index 256\nR: 128, G: 0, B: 0"},
    {2147483647, 0x00010203, "Transparent: index 2147483647\nR: 3, G: 2, B: 1"},
    {-3, 0x00102030, "Transparent: index -3\nR: 48, G: 32, B: 16"},
    {INT32_MIN, 0x00FFFFFF, "Transparent: index -2147483648\nR: 255, G: 255, B: 255"},
    {5, 0xFF000000, "Transparent: index 5\nR: 0, G: 0, B: 0"},
    {-2, 0x01020304, "Transparent:\nR: 4, G: 3, B: 2"},
};

class TransReport : public testing::TestWithParam<ReportCase> {};

TEST_P(TransReport, TextIsExact) {
    const ReportCase &c = GetParam();
    char text[TransReportSize];
    std::memset(text, 'x', sizeof text);
    bool shown = FormatTransReport(c.index, c.colour, text);
    if (c.text == nullptr) {
        EXPECT_FALSE(shown);
        EXPECT_EQ(text[0], 'x') << "nothing may be written when there is no report";
        return;
    }
    ASSERT_TRUE(shown);
    ASSERT_NE(std::memchr(text, '\0', sizeof text), nullptr);
    EXPECT_EQ(std::string(text), c.text);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, TransReport, testing::ValuesIn(Cases));

// The longest texts each format can make: they must fit the buffer with
// their NUL, which is what the buffer's size is chosen for.
TEST(TransReportLength, LongestTextsFitTheBuffer) {
    char text[TransReportSize];
    ASSERT_TRUE(FormatTransReport(INT32_MIN, 0xFFFFFFFF, text));
    EXPECT_EQ(std::strlen(text), 53u);
    ASSERT_TRUE(FormatTransReport(-2, 0xFFFFFFFF, text));
    EXPECT_EQ(std::strlen(text), 35u);
}

}  // namespace
