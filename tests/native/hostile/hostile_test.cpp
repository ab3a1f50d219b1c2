// Files made to hurt a decoder: sizes no machine can hold, a stream that
// goes on expanding long after the image, files cut short or claiming more
// than they hold, a flood of chunks, image data in one-byte pieces. Each
// must end at once, with a failure or, where the image in it is whole,
// with the image; and the memory the decoder takes must follow the image,
// never what the file claims. Every file is built here with right CRCs, so
// that it gets past the chunk checks to the part under test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "hostile_support.h"
#include "test_support.h"

using namespace hostile;
using qwtest::PngPart;

namespace {


// ---------------------------------------------------------------------------

// The watch must see the core's own allocations, or every bound below
// would hold for nothing. Undoing the row filters needs at least the row
// above, so any decoder allocates a row's worth.
TEST(AllocationWatch, SeesTheDecodersAllocations) {
    ASSERT_TRUE(AllocationHooksInstalled());
    const qwtest::RawImage raw = RandomImage(64, 64, 8, 6, 0, 1);
    const Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(64, 64, 8, 6),
                                      qwtest::Chunk("IDAT", qwtest::Zlib(qwtest::FilterImage(raw, 5))), Iend()});
    const Outcome o = Decode(png);
    ASSERT_EQ(o.decode, Error::Ok);
    EXPECT_GE(o.allocations.count, 1u);
    EXPECT_GE(o.allocations.total, 64u * 4);
}

// ---------------------------------------------------------------------------
// Headers claiming images no buffer can hold: refused by the header alone,
// before anything is sized by them. The rest of each file is a proper
// small stream, so only the size is wrong.

struct HeaderCase {
    const char* name;
    uint32_t width, height;
    int depth, colourType, interlace;
    Error want;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

const HeaderCase kHeaderCases[] = {
    {"max_by_max_rgba16", 0x7FFFFFFF, 0x7FFFFFFF, 16, 6, 0, Error::TooLarge},
    {"max_by_max_grey1", 0x7FFFFFFF, 0x7FFFFFFF, 1, 0, 0, Error::TooLarge},
    {"max_by_max_palette_interlaced", 0x7FFFFFFF, 0x7FFFFFFF, 8, 3, 1, Error::TooLarge},
    {"max_wide_one_row", 0x7FFFFFFF, 1, 8, 0, 0, Error::TooLarge},
    {"one_column_max_high", 1, 0x7FFFFFFF, 8, 0, 0, Error::TooLarge},
    {"one_row_past_a_gibibyte", 16384, 16385, 8, 2, 0, Error::TooLarge},
    // Past the largest dimension the format allows: not a header at all.
    {"width_2_pow_31", 0x80000000u, 1, 8, 0, 0, Error::BadHeader},
    {"both_2_pow_32_minus_1", 0xFFFFFFFFu, 0xFFFFFFFFu, 16, 6, 0, Error::BadHeader},
};

class HugeHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(HugeHeader, RefusedBeforeAnyLargeAllocation) {
    const HeaderCase& c = GetParam();
    Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(c.width, c.height, c.depth, c.colourType, c.interlace)});
    if (c.colourType == 3) png = qwtest::Concat({png, qwtest::Chunk("PLTE", Bytes(3 * 4, 0x80))});
    png = qwtest::Concat({png, qwtest::Chunk("IDAT", qwtest::Zlib(Bytes(4096, 0))), Iend()});
    const Outcome o = Decode(png);
    EXPECT_EQ(o.info, c.want);
    EXPECT_EQ(o.decode, c.want);
    EXPECT_TRUE(Small(o.allocations));
}

