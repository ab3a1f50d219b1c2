// Pixels: every colour type and bit depth, interlaced or not, every filter
// (and every filter after every other), checked against libspng on
// generated images; the composited format and the transparency info
// checked against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "cpu_features.h"
#include "expected_facts.h"
#include "test_support.h"

using qwpng::Error;
using qwpng::PixelFormat;
using qwpng::TransparencyInfo;
using qwtest::Bytes;

namespace {

struct Generated {
    Bytes png;
    bool hasBackground = false;
    qwpng::Rgb8 background{255, 255, 255};  // what the bKGD written means in 8 bits
};

uint32_t SampleMax(int depth) {
    return (1u << depth) - 1;
}

uint8_t To8(uint32_t v, int depth) {
    return depth == 16 ? uint8_t(v >> 8) : uint8_t(v * 255 / SampleMax(depth));
}

// Makes most pixels of `row` copies of the one on their left, so that the
// row is runs of one value (of 1 to about 40 pixels) as in screenshots.
void MakeRuns(Bytes* row, uint32_t width, int bits, uint64_t* seed) {
    for (uint32_t x = 1; x < width; x++) {
        if (qwtest::Random32(seed) % 16 == 0) continue;  // a new run starts here
        if (bits >= 8) {
            const size_t n = size_t(bits) / 8;
            memcpy(row->data() + x * n, row->data() + (x - 1) * n, n);
        } else {
            const size_t from = size_t(x - 1) * bits, to = size_t(x) * bits;
            const unsigned v = ((*row)[from / 8] >> (8 - bits - from % 8)) & SampleMax(bits);
            const int shift = 8 - bits - int(to % 8);
            (*row)[to / 8] = uint8_t(((*row)[to / 8] & ~(SampleMax(bits) << shift)) | (v << shift));
        }
    }
}

// A random image of the given kind with a random tRNS (when the type allows
// one) that some pixels match, and a random bKGD; its data split over IDAT
// chunks of random sizes, some empty. With `runs`, its rows are mostly runs
// of one pixel value.
Generated MakeImage(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced, int filter,
                    uint64_t seed, bool runs = false) {
    qwtest::RawImage raw;
    raw.width = width;
    raw.height = height;
    raw.depth = depth;
    raw.colourType = colourType;
    raw.interlaced = interlaced;
    const int bits = qwtest::BitsPerPixel(depth, colourType);
    const size_t rowBytes = (size_t(width) * bits + 7) / 8;
    const uint32_t paletteSize = colourType == 3 ? 1 + qwtest::Random32(&seed) % (SampleMax(depth) + 1) : 0;

    // The colour key, as raw sample values.
    const bool keyed = (colourType == 0 || colourType == 2) && qwtest::Random32(&seed) % 4 != 0;
    uint32_t key[3];
    for (auto& k : key) k = qwtest::Random32(&seed) & SampleMax(depth);
    for (uint32_t y = 0; y < height; y++) {
        Bytes row(rowBytes);
        for (auto& b : row) b = uint8_t(qwtest::Random32(&seed));
        if (bits < 8 && colourType == 3) {  // keep indices inside the palette
            for (uint32_t x = 0; x < width; x++) {
                const size_t bit = size_t(x) * bits;
                const int shift = 8 - bits - int(bit % 8);
                const unsigned v = (row[bit / 8] >> shift) & SampleMax(bits);
                row[bit / 8] = uint8_t((row[bit / 8] & ~(SampleMax(bits) << shift)) | ((v % paletteSize) << shift));
            }
        } else if (colourType == 3) {
            for (auto& b : row) b = uint8_t(b % paletteSize);
        }
        if (runs) MakeRuns(&row, width, bits, &seed);
        if (keyed) {  // every third pixel (at depth 16: some only by the high byte) takes the key
            for (uint32_t x = 0; x < width; x += 3) {
                for (int c = 0; c < (colourType == 2 ? 3 : 1); c++) {
                    uint32_t v = key[c];
                    if (depth == 16 && x % 2 == 1) v ^= 1;  // same high byte, not transparent
                    if (depth == 16) {
                        row[x * bits / 8 + 2 * c] = uint8_t(v >> 8);
                        row[x * bits / 8 + 2 * c + 1] = uint8_t(v);
                    } else if (depth == 8) {
                        row[x * bits / 8 + c] = uint8_t(v);
                    } else {
                        const size_t bit = size_t(x) * bits;
                        const int shift = 8 - bits - int(bit % 8);
                        row[bit / 8] = uint8_t((row[bit / 8] & ~(SampleMax(bits) << shift)) | (v << shift));
                    }
                }
            }
        }
        raw.rows.push_back(row);
    }

    Generated g;
    Bytes body = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(width, height, depth, colourType, interlaced)});
    Bytes palette;
    if (colourType == 3) {
        for (uint32_t i = 0; i < 3 * paletteSize; i++) palette.push_back(uint8_t(qwtest::Random32(&seed)));
        body = qwtest::Concat({body, qwtest::Chunk("PLTE", palette)});
        const uint32_t alphas = qwtest::Random32(&seed) % (paletteSize + 1);
        if (alphas > 0) {
            Bytes trns;
            for (uint32_t i = 0; i < alphas; i++) trns.push_back(uint8_t(qwtest::Random32(&seed)));
            body = qwtest::Concat({body, qwtest::Chunk("tRNS", trns)});
        }
    }
    if (keyed) {
        Bytes trns;
        for (int c = 0; c < (colourType == 2 ? 3 : 1); c++) {
            trns.push_back(uint8_t(key[c] >> 8));
            trns.push_back(uint8_t(key[c]));
        }
        body = qwtest::Concat({body, qwtest::Chunk("tRNS", trns)});
    }
    if (qwtest::Random32(&seed) % 2 == 0) {
        Bytes bkgd;
        g.hasBackground = true;
        if (colourType == 3) {
            const uint32_t i = qwtest::Random32(&seed) % paletteSize;
            bkgd.push_back(uint8_t(i));
            g.background = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
        } else {
            uint8_t rgb[3];
            const int n = colourType == 0 || colourType == 4 ? 1 : 3;
            for (int c = 0; c < n; c++) {
                const uint32_t v = qwtest::Random32(&seed) & SampleMax(depth);
                bkgd.push_back(uint8_t(v >> 8));
                bkgd.push_back(uint8_t(v));
                rgb[c] = To8(v, depth);
            }
            g.background = n == 1 ? qwpng::Rgb8{rgb[0], rgb[0], rgb[0]} : qwpng::Rgb8{rgb[0], rgb[1], rgb[2]};
        }
        body = qwtest::Concat({body, qwtest::Chunk("bKGD", bkgd)});
    }

    const Bytes stream = qwtest::Zlib(qwtest::FilterImage(raw, filter), 6);
    for (size_t at = 0; at < stream.size();) {
        const size_t n = qwtest::Random32(&seed) % 4 == 0 ? 0 : 1 + qwtest::Random32(&seed) % 97;
        const size_t take = std::min(n, stream.size() - at);
        body = qwtest::Concat({body, qwtest::Chunk("IDAT", Bytes(stream.begin() + at, stream.begin() + at + take))});
        at += take;
    }
    g.png = qwtest::Concat({body, qwtest::Chunk("IEND", {})});
    return g;
}

