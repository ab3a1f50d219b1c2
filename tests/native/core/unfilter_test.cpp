// The specialised unfilter loops (vector and plain, and two Paeth rows at
// once) against the byte-by-byte reference, for every filter and pixel
// size, on random rows, on rows that make Paeth tie and Average round (all
// 0x00, all 0xFF, alternating) and on rows with stretches of one pixel
// value, at every length from one pixel to 70 (so every vector loop meets
// every count of leftover pixels) and a long one, and with the zero row
// above a pass's first.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cpu_features.h"
#include "test_support.h"
#include "unfilter.h"

using namespace qwtest;

namespace {

using UnfilterFn = bool (*)(unsigned, uint8_t*, const uint8_t*, size_t, size_t);

// The instruction sets the loops are chosen by: all this processor has,
// then without SSE4.1 (the SSE2 loops it would otherwise pass over), then
// none. The caller puts the first back when done.
std::vector<uint32_t> FeatureSets() {
    const uint32_t all = qwpng::DetectCpuFeatures(true);
    return {all, all & ~uint32_t(qwpng::kCpuSse41), 0};
}

// Row lengths in pixels: all from 1 to 70, and one long row.
std::vector<size_t> PixelCounts() {
    std::vector<size_t> counts;
    for (size_t n = 1; n <= 70; n++) counts.push_back(n);
    counts.push_back(333);
    return counts;
}

constexpr int kPatterns = 7;

// Bytes of kind 0 (random), 1 (zeros), 2 (0xFF), 3 (alternating), 4
// (stretches of one `bpp`-byte pixel value), 5 (zeros with a random byte
// here and there, as a screenshot's filtered rows are) or 6 (long
// stretches of zeros, a random byte in about a hundred, so that a run of
// zeros under a flat row above ends anywhere).
Bytes Pattern(size_t n, int kind, size_t bpp, uint64_t* seed) {
    Bytes b(n);
    bool repeat = false;
    for (size_t i = 0; i < n; i++) {
        switch (kind) {
        case 0: b[i] = uint8_t(Random32(seed)); break;
        case 1: b[i] = 0; break;
        case 2: b[i] = 0xFF; break;
        case 3: b[i] = (i / 3) % 2 ? 0xFF : uint8_t(Random32(seed) & 0x81); break;
        case 5: b[i] = Random32(seed) % 12 == 0 ? uint8_t(Random32(seed)) : 0; break;
        case 6: b[i] = Random32(seed) % 97 == 0 ? uint8_t(Random32(seed)) : 0; break;
        case 4:  // as in the flat parts of a screenshot
            if (i % bpp == 0) repeat = i >= bpp && Random32(seed) % 8 != 0;
            b[i] = repeat ? b[i - bpp] : uint8_t(Random32(seed));
            break;
        }
    }
    return b;
}

TEST(Unfilter, FastLoopsMatchTheReference) {
    const struct {
        const char* name;
        UnfilterFn fn;
    } variants[] = {{"dispatched", qwpng::UnfilterRow},
                    {"plain", qwpng::UnfilterRowPlain},
                    {"vector", qwpng::UnfilterRowVector}};
    uint64_t seed = 11;
    for (const uint32_t features : FeatureSets()) {
        qwpng::SetCpuFeatures(features);
        for (const auto& v : variants) {
            for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
                for (size_t pixels : PixelCounts()) {
                    const size_t size = pixels * bpp;
                    for (int rowKind = 0; rowKind < kPatterns; rowKind++) {
                        // -1: the zero row above the first
                        for (int prevKind = -1; prevKind < kPatterns; prevKind++) {
                            const Bytes prev = prevKind < 0 ? Bytes(size, 0) : Pattern(size, prevKind, bpp, &seed);
                            const Bytes row = Pattern(size, rowKind, bpp, &seed);
                            for (unsigned filter = 0; filter <= 5; filter++) {
                                SCOPED_TRACE(testing::Message() << v.name << " cpu features " << features << " bpp "
                                                                << bpp << " pixels " << pixels
                                                                << " filter " << filter << " kinds " << rowKind
                                                                << "/" << prevKind);
                                Bytes want = row, got = row;
                                const bool ok =
                                    qwpng::UnfilterRowReference(filter, want.data(), prev.data(), size, bpp);
                                ASSERT_EQ(v.fn(filter, got.data(), prev.data(), size, bpp), ok);
                                if (ok) ASSERT_EQ(got, want);
                            }
                        }
                    }
                }
            }
        }
    }
    qwpng::SetCpuFeatures(FeatureSets()[0]);
}