INSTANTIATE_TEST_SUITE_P(Hostile, HugeHeader, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A 1x1 grey image whose zlib stream, after the image's two bytes, goes on
// to more than 4 GiB of zeros, in 4 MB of file: data past the image is
// ignored, so the decoder has no reason to inflate it. One dynamic Huffman
// block whose codes give the length-258 match and distance 1 one bit each
// makes every input byte 1,032 output bytes (the format's maximum):
// ZeroBomb, in deflate_writer.h.

// The stream is what it claims to be, read by zlib.
TEST(ZeroBomb, ZlibReadsTheStream) {
    for (uint64_t matches : {uint64_t(1), uint64_t(1000)}) {
        SCOPED_TRACE(matches);
        for (bool rightAdler : {true, false}) {
            const Bytes stream = ZeroBomb(matches, rightAdler);
            Bytes out(size_t(BombSize(matches)) + 1, 0xCD);
            uLongf size = uLongf(out.size());
            const int rc = uncompress(out.data(), &size, stream.data(), uLong(stream.size()));
            if (!rightAdler) {
                EXPECT_EQ(rc, Z_DATA_ERROR);
                continue;
            }
            ASSERT_EQ(rc, Z_OK);
            ASSERT_EQ(size, BombSize(matches));
            EXPECT_EQ(std::count(out.begin(), out.begin() + long(size), 0), long(size));
        }
    }
    // 1,032 output bytes per input byte.
    EXPECT_LT(ZeroBomb(100000, true).size(), BombSize(100000) / 1000);
}

struct BombCase {
    const char* name;
    bool rightAdler;
};

void PrintTo(const BombCase& c, std::ostream* os) {
    *os << c.name;
}

// With the right Adler-32 the file is valid, only long. With a wrong one,
// a decoder that inflated the whole stream would find the mismatch: a
// BadAdler says it did all that work.
const BombCase kBombCases[] = {
    {"right_adler", true},
    {"wrong_adler", false},
};

class OverlongStream : public testing::TestWithParam<BombCase> {};

TEST_P(OverlongStream, StopsAfterTheImage) {
    const uint64_t matches = 16800000;
    ASSERT_GT(BombSize(matches), uint64_t(1) << 32);
    const Bytes stream = ZeroBomb(matches, GetParam().rightAdler);
    std::vector<PngPart> parts;
    ASSERT_TRUE(qwtest::SplitPng(
        qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(1, 1, 8, 0), qwtest::Chunk("IDAT", {}), Iend()}), &parts));
    const Bytes png = qwtest::JoinPng(qwtest::WithIdat(parts, qwtest::Pieces(stream, 65536)));

    const Outcome o = Decode(png);
    ASSERT_EQ(o.info, Error::Ok);
    EXPECT_EQ(o.header.width, 1u);
    EXPECT_EQ(o.header.height, 1u);
    EXPECT_NE(o.decode, Error::BadAdler) << "the whole stream was inflated";
    if (o.decode == Error::Ok) EXPECT_TRUE(SamePixels(o.pixels, Bytes{0, 0, 0, 255}));
    EXPECT_TRUE(Small(o.allocations));
}

INSTANTIATE_TEST_SUITE_P(Hostile, OverlongStream, testing::ValuesIn(kBombCases),
                         [](const testing::TestParamInfo<BombCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Files cut short, and chunks claiming more bytes than the file has. The
// base is a 5x4 palette image: IHDR, PLTE, tRNS, two IDAT, IEND.

enum Part { kIhdr, kPlte, kTrns, kIdat1, kIdat2, kIend };

struct BaseFile {
    Bytes png;
    std::vector<size_t> starts;   // where each chunk's length field is
    std::vector<size_t> lengths;  // each chunk's data length
};

BaseFile PaletteFile() {
    const qwtest::RawImage raw = RandomImage(5, 4, 8, 3, 4, 7);
    const Bytes stream = qwtest::Zlib(qwtest::FilterImage(raw, 5));
    const size_t half = stream.size() / 2;
    const std::vector<Bytes> chunks = {
        qwtest::Ihdr(5, 4, 8, 3),
        qwtest::Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}),
        qwtest::Chunk("tRNS", {0, 128}),
        qwtest::Chunk("IDAT", Bytes(stream.begin(), stream.begin() + long(half))),
        qwtest::Chunk("IDAT", Bytes(stream.begin() + long(half), stream.end())),
        Iend(),
    };
    BaseFile base;
    base.png = qwtest::Signature();
    for (const Bytes& chunk : chunks) {
        base.starts.push_back(base.png.size());
        base.lengths.push_back(chunk.size() - 12);
        base.png.insert(base.png.end(), chunk.begin(), chunk.end());
    }
    return base;
}

TEST(PaletteFile, IsValid) {
    const BaseFile base = PaletteFile();
    qwtest::Rgba8Image expected;
    ASSERT_TRUE(qwtest::SpngDecode(base.png, &expected));
    const Outcome o = Decode(base.png);
    ASSERT_EQ(o.decode, Error::Ok);
    EXPECT_TRUE(SamePixels(o.pixels, expected.pixels));
}

enum Field { kStart, kInLength, kInType, kInData, kInCrc };

// What the header call and the decode say of a file. A decode that
// succeeds must give the whole file's pixels.
struct Verdict {
    Error info;
    Error decode;
};
constexpr Verdict kRefused = {Error::Truncated, Error::Truncated};
// The header and the first IDAT are whole: only the decode can tell.
constexpr Verdict kDataCut = {Error::Ok, Error::Truncated};
// Every row and the stream's end are there: IEND is not needed.
constexpr Verdict kLoads = {Error::Ok, Error::Ok};

