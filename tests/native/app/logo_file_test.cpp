// The embedded logo, res/logo.png: its chunk layout read by hand, its pixels
// through libspng.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "expected_facts.h"
#include "png_bytes.h"
#include "res_file.h"

namespace {

namespace logo = qwtest::logo;
using qwtest::Be32;

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcOk;
};

// The file's chunks, each with whether its stored CRC is right, split by
// the shared splitter; an empty result if the signature or any length is
// wrong, there is no IEND or anything follows it.
std::vector<Chunk> SplitChunks(const std::vector<std::uint8_t> &file) {
    std::vector<qwtest::PngPart> parts;
    if (!qwtest::SplitPng(file, &parts)) {
        return {};
    }
    const std::vector<std::size_t> starts = qwtest::ChunkStarts(parts);
    if (starts.back() + 12 + parts.back().data.size() != file.size()) {
        return {};
    }
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t length = parts[i].data.size();
        const std::uint8_t *typeAndData = &file[starts[i] + 4];
        chunks.push_back({parts[i].type, parts[i].data,
                          qwtest::Crc32(typeAndData, 4 + length) == Be32(typeAndData + 4 + length)});
    }
    return chunks;
}

class LogoFile : public testing::Test {
protected:
    void SetUp() override {
        file = ReadResFile("logo.png");
        ASSERT_FALSE(file.empty()) << "res/logo.png missing";
        chunks = SplitChunks(file);
        ASSERT_FALSE(chunks.empty()) << "not a well-formed chunk sequence";
    }
    const Chunk &Find(const char *type) {
        static const Chunk none{};
        for (const Chunk &c : chunks) {
            if (c.type == type) return c;
        }
        ADD_FAILURE() << "no " << type << " chunk";
        return none;
    }
    std::vector<std::uint8_t> file;
    std::vector<Chunk> chunks;
};

TEST_F(LogoFile, ChunksInOrderWithValidCrcs) {
    std::vector<std::string> types;
    for (const Chunk &c : chunks) {
        types.push_back(c.type);
        EXPECT_TRUE(c.crcOk) << c.type << " CRC";
    }
    EXPECT_EQ(types, std::vector<std::string>(std::begin(logo::kChunkOrder), std::end(logo::kChunkOrder)));
    // Near the size of the logo it stands in for; far off would mean a
    // different kind of picture.
    EXPECT_GT(file.size(), 4000u);
    EXPECT_LT(file.size(), 12000u);
}

TEST_F(LogoFile, HeaderPaletteTransparencyBackground) {
    const Chunk &ihdr = Find("IHDR");
    ASSERT_EQ(ihdr.data.size(), 13u);
    EXPECT_EQ(Be32(&ihdr.data[0]), logo::kWidth);
    EXPECT_EQ(Be32(&ihdr.data[4]), logo::kHeight);
    EXPECT_EQ(ihdr.data[8], logo::kBitDepth) << "bit depth";
    EXPECT_EQ(ihdr.data[9], logo::kColourType) << "colour type: palette";
    EXPECT_EQ(ihdr.data[10], 0) << "compression";
    EXPECT_EQ(ihdr.data[11], 0) << "filter method";
    EXPECT_EQ(ihdr.data[12], logo::kInterlaced ? 1 : 0) << "Adam7";

    const int ground = logo::kTransparentIndex;
    const Chunk &plte = Find("PLTE");
    ASSERT_EQ(plte.data.size(), logo::kPaletteEntries * 3);
    EXPECT_EQ(plte.data[ground * 3 + 0], 255);
    EXPECT_EQ(plte.data[ground * 3 + 1], 255);
    EXPECT_EQ(plte.data[ground * 3 + 2], 255);

    const Chunk &trns = Find("tRNS");
    ASSERT_EQ(trns.data.size(), std::size_t(ground) + 1);
    for (int i = 0; i < ground; ++i) {
        EXPECT_EQ(trns.data[i], 255) << "entry " << i;
    }
    EXPECT_EQ(trns.data[ground], 0);

    const Chunk &bkgd = Find("bKGD");
    ASSERT_EQ(bkgd.data.size(), 1u);
    EXPECT_EQ(bkgd.data[0], ground);

    const Chunk &text = Find("tEXt");
    const char keyword[] = "Software";  // with its NUL separator
    ASSERT_GT(text.data.size(), sizeof keyword);
    EXPECT_EQ(std::memcmp(text.data.data(), keyword, sizeof keyword), 0);
}

// The picture: decoded by libspng to palette indexes.
TEST_F(LogoFile, PixelsUseTheLowEntriesOnTransparentGround) {
    const int W = int(logo::kWidth), H = int(logo::kHeight), ground = logo::kTransparentIndex;
    spng_ctx *ctx = spng_ctx_new(0);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(spng_set_png_buffer(ctx, file.data(), file.size()), 0);
    std::size_t size = 0;
    ASSERT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size), 0);
    ASSERT_EQ(size, std::size_t(W) * H);
    std::vector<std::uint8_t> pixels(size);
    ASSERT_EQ(spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_PNG, 0), 0);
    spng_ctx_free(ctx);

    const Chunk &plte = Find("PLTE");
    ASSERT_EQ(plte.data.size(), logo::kPaletteEntries * 3);
    std::set<int> used(pixels.begin(), pixels.end());
    EXPECT_LE(*used.rbegin(), logo::kHighestUsedIndex);

    // A transparent margin all round.
    for (int x = 0; x < W; ++x) {
        EXPECT_EQ(pixels[x], ground) << "top row, x " << x;
        EXPECT_EQ(pixels[(H - 1) * W + x], ground) << "bottom row, x " << x;
    }
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(pixels[y * W], ground) << "left column, y " << y;
        EXPECT_EQ(pixels[y * W + W - 1], ground) << "right column, y " << y;
    }

    // Coloured letters, grey shadow: every opaque entry in use is either
    // a strong colour or a grey, and there are plenty of both.
    int colours = 0, greys = 0;
    for (int i : used) {
        if (i == ground) continue;
        const std::uint8_t *rgb = &plte.data[i * 3];
        int spread = std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]});
        if (spread == 0) {
            ++greys;
            EXPECT_LT(rgb[0], 255) << "shadow entry " << i << " must not be white";
        } else {
            ++colours;
            EXPECT_GE(spread, 96) << "entry " << i << " is neither grey nor a strong colour";
        }
    }
    EXPECT_GE(colours, 40);
    EXPECT_GE(greys, 10);

    // Rainbow order: red at the left end of the lettering, blue-violet at the right.
    auto columnInk = [&](int x) {
        for (int y = 0; y < H; ++y) {
            const std::uint8_t *rgb = &plte.data[pixels[y * W + x] * 3];
            if (pixels[y * W + x] != ground && !(rgb[0] == rgb[1] && rgb[1] == rgb[2])) return rgb;
        }
        return static_cast<const std::uint8_t *>(nullptr);
    };
    int left = 0, right = W - 1;
    while (left < W && columnInk(left) == nullptr) ++left;
    while (right >= 0 && columnInk(right) == nullptr) --right;
    ASSERT_LT(left, right);
    const std::uint8_t *first = columnInk(left), *last = columnInk(right);
    EXPECT_GT(first[0], first[2]) << "leftmost letter colour should be red";
    EXPECT_GT(last[2], last[1]) << "rightmost letter colour should be blue or violet";
    EXPECT_GT(right - left, 250) << "the lettering should fill the width";
}

}  // namespace