// Two Paeth rows unfiltered together against the reference one after the
// other, where the build has that loop (it says so by returning true).
TEST(Unfilter, TwoPaethRowsMatchTheReference) {
    uint64_t seed = 12;
    for (const uint32_t features : FeatureSets()) {
        for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
            qwpng::SetCpuFeatures(features);
            for (size_t pixels : PixelCounts()) {
                const size_t size = pixels * bpp;
                for (int kind = 0; kind < kPatterns; kind++) {
                    for (int prevKind = -1; prevKind < kPatterns; prevKind++) {
                        SCOPED_TRACE(testing::Message() << "cpu features " << features << " bpp " << bpp << " pixels "
                                                        << pixels << " kinds " << kind
                                                        << "/" << prevKind);
                        const Bytes prev = prevKind < 0 ? Bytes(size, 0) : Pattern(size, prevKind, bpp, &seed);
                        const Bytes row = Pattern(size, kind, bpp, &seed);
                        const Bytes next = Pattern(size, (kind + 1) % kPatterns, bpp, &seed);
                        Bytes wantRow = row, wantNext = next, gotRow = row, gotNext = next;
                        ASSERT_TRUE(qwpng::UnfilterRowReference(4, wantRow.data(), prev.data(), size, bpp));
                        ASSERT_TRUE(qwpng::UnfilterRowReference(4, wantNext.data(), wantRow.data(), size, bpp));
                        if (!qwpng::UnfilterTwoPaethRows(gotRow.data(), gotNext.data(), prev.data(), size, bpp)) {
                            ASSERT_EQ(gotRow, row);  // declined: nothing changed
                            ASSERT_EQ(gotNext, next);
                            continue;
                        }
                        ASSERT_EQ(gotRow, wantRow);
                        ASSERT_EQ(gotNext, wantNext);
                    }
                }
            }
        }
    }
    qwpng::SetCpuFeatures(FeatureSets()[0]);
}

// The reference itself, on values worked out by hand.
TEST(Unfilter, ReferenceOnHandWorkedRows) {
    const uint8_t prev[6] = {10, 20, 30, 10, 18, 50};
    const struct {
        unsigned filter;
        uint8_t row[6], want[6];
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 5, 7, 9}},           // Sub, bpp 3
        {2, {1, 2, 3, 4, 5, 6}, {11, 22, 33, 14, 23, 56}},     // Up
        {3, {2, 2, 3, 4, 5, 6}, {7, 12, 18, 12, 20, 40}},      // Average, (7 + 10) / 2 rounded down
        {4, {1, 2, 3, 4, 5, 6}, {11, 22, 33, 15, 25, 56}},     // Paeth: left, upper left, above
        {4, {0, 0, 0, 255, 255, 255}, {10, 20, 30, 9, 17, 49}},  // wraps modulo 256
    };
    for (const auto& c : cases) {
        uint8_t row[6];
        memcpy(row, c.row, 6);
        ASSERT_TRUE(qwpng::UnfilterRowReference(c.filter, row, prev, 6, 3));
        EXPECT_EQ(Bytes(row, row + 6), Bytes(c.want, c.want + 6)) << "filter " << c.filter;
    }
}

}  // namespace