// spng's RGBA premultiplied, as B,G,R,A: each colour c * a / 255 rounded
// to nearest, worked out in floating point rather than the decoder's
// integer form.
Bytes PremultipliedOf(const Bytes& rgba) {
    Bytes out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const double a = rgba[i + 3];
        auto times = [a](unsigned c) { return uint8_t(std::floor(c * a / 255.0 + 0.5)); };
        out[i] = times(rgba[i + 2]);
        out[i + 1] = times(rgba[i + 1]);
        out[i + 2] = times(rgba[i]);
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

// The composite of spng's RGBA over `bg`, as B,G,R,0.
Bytes CompositeOf(const Bytes& rgba, qwpng::Rgb8 bg) {
    const uint8_t background[3] = {bg.r, bg.g, bg.b};
    return qwtest::CompositeOver(rgba, background);
}

TEST(Pixels, GeneratedImagesMatchSpng) {
    const struct {
        int colourType, depth;
    } kKinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                  {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const struct {
        uint32_t w, h;
    } kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {8, 8}, {13, 7}, {33, 17}, {17, 27}};
    uint64_t seed = 1;
    for (const auto& kind : kKinds) {
        for (bool interlaced : {false, true}) {
            for (const auto& size : kSizes) {
                for (int filter = 0; filter <= 6; filter++) {
                    SCOPED_TRACE(testing::Message() << "type " << kind.colourType << " depth " << kind.depth
                                                    << (interlaced ? " interlaced " : " ") << size.w << "x"
                                                    << size.h << " filter " << filter);
                    const Generated g =
                        MakeImage(size.w, size.h, kind.depth, kind.colourType, interlaced, filter, seed++);
                    qwtest::Rgba8Image expected, rgba, bgrx;
                    ASSERT_TRUE(qwtest::SpngDecode(g.png, &expected));
                    qwpng::ImageInfo info;
                    ASSERT_EQ(qwtest::CoreDecode(g.png, PixelFormat::Rgba8, &rgba, &info), Error::Ok);
                    ASSERT_TRUE(rgba.pixels == expected.pixels);
                    EXPECT_EQ(info.hasBackground, g.hasBackground);
                    EXPECT_EQ(info.background.r, g.background.r);
                    EXPECT_EQ(info.background.g, g.background.g);
                    EXPECT_EQ(info.background.b, g.background.b);
                    ASSERT_EQ(qwtest::CoreDecode(g.png, PixelFormat::Bgrx8Composited, &bgrx), Error::Ok);
                    ASSERT_TRUE(bgrx.pixels == CompositeOf(expected.pixels, g.background));
                    qwtest::Rgba8Image premultiplied;
                    ASSERT_EQ(qwtest::CoreDecode(g.png, PixelFormat::Bgra8Premultiplied, &premultiplied), Error::Ok);
                    ASSERT_TRUE(premultiplied.pixels == PremultipliedOf(expected.pixels));
                }
            }
        }
    }
}

// Rows made of runs of one value, at every width up to 70 pixels, so that
// the converters' loops over groups of pixels (and the shortcut for a group
// of one value) meet every length of run and of leftover pixels; with the
// vector code and again with the plain code a processor without SSE2 runs.
TEST(Pixels, RunsOfOneValueMatchSpng) {
    const struct {
        int colourType, depth;
    } kKinds[] = {{3, 1}, {3, 2}, {3, 4}, {3, 8}, {0, 8}, {2, 8}, {6, 8}, {0, 16}};
    const uint32_t withVectors = qwpng::DetectCpuFeatures(true);
    uint64_t seed = 7;
    for (const uint32_t features : {withVectors, 0u}) {
        qwpng::SetCpuFeatures(features);
        for (const auto& kind : kKinds) {
            for (uint32_t width = 1; width <= 70; width++) {
                SCOPED_TRACE(testing::Message() << "type " << kind.colourType << " depth " << kind.depth << " width "
                                                << width << " cpu features " << features);
                const Generated g = MakeImage(width, 3, kind.depth, kind.colourType, false, 5, seed++, true);
                qwtest::Rgba8Image expected, rgba, bgrx, premultiplied;
                ASSERT_TRUE(qwtest::SpngDecode(g.png, &expected));
                ASSERT_EQ(qwtest::CoreDecode(g.png, PixelFormat::Rgba8, &rgba), Error::Ok);
                ASSERT_TRUE(rgba.pixels == expected.pixels);
                ASSERT_EQ(qwtest::CoreDecode(g.png, PixelFormat::Bgrx8Composited, &bgrx), Error::Ok);
                ASSERT_TRUE(bgrx.pixels == CompositeOf(expected.pixels, g.background));
                ASSERT_EQ(qwtest::CoreDecode(g.png, PixelFormat::Bgra8Premultiplied, &premultiplied), Error::Ok);
                ASSERT_TRUE(premultiplied.pixels == PremultipliedOf(expected.pixels));
            }
        }
    }
    qwpng::SetCpuFeatures(withVectors);
}

// RGB and RGBA images whose output is larger than a processor's caches go
// out with stores that bypass them, which want 16-byte aligned addresses:
// every format, with rows that begin 16-byte aligned, 4-byte aligned only
// and not aligned at all, whose padding stays untouched.
TEST(Pixels, LargeImagesInEveryFormatAndStride) {
    const uint32_t width = 1999, height = 600;  // 4.8 MB of output
    uint64_t seed = 23;
    for (int colourType : {2, 6}) {
        qwtest::RawImage raw;
        raw.width = width;
        raw.height = height;
        raw.colourType = colourType;
        for (uint32_t y = 0; y < height; y++) {
            Bytes row(size_t(width) * (colourType == 2 ? 3 : 4));
            for (auto& b : row) b = uint8_t(qwtest::Random32(&seed));
            raw.rows.push_back(row);
        }
        const Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(width, height, 8, colourType),
                                          qwtest::Chunk("IDAT", qwtest::Zlib(qwtest::FilterImage(raw, 5), 1)),
                                          qwtest::Chunk("IEND", {})});
        qwtest::Rgba8Image expected;
        ASSERT_TRUE(qwtest::SpngDecode(png, &expected));
        const struct {
            PixelFormat format;
            Bytes want;
        } formats[] = {{PixelFormat::Rgba8, expected.pixels},
                       {PixelFormat::Bgrx8Composited, CompositeOf(expected.pixels, qwpng::Rgb8{255, 255, 255})},
                       {PixelFormat::Bgra8Premultiplied, PremultipliedOf(expected.pixels)}};
        const size_t rowBytes = size_t(width) * 4;
        for (const auto& f : formats) {
            for (size_t offset : {0, 4, 1}) {  // where row 0 begins past a 16-byte boundary
                for (size_t extra : {0, 4, 1}) {
                    SCOPED_TRACE(testing::Message() << "colour type " << colourType << " format " << int(f.format)
                                                    << " offset " << offset << " stride +" << extra);
                    const size_t stride = rowBytes + extra;
                    std::vector<uint8_t> buffer(stride * height + 32, 0xCD);
                    uint8_t* base = buffer.data();
                    while (reinterpret_cast<uintptr_t>(base) % 16 != offset) base++;
                    ASSERT_EQ(qwpng::DecodeImage(png.data(), png.size(), f.format, base, stride,
                                                 qwtest::TestThreads()),
                              Error::Ok);
                    Bytes rows, padding;
                    for (uint32_t y = 0; y < height; y++) {
                        rows.insert(rows.end(), base + y * stride, base + y * stride + rowBytes);
                        padding.insert(padding.end(), base + y * stride + rowBytes, base + (y + 1) * stride);
                    }
                    EXPECT_TRUE(rows == f.want);
                    EXPECT_TRUE(padding == Bytes(padding.size(), 0xCD));
                }
            }
        }
    }
}

