// Files that would cost far more than their size: a few bytes claiming a
// huge image, and runs of empty deflate blocks before and after the image.
// Beside each, the valid files nearest to the limit that stops it, which
// must still decode: images compressed as far as deflate goes, and streams
// flushed after every row.
#include <gtest/gtest.h>
#include <zlib.h>

#include "hostile_support.h"
#include "test_support.h"

using namespace hostile;

namespace {

Bytes Header(uint32_t width, uint32_t height, int depth, int colourType, int interlace) {
    Bytes png = qwtest::Concat({qwtest::Signature(), qwtest::Ihdr(width, height, depth, colourType, interlace)});
    if (colourType == 3) png = qwtest::Concat({png, qwtest::Chunk("PLTE", Bytes(3 * 4, 0x80))});
    return png;
}

Bytes WithStream(const Bytes& header, const Bytes& stream) {
    return qwtest::Concat({header, qwtest::Chunk("IDAT", stream), Iend()});
}

qwtest::RawImage ZeroImage(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced) {
    qwtest::RawImage raw;
    raw.width = width;
    raw.height = height;
    raw.depth = depth;
    raw.colourType = colourType;
    raw.interlaced = interlaced;
    const size_t rowBytes = (size_t(width) * qwtest::BitsPerPixel(depth, colourType) + 7) / 8;
    raw.rows.assign(height, Bytes(rowBytes, 0));
    return raw;
}

// The most compact stream of `size` zero bytes: 2 bits per 258 bytes.
Bytes DensestZeros(uint64_t size) {
    return ZeroBomb((size - 1) / 258, true, unsigned((size - 1) % 258));
}

bool ProviderCalled = false;  // set by the provider below; the tests run one at a time

uint8_t* RefusingProvider(const qwpng::ImageInfo&, void*, size_t*) {
    ProviderCalled = true;
    return nullptr;
}

// ---------------------------------------------------------------------------
// A few bytes of image data claiming an image they cannot hold: refused by
// both calls once the chunks are walked, before the header sizes anything
// (the output buffer included: the provider is never asked for it).

struct ClaimCase {
    const char* name;
    uint32_t width, height;
    int depth, colourType, interlace;
};

void PrintTo(const ClaimCase& c, std::ostream* os) {
    *os << c.name;
}

const ClaimCase kClaimCases[] = {
    // Two rows of 512 MiB and a 384 MiB bitmap, from 68 bytes.
    {"rgba16_33554432x3", 33554432, 3, 16, 6, 0},
    {"grey1_16384x16384", 16384, 16384, 1, 0, 0},
    {"grey1_16384x16384_interlaced", 16384, 16384, 1, 0, 1},
    {"palette8_16384x16384_interlaced", 16384, 16384, 8, 3, 1},
    {"grey16_1x200000000", 1, 200000000, 16, 0, 0},
};

class ClaimsHugeImage : public testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimsHugeImage, RefusedBeforeAnyLargeAllocation) {
    const ClaimCase& c = GetParam();
    const Bytes png = WithStream(Header(c.width, c.height, c.depth, c.colourType, c.interlace),
                                 qwtest::Zlib(Bytes(16, 0)));
    if (c.colourType != 3) EXPECT_LE(png.size(), 68u);
    const Outcome o = Decode(png);
    EXPECT_EQ(o.info, Error::MissingImageData);
    EXPECT_EQ(o.decode, Error::MissingImageData);
    EXPECT_TRUE(Small(o.allocations));
    ProviderCalled = false;
    EXPECT_EQ(qwpng::DecodeImageInto(png.data(), png.size(), qwpng::PixelFormat::Bgrx8Composited,
                                     RefusingProvider, nullptr, nullptr),
              Error::MissingImageData);
    EXPECT_FALSE(ProviderCalled);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ClaimsHugeImage, testing::ValuesIn(kClaimCases),
                         [](const testing::TestParamInfo<ClaimCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// All-zero images, compressed by zlib at level 9 and by the densest stream
// deflate has (1,032 bytes per byte once past its 70 bytes of codes and
// framing, over 980 for these sizes): they decode as libspng decodes them.
// Given 10 % more rows, the densest stream cannot hold the image: refused,
// and libspng agrees.

struct DenseCase {
    const char* name;
    uint32_t width, height;
    int depth, colourType;
    bool interlaced;
};

void PrintTo(const DenseCase& c, std::ostream* os) {
    *os << c.name;
}

const DenseCase kDenseCases[] = {
    {"grey1_4096x2048", 4096, 2048, 1, 0, false},
    {"grey1_4096x2048_interlaced", 4096, 2048, 1, 0, true},
    {"grey1_1x300000", 1, 300000, 1, 0, false},
    {"rgba16_512x512", 512, 512, 16, 6, false},
    {"rgba16_512x512_interlaced", 512, 512, 16, 6, true},
    {"grey16_3x3", 3, 3, 16, 0, false},
    {"palette8_2048x1024_interlaced", 2048, 1024, 8, 3, true},
};

class DensestData : public testing::TestWithParam<DenseCase> {};

TEST_P(DensestData, DecodesAndATallerImageIsRefused) {
    const DenseCase& c = GetParam();
    const Bytes filtered = qwtest::FilterImage(ZeroImage(c.width, c.height, c.depth, c.colourType, c.interlaced), 0);
    const Bytes header = Header(c.width, c.height, c.depth, c.colourType, c.interlaced);
    const Bytes densest = DensestZeros(filtered.size());
    if (filtered.size() > 1000000) EXPECT_GT(filtered.size() / densest.size(), 980u);
    for (const Bytes& stream : {densest, qwtest::Zlib(filtered, 9)}) {
        SCOPED_TRACE(stream.size());
        const Bytes png = WithStream(header, stream);
        qwtest::Rgba8Image expected;
        ASSERT_TRUE(qwtest::SpngDecode(png, &expected));
        const Outcome o = Decode(png);
        EXPECT_EQ(o.info, Error::Ok);
        ASSERT_EQ(o.decode, Error::Ok);
        EXPECT_TRUE(SamePixels(o.pixels, expected.pixels));
    }
    if (filtered.size() < 1000000) return;  // below that the 6 bytes of zlib framing are slack enough
    const uint32_t taller = c.height + c.height / 10 + 1;
    const Bytes tooTall = WithStream(Header(c.width, taller, c.depth, c.colourType, c.interlaced), densest);
    qwtest::Rgba8Image ignored;
    EXPECT_FALSE(qwtest::SpngDecode(tooTall, &ignored));
    const Outcome o = Decode(tooTall);
    EXPECT_EQ(o.info, Error::MissingImageData);
    EXPECT_EQ(o.decode, Error::MissingImageData);
    EXPECT_TRUE(Small(o.allocations));
}

INSTANTIATE_TEST_SUITE_P(Hostile, DensestData, testing::ValuesIn(kDenseCases),
                         [](const testing::TestParamInfo<DenseCase>& i) { return std::string(i.param.name); });

// An interlaced image one row high has no pass at full width: its widest
// row is pass 6's, half the image. The decoder holds two rows of that, and
// nothing else of that size.
TEST(DensestData, InterlacedRowsSizedByTheWidestPass) {
    const uint32_t width = 1000000;
    const Bytes filtered = qwtest::FilterImage(ZeroImage(width, 1, 8, 0, true), 0);
    const Outcome o = Decode(WithStream(Header(width, 1, 8, 0, 1), qwtest::Zlib(filtered, 9)));
    ASSERT_EQ(o.decode, Error::Ok);
    EXPECT_LE(o.allocations.largest, 2 * (width / 2 + 1));
}

// ---------------------------------------------------------------------------
// Runs of empty deflate blocks. A stream that goes through more than
// 64 KiB of input without output fails; once the image is
// complete, what is left is read only so far, ignored but not failed. A
// reserved block type after the run shows how far the decoder read: it
// fails the file only when reached. The runs start and end on a byte
// boundary, where zlib's sync flush leaves the stream.

enum class Empty { Stored, Fixed, Dynamic };

// At least `bytes` bytes of empty, non-final blocks.
Bytes EmptyBlocks(Empty kind, size_t bytes) {
    BitWriter w;
    for (;;) {
        w.Bits(0, 1);  // not the last block
        if (kind == Empty::Stored) {
            w.Bits(0, 2);
            w.PadToByte();
            w.Bits(0x0000, 16);  // length 0 and its complement
            w.Bits(0xFFFF, 16);
        } else if (kind == Empty::Fixed) {
            w.Bits(1, 2);
            w.Code(0, 7);  // end of block
        } else {
            w.Bits(2, 2);
            WriteZeroBombCodes(w);
            w.Code(3, 2);  // end of block
        }
        if (w.Size() >= bytes) break;
    }
    if (kind != Empty::Stored) {  // back to a byte boundary
        w.Bits(0, 3);
        w.PadToByte();
        w.Bits(0x0000, 16);
        w.Bits(0xFFFF, 16);
    }
    return w.Finish();
}

// `data` deflated by zlib, with `middle` put in after its first `split`
// bytes (a sync flush there leaves the stream on a byte boundary).
Bytes DeflatedAround(const Bytes& data, size_t split, const Bytes& middle) {
    z_stream z = {};
    if (deflateInit(&z, 6) != Z_OK) abort();
    Bytes out;
    const auto run = [&](const uint8_t* in, size_t size, int flush) {
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = uInt(size);
        int rc;
        do {
            uint8_t buffer[65536];
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    run(data.data(), split, Z_SYNC_FLUSH);
    out.insert(out.end(), middle.begin(), middle.end());
    run(data.data() + split, data.size() - split, Z_FINISH);
    deflateEnd(&z);
    return out;
}

const Bytes kReservedBlock = {0x06};  // not the last block, type 3

struct RunCase {
    const char* name;
    Empty kind;
    bool afterImage;        // the run comes once every row is in
    int64_t bytesFromLimit;  // the run's length, relative to the limit
    bool reservedAfter;      // a reserved block type follows the run
    Error want;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int64_t kK = 1024;
constexpr int64_t kLimit = 64 * kK;  // input without output, as documented
const RunCase kRunCases[] = {
    // Within the image: a run up to the limit is read through, past it the
    // stream fails there, whatever the blocks.
    {"stored_within_limit", Empty::Stored, false, -kK, false, Error::Ok},
    {"fixed_within_limit", Empty::Fixed, false, -kK, false, Error::Ok},
    {"dynamic_within_limit", Empty::Dynamic, false, -kK, false, Error::Ok},
    {"stored_past_limit", Empty::Stored, false, kK, false, Error::BadDeflate},
    {"fixed_past_limit", Empty::Fixed, false, kK, false, Error::BadDeflate},
    {"dynamic_past_limit", Empty::Dynamic, false, kK, false, Error::BadDeflate},
    {"stored_16_mib", Empty::Stored, false, 16 << 20, false, Error::BadDeflate},
    // After the image: a short rest is read (and its damage found), a long
    // one is left unread and the image stands.
    {"after_short_run_damage_found", Empty::Stored, true, -60 * kK, true, Error::BadDeflate},
    {"after_stored_16_mib_unread", Empty::Stored, true, 16 << 20, true, Error::Ok},
    {"after_fixed_4_mib_unread", Empty::Fixed, true, 4 << 20, true, Error::Ok},
    {"after_dynamic_4_mib_unread", Empty::Dynamic, true, 4 << 20, true, Error::Ok},
    {"after_three_limits_unread", Empty::Stored, true, 2 * int64_t(kLimit), true, Error::Ok},
    {"after_run_no_damage", Empty::Dynamic, true, 4 << 20, false, Error::Ok},
};

class EmptyBlockRun : public testing::TestWithParam<RunCase> {};

TEST_P(EmptyBlockRun, BoundedByInput) {
    const RunCase& c = GetParam();
    const qwtest::RawImage raw = RandomImage(40, 30, 8, 2, 0, 11);
    const Bytes filtered = qwtest::FilterImage(raw, 5);
    const Bytes header = Header(40, 30, 8, 2, 0);
    qwtest::Rgba8Image expected;
    ASSERT_TRUE(qwtest::SpngDecode(WithStream(header, qwtest::Zlib(filtered)), &expected));

    Bytes run = EmptyBlocks(c.kind, size_t(int64_t(kLimit) + c.bytesFromLimit));
    if (c.reservedAfter) run.insert(run.end(), kReservedBlock.begin(), kReservedBlock.end());
    const size_t split = c.afterImage ? filtered.size() : filtered.size() / 2;
    const Bytes stream = DeflatedAround(filtered, split, run);
    const Bytes png = qwtest::JoinPng([&] {
        std::vector<qwtest::PngPart> parts;
        EXPECT_TRUE(qwtest::SplitPng(WithStream(header, {}), &parts));
        return qwtest::WithIdat(parts, qwtest::Pieces(stream, 1 << 20));
    }());

    // zlib reads every run through to the end.
    if (!c.reservedAfter) {
        Bytes inflated(filtered.size() + 1);
        uLongf size = uLongf(inflated.size());
        ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
        ASSERT_EQ(size, filtered.size());
    }
    const Outcome o = Decode(png);
    EXPECT_EQ(o.info, Error::Ok);
    EXPECT_EQ(o.decode, c.want);
    if (o.decode == Error::Ok) EXPECT_TRUE(SamePixels(o.pixels, expected.pixels));
    EXPECT_TRUE(Small(o.allocations));
}

INSTANTIATE_TEST_SUITE_P(Hostile, EmptyBlockRun, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Valid streams with an empty block after every row, as an encoder that
// flushes per row writes them with each of zlib's flush modes; the rows
// are as short as rows get (one byte of pixels) or ordinary.

struct FlushCase {
    const char* name;
    int flush;
    uint32_t width, height;
    int depth;
};

void PrintTo(const FlushCase& c, std::ostream* os) {
    *os << c.name;
}

const FlushCase kFlushCases[] = {
    {"sync_grey1_1x20000", Z_SYNC_FLUSH, 1, 20000, 1},
    {"full_grey1_1x20000", Z_FULL_FLUSH, 1, 20000, 1},
    {"partial_grey1_1x20000", Z_PARTIAL_FLUSH, 1, 20000, 1},
    {"block_grey1_1x20000", Z_BLOCK, 1, 20000, 1},
    {"sync_grey8_300x200", Z_SYNC_FLUSH, 300, 200, 8},
    {"full_grey8_300x200", Z_FULL_FLUSH, 300, 200, 8},
};

class FlushedEveryRow : public testing::TestWithParam<FlushCase> {};

TEST_P(FlushedEveryRow, Decodes) {
    const FlushCase& c = GetParam();
    const qwtest::RawImage raw = RandomImage(c.width, c.height, c.depth, 0, 0, 5);
    const Bytes filtered = qwtest::FilterImage(raw, 5);
    const size_t rowBytes = filtered.size() / c.height;
    z_stream z = {};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes stream;
    for (uint32_t y = 0; y <= c.height; y++) {
        const bool last = y == c.height;
        z.next_in = const_cast<uint8_t*>(filtered.data() + y * rowBytes);
        z.avail_in = last ? 0 : uInt(rowBytes);
        int rc;
        do {
            uint8_t buffer[4096];
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            rc = deflate(&z, last ? Z_FINISH : c.flush);
            stream.insert(stream.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    EXPECT_GT(stream.size(), size_t(c.height) * 2);  // the flushes are there
    const Bytes png = WithStream(Header(c.width, c.height, c.depth, 0, 0), stream);
    qwtest::Rgba8Image expected;
    ASSERT_TRUE(qwtest::SpngDecode(png, &expected));
    const Outcome o = Decode(png);
    ASSERT_EQ(o.decode, Error::Ok);
    EXPECT_TRUE(SamePixels(o.pixels, expected.pixels));
}

INSTANTIATE_TEST_SUITE_P(Hostile, FlushedEveryRow, testing::ValuesIn(kFlushCases),
                         [](const testing::TestParamInfo<FlushCase>& i) { return std::string(i.param.name); });

}  // namespace