struct CutCase {
    const char* name;
    Part part;
    Field field;
    Verdict want;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

const CutCase kCutCases[] = {
    {"after_signature", kIhdr, kStart, kRefused},
    {"in_ihdr_length", kIhdr, kInLength, kRefused},
    {"in_ihdr_type", kIhdr, kInType, kRefused},
    {"in_ihdr_data", kIhdr, kInData, kRefused},
    {"in_ihdr_crc", kIhdr, kInCrc, kRefused},
    {"in_plte_data", kPlte, kInData, kRefused},
    {"in_trns_crc", kTrns, kInCrc, kRefused},
    {"in_first_idat_data", kIdat1, kInData, kRefused},
    {"between_idat_chunks", kIdat2, kStart, kDataCut},
    {"in_last_idat_type", kIdat2, kInType, kDataCut},
    {"in_last_idat_crc", kIdat2, kInCrc, kDataCut},
    {"before_iend", kIend, kStart, kLoads},
    {"in_iend_type", kIend, kInType, kLoads},
    {"in_iend_crc", kIend, kInCrc, kLoads},
};

testing::AssertionResult IsVerdict(const Outcome& o, const Verdict& want, const Bytes& wholeFile) {
    if (o.info != want.info || o.decode != want.decode) {
        return testing::AssertionFailure() << "header \"" << qwpng::ErrorText(o.info) << "\", decode \""
                                           << qwpng::ErrorText(o.decode) << "\"";
    }
    if (want.decode != Error::Ok) return testing::AssertionSuccess();
    qwtest::Rgba8Image expected;
    if (!qwtest::SpngDecode(wholeFile, &expected)) return testing::AssertionFailure() << "libspng refused the file";
    return SamePixels(o.pixels, expected.pixels);
}

class CutShort : public testing::TestWithParam<CutCase> {};

// A file cut before the image data is complete is refused; one that loses
// only (part of) IEND still holds its whole image.
TEST_P(CutShort, Verdict) {
    const CutCase& c = GetParam();
    const BaseFile base = PaletteFile();
    const size_t start = base.starts[c.part], length = base.lengths[c.part];
    size_t cut = start;
    switch (c.field) {
    case kStart: break;
    case kInLength: cut = start + 2; break;
    case kInType: cut = start + 6; break;
    case kInData: cut = start + 8 + length / 2; break;
    case kInCrc: cut = start + 8 + length + 2; break;
    }
    ASSERT_LT(cut, base.png.size());
    const Outcome o = Decode(Bytes(base.png.begin(), base.png.begin() + long(cut)));
    EXPECT_TRUE(IsVerdict(o, c.want, base.png));
    EXPECT_TRUE(Small(o.allocations));
}

INSTANTIATE_TEST_SUITE_P(Hostile, CutShort, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

constexpr uint32_t kJustPastTheEnd = 0;  // one byte more than the file has

struct LengthCase {
    const char* name;
    Part part;
    uint32_t length;
    Verdict want;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

// Lengths up to 2^31-1 are allowed, and run past the end: Truncated. Larger
// ones are not chunk lengths at all: BadChunk. 2^32-12 would bring a 32-bit
// offset past the chunk back to where it started. Past the first IDAT only
// the decode finds it, and past the image data it does not matter.
const LengthCase kLengthCases[] = {
    {"ihdr_2_pow_31_minus_1", kIhdr, 0x7FFFFFFF, kRefused},
    {"plte_one_byte_past", kPlte, kJustPastTheEnd, kRefused},
    {"trns_2_pow_31_minus_1", kTrns, 0x7FFFFFFF, kRefused},
    {"first_idat_one_byte_past", kIdat1, kJustPastTheEnd, kRefused},
    {"last_idat_2_pow_31_minus_1", kIdat2, 0x7FFFFFFF, kDataCut},
    {"iend_one_byte_past", kIend, kJustPastTheEnd, kLoads},
    {"first_idat_2_pow_31", kIdat1, 0x80000000u, {Error::BadChunk, Error::BadChunk}},
    {"first_idat_2_pow_32_minus_12", kIdat1, 0xFFFFFFF4u, {Error::BadChunk, Error::BadChunk}},
    {"last_idat_2_pow_32_minus_1", kIdat2, 0xFFFFFFFFu, {Error::Ok, Error::BadChunk}},
};

class LengthPastTheEnd : public testing::TestWithParam<LengthCase> {};

TEST_P(LengthPastTheEnd, Verdict) {
    const LengthCase& c = GetParam();
    BaseFile base = PaletteFile();
    const Bytes whole = base.png;
    const size_t start = base.starts[c.part];
    uint32_t length = c.length;
    if (length == kJustPastTheEnd) length = uint32_t(base.png.size() - start - 12 + 1);
    Bytes field;
    qwtest::PutBe32(&field, length);
    std::copy(field.begin(), field.end(), base.png.begin() + long(start));
    const Outcome o = Decode(base.png);
    EXPECT_TRUE(IsVerdict(o, c.want, whole));
    EXPECT_TRUE(Small(o.allocations));
}

INSTANTIATE_TEST_SUITE_P(Hostile, LengthPastTheEnd, testing::ValuesIn(kLengthCases),
                         [](const testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A million empty ancillary chunks of a type no decoder knows: skipped one
// by one, with nothing kept per chunk. The image must come out as libspng
// decodes it without them.

struct FloodCase {
    const char* name;
    bool beforeIdat;
};

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.name;
}

const FloodCase kFloodCases[] = {
    {"before_idat", true},
    {"after_idat", false},
};

class ChunkFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(ChunkFlood, Decodes) {
    const qwtest::RawImage raw = RandomImage(6, 4, 8, 2, 0, 3);
    const Bytes header = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(6, 4, 8, 2)});
    const Bytes idat = qwtest::Chunk("IDAT", qwtest::Zlib(qwtest::FilterImage(raw, 5)));
    qwtest::Rgba8Image expected;
    ASSERT_TRUE(qwtest::SpngDecode(qwtest::Concat({header, idat, Iend()}), &expected));

    const int kChunks = 1000000;
    const Bytes empty = qwtest::Chunk("paDd", {});
    Bytes flood;
    flood.reserve(empty.size() * kChunks);
    for (int i = 0; i < kChunks; i++) flood.insert(flood.end(), empty.begin(), empty.end());
    const Bytes png = GetParam().beforeIdat ? qwtest::Concat({header, flood, idat, Iend()})
                                            : qwtest::Concat({header, idat, flood, Iend()});
    flood = Bytes();

    const Outcome o = Decode(png);
    ASSERT_EQ(o.info, Error::Ok);
    ASSERT_EQ(o.decode, Error::Ok);
    EXPECT_TRUE(SamePixels(o.pixels, expected.pixels));
    EXPECT_TRUE(Small(o.allocations));
}

INSTANTIATE_TEST_SUITE_P(Hostile, ChunkFlood, testing::ValuesIn(kFloodCases),
                         [](const testing::TestParamInfo<FloodCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Every valid test image with its zlib stream handed over one byte per IDAT
// chunk: the same pixels as libspng gives for the file as it was, in
// RGBA8, and the same composited pixels as the file as it was.

std::vector<std::string> ValidImages() {
    std::vector<std::string> paths;
    for (const std::string& name : qwtest::ListPngFiles(qwtest::SuiteDir())) {
        if (name[0] != 'x') paths.push_back(qwtest::SuitePath(name));
    }
    const std::string bench = std::string(QW_SHARED_DIR) + "/bench-corpus";
    for (const std::string& name : qwtest::ListPngFiles(bench)) paths.push_back(bench + "/" + name);
    return paths;
}

class OneByteIdat : public testing::TestWithParam<std::string> {};

TEST_P(OneByteIdat, DecodesAsTheWholeFile) {
    Bytes original;
    ASSERT_TRUE(qwtest::ReadBytes(GetParam(), &original));
    std::vector<PngPart> parts;
    ASSERT_TRUE(qwtest::SplitPng(original, &parts));
    const Bytes split = qwtest::JoinPng(qwtest::WithIdat(parts, qwtest::Pieces(qwtest::IdatStream(parts), 1)));

    qwtest::Rgba8Image expected, actual, composited, compositedWhole;
    ASSERT_TRUE(qwtest::SpngDecode(original, &expected));
    ASSERT_EQ(qwtest::CoreDecode(split, qwpng::PixelFormat::Rgba8, &actual), Error::Ok);
    EXPECT_TRUE(SamePixels(actual.pixels, expected.pixels));
    ASSERT_EQ(qwtest::CoreDecode(split, qwpng::PixelFormat::Bgrx8Composited, &composited), Error::Ok);
    ASSERT_EQ(qwtest::CoreDecode(original, qwpng::PixelFormat::Bgrx8Composited, &compositedWhole), Error::Ok);
    EXPECT_TRUE(SamePixels(composited.pixels, compositedWhole.pixels));
}

INSTANTIATE_TEST_SUITE_P(Hostile, OneByteIdat, testing::ValuesIn(ValidImages()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             const std::string& path = i.param;
                             const std::string base = path.substr(path.find_last_of('/') + 1);
                             return ParamName(base.substr(0, base.size() - 4));
                         });

}  // namespace