// ---- The composite, by hand ------------------------------------------------

Bytes Rgba8Png(const Bytes& rgbaRow, const Bytes& bkgd) {
    Bytes data = {0};  // filter None
    data.insert(data.end(), rgbaRow.begin(), rgbaRow.end());
    Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(uint32_t(rgbaRow.size() / 4), 1, 8, 6)});
    if (!bkgd.empty()) png = qwtest::Concat({png, qwtest::Chunk("bKGD", bkgd)});
    return qwtest::Concat({png, qwtest::Chunk("IDAT", qwtest::Zlib(data)), qwtest::Chunk("IEND", {})});
}

TEST(Pixels, CompositeWorkedByHand) {
    const Bytes row = {200, 100, 50, 128, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 128, 64};
    const struct {
        const char* name;
        Bytes bkgd;
        Bytes expected;  // B,G,R,0 per pixel
    } kCases[] = {
        // (c*a + bg*(255-a) + 127) / 255, e.g. red of the first pixel over 10:
        // (200*128 + 10*127 + 127) / 255 = 26997 / 255 = 105
        {"over bKGD (10, 20, 30)", {0, 10, 0, 20, 0, 30}, {40, 60, 105, 0, 30, 20, 10, 0, 255, 255, 255, 0, 55, 15, 71, 0}},
        {"over white", {}, {152, 177, 227, 0, 255, 255, 255, 0, 255, 255, 255, 0, 223, 191, 255, 0}},
        // Bits above the bit depth are masked off: red 0x0100 is 0, so the
        // background is black; e.g. red of the first pixel (200*128 + 127) / 255 = 100.
        {"bKGD bits above the depth", {1, 0, 0, 0, 0, 0}, {25, 50, 100, 0, 0, 0, 0, 0, 255, 255, 255, 0, 32, 0, 64, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        qwtest::Rgba8Image out;
        ASSERT_EQ(qwtest::CoreDecode(Rgba8Png(row, c.bkgd), PixelFormat::Bgrx8Composited, &out), Error::Ok);
        EXPECT_EQ(out.pixels, c.expected);
    }
}

// Every colour value at every alpha, over a background with a dark, a middle
// and a light channel: row a holds alpha a, pixel c the colour values c,
// 255 - c and c ^ 0x5A. The rows are 256 pixels, so the blend runs in whole
// groups of pixels; the odd widths are in the generated images above.
TEST(Pixels, CompositeOfEveryColourAndAlpha) {
    const uint8_t kBackground[3] = {0, 128, 255};
    Bytes rgba, data;
    for (unsigned a = 0; a < 256; a++) {
        data.push_back(0);  // filter None
        for (unsigned c = 0; c < 256; c++) {
            for (uint8_t v : {uint8_t(c), uint8_t(255 - c), uint8_t(c ^ 0x5A), uint8_t(a)}) {
                rgba.push_back(v);
                data.push_back(v);
            }
        }
    }
    const Bytes bkgd = {0, kBackground[0], 0, kBackground[1], 0, kBackground[2]};
    const Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(256, 256, 8, 6), qwtest::Chunk("bKGD", bkgd),
                                      qwtest::Chunk("IDAT", qwtest::Zlib(data)), qwtest::Chunk("IEND", {})});
    qwtest::Rgba8Image out;
    ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Bgrx8Composited, &out), Error::Ok);
    EXPECT_TRUE(out.pixels == CompositeOf(rgba, {kBackground[0], kBackground[1], kBackground[2]}));
}

TEST(Pixels, PremultipliedWorkedByHand) {
    // 200 * 128 / 255 = 100.39 -> 100, 100 * 128 / 255 = 50.20 -> 50,
    // 50 * 128 / 255 = 25.10 -> 25; 128 * 64 / 255 = 32.13 -> 32;
    // 1 * 128 / 255 = 0.502 -> 1 and 1 * 127 / 255 = 0.498 -> 0.
    const Bytes row = {200, 100, 50, 128, 9, 8, 7, 0, 255, 254, 253, 255, 255, 0, 128, 64, 1, 1, 1, 128, 1, 1, 1, 127};
    const Bytes expected = {25, 50, 100, 128, 0, 0, 0, 0, 253, 254, 255, 255, 32, 0, 64, 64, 1, 1, 1, 128, 0, 0, 0, 127};
    // The background must play no part.
    for (const Bytes& bkgd : {Bytes{}, Bytes{0, 10, 0, 20, 0, 30}}) {
        qwtest::Rgba8Image out;
        ASSERT_EQ(qwtest::CoreDecode(Rgba8Png(row, bkgd), PixelFormat::Bgra8Premultiplied, &out), Error::Ok);
        EXPECT_EQ(out.pixels, expected);
    }
}

// Every colour value at every alpha, premultiplied: as the composite test
// above, whole rows of 256 pixels so the vector loops do all of the work.
TEST(Pixels, PremultipliedEveryColourAndAlpha) {
    Bytes rgba, data;
    for (unsigned a = 0; a < 256; a++) {
        data.push_back(0);  // filter None
        for (unsigned c = 0; c < 256; c++) {
            for (uint8_t v : {uint8_t(c), uint8_t(255 - c), uint8_t(c ^ 0x5A), uint8_t(a)}) {
                rgba.push_back(v);
                data.push_back(v);
            }
        }
    }
    const Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(256, 256, 8, 6),
                                      qwtest::Chunk("IDAT", qwtest::Zlib(data)), qwtest::Chunk("IEND", {})});
    qwtest::Rgba8Image out;
    ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Bgra8Premultiplied, &out), Error::Ok);
    EXPECT_TRUE(out.pixels == PremultipliedOf(rgba));
}

// Over each suite image's own background: the bKGD values read off the files
// and scaled by hand (16-bit by the high byte, palette by the entry). The
// expected pixels the other builds' tests read must say the same.
TEST(Pixels, SuiteCompositesOverItsBackground) {
    const std::map<std::string, qwpng::Rgb8> kBackgrounds = {
        {"bgbn4a08.png", {0, 0, 0}},       {"bggn4a16.png", {0xAB, 0xAB, 0xAB}}, {"bgwn6a08.png", {255, 255, 255}},
        {"bgyn6a16.png", {255, 255, 0}},   {"tbbn0g04.png", {0, 0, 0}},          {"tbbn2c16.png", {0, 0, 255}},
        {"tbbn3p08.png", {0, 0, 0}},       {"tbgn2c16.png", {0, 255, 0}},        {"tbgn3p08.png", {170, 170, 170}},
        {"tbrn2c08.png", {255, 0, 0}},     {"tbwn0g16.png", {255, 255, 255}},    {"tbwn3p08.png", {255, 255, 255}},
        {"tbyn3p08.png", {255, 255, 0}},
    };
    for (const std::string& name : qwtest::ListPngFiles(qwtest::SuiteDir())) {
        if (name[0] == 'x') continue;
        SCOPED_TRACE(name);
        Bytes png;
        ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath(name), &png));
        auto it = kBackgrounds.find(name);
        const qwpng::Rgb8 bg = it == kBackgrounds.end() ? qwpng::Rgb8{255, 255, 255} : it->second;
        qwtest::Rgba8Image expected, out;
        qwpng::ImageInfo info;
        ASSERT_TRUE(qwtest::SpngDecode(png, &expected));
        ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Bgrx8Composited, &out, &info), Error::Ok);
        EXPECT_EQ(info.hasBackground, it != kBackgrounds.end());
        EXPECT_TRUE(out.pixels == CompositeOf(expected.pixels, bg));

        qwtest::ExpectedPixels oracle;
        ASSERT_TRUE(qwtest::SpngExpectedPixels(png, &oracle));
        EXPECT_EQ(oracle.hasBackground, it != kBackgrounds.end());
        EXPECT_EQ(oracle.background[0], bg.r);
        EXPECT_EQ(oracle.background[1], bg.g);
        EXPECT_EQ(oracle.background[2], bg.b);
        EXPECT_TRUE(oracle.rgba == expected.pixels);
        EXPECT_TRUE(oracle.bgrx == out.pixels);
    }
}

// ---- Transparency info -----------------------------------------------------

Bytes Plain(int depth, int colourType, const Bytes& palette, const Bytes& trns) {
    const int bits = qwtest::BitsPerPixel(depth, colourType);
    Bytes data(1 + (size_t(bits) * 4 + 7) / 8, 0);  // one row of 4 pixels, all zero
    Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(4, 1, depth, colourType)});
    if (!palette.empty()) png = qwtest::Concat({png, qwtest::Chunk("PLTE", palette)});
    if (!trns.empty()) png = qwtest::Concat({png, qwtest::Chunk("tRNS", trns)});
    return qwtest::Concat({png, qwtest::Chunk("IDAT", qwtest::Zlib(data)), qwtest::Chunk("IEND", {})});
}

TEST(Pixels, TransparencyInfo) {
    using Kind = TransparencyInfo::Kind;
    const Bytes fivePalette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const struct {
        const char* name;  // a file in the suite or the repository, or a made-up case
        Bytes png;         // for the made-up ones
        Kind kind;
        int index;
        qwpng::Rgb8 colour;
    } kCases[] = {
        {"tbbn3p08.png", {}, Kind::PaletteIndex, 0, {255, 255, 255}},
        {"tm3n3p02.png", {}, Kind::PaletteIndex, 0, {0, 0, 255}},  // alphas 00 55 aa
        {"tp1n3p08.png", {}, Kind::PaletteIndex, 0, {255, 255, 255}},
        {"tbbn0g04.png", {}, Kind::Colour, -1, {255, 255, 255}},  // grey 15 of 4 bits
        {"tbwn0g16.png", {}, Kind::Colour, -1, {255, 255, 255}},
        {"tbrn2c08.png", {}, Kind::Colour, -1, {255, 255, 255}},
        {"tbbn2c16.png", {}, Kind::Colour, -1, {255, 255, 255}},
        {"basn3p08.png", {}, Kind::None, -1, {0, 0, 0}},
        {"tp0n3p08.png", {}, Kind::None, -1, {0, 0, 0}},
        {"basn0g08.png", {}, Kind::None, -1, {0, 0, 0}},
        {"basn6a08.png", {}, Kind::None, -1, {0, 0, 0}},
        {"bgai4a16.png", {}, Kind::None, -1, {0, 0, 0}},
        // The application's embedded logo: entry 33 is the transparent white.
        {"res/logo.png", {}, Kind::PaletteIndex, qwtest::logo::kTransparentIndex, {255, 255, 255}},
        {"lowest alpha, first of equals", Plain(8, 3, fivePalette, {255, 10, 200, 10, 255}), Kind::PaletteIndex, 1, {4, 5, 6}},
        {"partly transparent only", Plain(8, 3, fivePalette, {255, 254}), Kind::PaletteIndex, 1, {4, 5, 6}},
        {"all listed entries opaque", Plain(8, 3, fivePalette, {255, 255, 255}), Kind::None, -1, {0, 0, 0}},
        {"grey 2 bits", Plain(2, 0, {}, {0, 1}), Kind::Colour, -1, {85, 85, 85}},
        {"grey 16 bits", Plain(16, 0, {}, {0x12, 0x34}), Kind::Colour, -1, {0x12, 0x12, 0x12}},
        {"RGB 16 bits", Plain(16, 2, {}, {1, 2, 3, 4, 0xFF, 0}), Kind::Colour, -1, {1, 3, 255}},
        // Bits above the depth are masked off: 16 of 4 bits is 0, 0x0107 is 7
        // (7 * 17 = 119), 0x00FF of 1 bit is 1.
        {"grey key 16 of 4 bits", Plain(4, 0, {}, {0, 16}), Kind::Colour, -1, {0, 0, 0}},
        {"grey key 0x0107 of 4 bits", Plain(4, 0, {}, {1, 7}), Kind::Colour, -1, {119, 119, 119}},
        {"grey key 0x00FF of 1 bit", Plain(1, 0, {}, {0, 0xFF}), Kind::Colour, -1, {255, 255, 255}},
        {"RGB key 0x0112 of 8 bits", Plain(8, 2, {}, {1, 0x12, 0xFF, 0x34, 0x80, 0x56}), Kind::Colour, -1, {0x12, 0x34, 0x56}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes png = c.png;
        if (png.empty()) {
            const std::string name = c.name;
            const std::string path = name.find('/') != std::string::npos ? qwtest::SourceDir() + "/" + name
                                                                        : qwtest::SuitePath(name);
            ASSERT_TRUE(qwtest::ReadBytes(path, &png));
        }
        qwpng::ImageInfo info;
        ASSERT_EQ(qwpng::ReadImageInfo(png.data(), png.size(), &info), Error::Ok);
        const TransparencyInfo& t = info.transparency;
        EXPECT_EQ(t.kind, c.kind);
        if (c.kind == Kind::PaletteIndex) EXPECT_EQ(t.paletteIndex, c.index);
        if (c.kind != Kind::None) {
            EXPECT_EQ(t.colour.r, c.colour.r);
            EXPECT_EQ(t.colour.g, c.colour.g);
            EXPECT_EQ(t.colour.b, c.colour.b);
        }
    }
}

// The logo as the DLL shows it: the transparent ground is entry 33 over its
// bKGD (entry 33 again), so white; and it decodes as spng decodes it.
TEST(Pixels, LogoDecodes) {
    Bytes png;
    ASSERT_TRUE(qwtest::ReadBytes(qwtest::SourceDir() + "/res/logo.png", &png));
    qwtest::Rgba8Image expected, rgba, bgrx;
    qwpng::ImageInfo info;
    ASSERT_TRUE(qwtest::SpngDecode(png, &expected));
    ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Rgba8, &rgba, &info), Error::Ok);
    EXPECT_EQ(info.width, qwtest::logo::kWidth);
    EXPECT_EQ(info.height, qwtest::logo::kHeight);
    EXPECT_EQ(info.interlaced, qwtest::logo::kInterlaced);
    EXPECT_TRUE(rgba.pixels == expected.pixels);
    ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Bgrx8Composited, &bgrx), Error::Ok);
    EXPECT_EQ(Bytes(bgrx.pixels.begin(), bgrx.pixels.begin() + 4), (Bytes{255, 255, 255, 0}));  // top-left: ground
}

}  // namespace
