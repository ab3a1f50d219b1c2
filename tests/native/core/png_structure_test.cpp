// The file structure: chunk order, CRCs, header checks, what is skipped and
// what is refused, leftovers and limits, on files built chunk by chunk.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

using qwpng::Error;
using qwpng::PixelFormat;
using qwtest::Bytes;
using qwtest::Chunk;
using qwtest::Concat;

namespace {

// Decodes small PNGs assembled in memory and checks the error code and, where decoding should
// succeed, the pixels. Builders make the filtered rows and the chunks, wrong ones included; a
// table combines them into named cases, and one loop runs the table, taking libspng's decode of a
// plain equivalent as the reference. Separate tests cover the 1 GiB limit, leftover data in the
// stream, palette indices out of range and bad arguments, and the last one cuts and damages suite
// files at each byte. Many cases count on the exact bytes that `Rows` makes for this 5 x 3 size,
// so changing the size or the pattern changes what they test.
constexpr uint32_t kW = 5, kH = 3;

// Filtered rows of a kW x kH image, `bytesPerPixel` bytes per pixel.
Bytes Rows(int bytesPerPixel, uint32_t height = kH, uint8_t filter = 0) {
    Bytes d;
    for (uint32_t y = 0; y < height; y++) {
        // The filter type is written but not applied: the pixel bytes are the same whatever it is,
        // which is enough to test that a type of 5 is refused.
        d.push_back(filter);
        // `i * 7 % 4` repeats 0, 3, 2, 1, so an RGB image starts with pixel (0, 3, 2) and its
        // second row with (50, 53, 52); the colour keys below rely on this. With one byte per
        // pixel, row 0 is the indices 0, 3, 2, 1, 0, while the later rows hold 50 to 53 and 100 to
        // 103, past the end of the palette used below.
        for (uint32_t i = 0; i < kW * bytesPerPixel; i++) d.push_back(uint8_t(y * 50 + i * 7 % 4));
    }
    return d;
}

// Puts the signature in front and adds nothing else, not even IHDR or IEND, so that a case can
// leave out, repeat or reorder any chunk.
Bytes Png(std::initializer_list<Bytes> chunks) {
    Bytes out = qwtest::Signature();
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Flips one bit in the chunk's last byte. A chunk ends with its CRC, so length, type and data stay
// intact and the mismatch is the one thing wrong. It works on its own copy, so the caller's chunk
// can still be used undamaged.
Bytes Damaged(Bytes chunk) {
    chunk.back() ^= 0x01;  // the CRC
    return chunk;
}

// Checks nothing itself, since the cases need headers with a width of 0, colour type 7 or
// interlace method 2.
Bytes Ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
    return qwtest::Ihdr(w, h, depth, type, interlace);
}

// For headers that `Ihdr` has no parameters for: a wrong length, or a compression or filter method
// other than 0.
Bytes IhdrBytes(std::initializer_list<uint8_t> data) {
    return Chunk("IHDR", Bytes(data));
}

// One row of the table. When an error is expected, `sameAs` stays empty and is not looked at.
struct Case {
    const char* name;
    Bytes png;
    Error expected;
    Bytes sameAs;  // for Ok: a plain file that must decode to the same pixels
};

// Builds the whole table. Nearly every case departs from a valid file in one respect, so that the
// expected result can be put down to that one change; keep to this when adding cases, and give an
// accepted case a `sameAs` whose pixels would differ if the odd chunk were handled wrongly.
std::vector<Case> Cases() {
    const Bytes rgb = Ihdr(kW, kH, 8, 2), pal = Ihdr(kW, kH, 8, 3), grey = Ihdr(kW, kH, 8, 0);
    const Bytes idat = Chunk("IDAT", qwtest::Zlib(Rows(3))), palIdat = Chunk("IDAT", qwtest::Zlib(Rows(1)));
    const Bytes iend = Chunk("IEND", {});
    // Six entries, which makes 7 alphas one too many in the tRNS case below.
    const Bytes plte = Chunk("PLTE", {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 200, 200, 200});
    const Bytes text = Chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
    const Bytes base = Png({rgb, idat, iend}), palBase = Png({pal, plte, palIdat, iend});
    const Bytes stream = qwtest::Zlib(Rows(3));

    std::vector<Case> c;
    // Accepted, and decoded the same as a plain file.
    c.push_back({"plain", base, Error::Ok, base});
    c.push_back({"unknown ancillary chunks", Png({rgb, Chunk("vpAg", {1, 2}), idat, Chunk("zzZz", {}), iend}),
                 Error::Ok, base});
    c.push_back({"animation chunks: the default image shows",
                 Png({rgb, Chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0}), Chunk("fcTL", Bytes(26, 0)), idat,
                      Chunk("fdAT", Bytes(30, 7)), iend}),
                 Error::Ok, base});
    c.push_back({"damaged ancillary chunk", Png({rgb, Damaged(text), idat, Damaged(text), iend}), Error::Ok, base});
    // The key is the first pixel's colour: kept, it would make that pixel transparent.
    c.push_back({"damaged tRNS is dropped", Png({rgb, Damaged(Chunk("tRNS", {0, 0, 0, 3, 0, 2})), idat, iend}),
                 Error::Ok, base});
    c.push_back({"bytes after IEND", Concat({base, Bytes(100, 0xEE)}), Error::Ok, base});
    c.push_back({"suggested palette in an RGB image", Png({rgb, plte, idat, iend}), Error::Ok, base});
    {
        // Each byte of the zlib stream, header and Adler-32 included, gets an IDAT of its own, so
        // every multi-byte field and deflate code that can be split across chunks is split.
        Bytes split = Png({rgb});
        for (size_t i = 0; i < stream.size(); i++) {
            split = Concat({split, Chunk("IDAT", {stream[i]}), Chunk("IDAT", {})});
        }
        c.push_back({"one IDAT per byte, empty ones between", Concat({split, iend}), Error::Ok, base});
    }
    c.push_back({"bytes after the stream in the IDAT", Png({rgb, Chunk("IDAT", Concat({stream, Bytes(9, 1)})), iend}),
                 Error::Ok, base});
    c.push_back({"IDAT after the end of the stream", Png({rgb, idat, Chunk("IDAT", {1, 2, 3}), iend}), Error::Ok, base});
    // The image needs 3 rows of 1 + 15 bytes, 48 in all; the 70000 that follow belong to the same
    // valid stream.
    c.push_back({"stream goes on past the image",
                 Png({rgb, Chunk("IDAT", qwtest::Zlib(Concat({Rows(3), Bytes(70000, 3)}))), iend}), Error::Ok, base});
    // Once the image is complete, nothing after it matters.
    c.push_back({"bad CRC: IDAT after the stream", Png({rgb, idat, Damaged(Chunk("IDAT", {1})), iend}), Error::Ok, base});
    c.push_back({"bad CRC: second IDAT after the stream",
                 Png({rgb, idat, Chunk("IDAT", Bytes(32, 1)), Damaged(Chunk("IDAT", {1})), iend}), Error::Ok, base});
    c.push_back({"bad CRC: IEND", Png({rgb, idat, Damaged(iend)}), Error::Ok, base});
    c.push_back({"IEND with data", Png({rgb, idat, Chunk("IEND", {0})}), Error::Ok, base});
    c.push_back({"no IEND", Png({rgb, idat}), Error::Ok, base});
    // Drops the last byte of IEND's CRC.
    c.push_back({"file ends inside IEND", Bytes(base.begin(), base.end() - 1), Error::Ok, base});
    // The capital Q marks the chunk as critical. It is tolerated here because the image is already
    // complete; the same chunk between two halves of the image data is refused further down.
    c.push_back({"unknown critical chunk after IDAT", Png({rgb, idat, Chunk("QUIT", {}), iend}), Error::Ok, base});
    c.push_back({"PLTE after IDAT", Png({pal, plte, palIdat, plte, iend}), Error::Ok, palBase});
    // The key is again the first pixel's colour, so applying this late tRNS would show.
    c.push_back({"tRNS after IDAT", Png({rgb, idat, Chunk("tRNS", {0, 0, 0, 3, 0, 2}), iend}), Error::Ok, base});
    c.push_back({"bKGD after IDAT", Png({rgb, idat, Chunk("bKGD", Bytes(6, 0)), iend}), Error::Ok, base});
    // Ancillary chunks that do not fit are ignored as if absent; the key
    // {0, 3, 2} is the first pixel's colour, so a kept one would show.
    {
        const Bytes key = Chunk("tRNS", {0, 0, 0, 3, 0, 2}), otherKey = Chunk("tRNS", {0, 50, 0, 3, 0, 2});
        // No pixel has the colour (50, 3, 2), so if the second key replaced the first, the first
        // pixel would come out opaque and differ from the reference.
        c.push_back({"two tRNS: the first is kept", Png({rgb, key, otherKey, idat, iend}), Error::Ok,
                     Png({rgb, key, idat, iend})});
        c.push_back({"PLTE after tRNS in an RGB image", Png({rgb, key, plte, idat, iend}), Error::Ok,
                     Png({rgb, key, idat, iend})});
    }
    // Row 0 uses index 0, so an alpha of 0 for that entry would show if this early tRNS were kept.
    c.push_back({"tRNS before PLTE", Png({pal, Chunk("tRNS", {0}), plte, palIdat, iend}), Error::Ok, palBase});
    c.push_back({"bKGD before PLTE", Png({pal, Chunk("bKGD", {0}), plte, palIdat, iend}), Error::Ok, palBase});
    c.push_back({"PLTE in a grey image", Png({grey, plte, Chunk("IDAT", qwtest::Zlib(Rows(1))), iend}), Error::Ok,
                 Png({grey, Chunk("IDAT", qwtest::Zlib(Rows(1))), iend})});
    // Four bytes are not whole entries. An RGB image can do without its palette, so this is
    // ignored, whereas the same chunk in a palette image gives `BadPalette`.
    c.push_back({"invalid suggested palette in an RGB image", Png({rgb, Chunk("PLTE", {1, 2, 3, 4}), idat, iend}),
                 Error::Ok, base});
    // The whole chunk is dropped rather than cut to the 6 entries: its first alphas are 0 and
    // would make row 0 transparent.
    c.push_back({"tRNS longer than the palette", Png({pal, plte, Chunk("tRNS", Bytes(7, 0)), palIdat, iend}), Error::Ok,
                 palBase});
    c.push_back({"grey tRNS of 3 bytes", Png({grey, Chunk("tRNS", {0, 0, 0}), Chunk("IDAT", qwtest::Zlib(Rows(1))), iend}),
                 Error::Ok, Png({grey, Chunk("IDAT", qwtest::Zlib(Rows(1))), iend})});
    c.push_back({"RGB tRNS of 2 bytes", Png({rgb, Chunk("tRNS", {0, 0}), idat, iend}), Error::Ok, base});
    c.push_back({"tRNS in an RGBA image",
                 Png({Ihdr(kW, kH, 8, 6), Chunk("tRNS", Bytes(6, 0)), Chunk("IDAT", qwtest::Zlib(Rows(4))), iend}),
                 Error::Ok, Png({Ihdr(kW, kH, 8, 6), Chunk("IDAT", qwtest::Zlib(Rows(4))), iend})});
    c.push_back({"palette bKGD of 2 bytes", Png({pal, plte, Chunk("bKGD", {0, 0}), palIdat, iend}), Error::Ok, palBase});
    c.push_back({"RGB bKGD of 2 bytes", Png({rgb, Chunk("bKGD", {0, 0}), idat, iend}), Error::Ok, base});

    // Refused.
    c.push_back({"empty file", {}, Error::BadSignature, {}});
    // A complete signature with nothing after it counts as truncated; with no bytes at all, the
    // signature itself is what fails.
    c.push_back({"signature only", qwtest::Signature(), Error::Truncated, {}});
    c.push_back({"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, Error::BadSignature, {}});
    c.push_back({"chunk before IHDR", Png({text, rgb, idat, iend}), Error::BadHeader, {}});
    c.push_back({"no IHDR", Png({idat, iend}), Error::BadHeader, {}});
    c.push_back({"two IHDR", Png({rgb, rgb, idat, iend}), Error::BadHeader, {}});
    // The data is 12 bytes instead of 13: the interlace method is absent.
    c.push_back({"IHDR too short", Png({IhdrBytes({0, 0, 0, 5, 0, 0, 0, 3, 8, 2, 0, 0}), idat, iend}),
                 Error::BadHeader, {}});
    c.push_back({"width 0", Png({Ihdr(0, kH, 8, 2), idat, iend}), Error::BadHeader, {}});
    c.push_back({"height 0", Png({Ihdr(kW, 0, 8, 2), idat, iend}), Error::BadHeader, {}});
    // PNG limits dimensions to 2^31 - 1, so this is the first width that is too large. It must
    // fail as a bad header, not as `TooLarge`.
    c.push_back({"width 2^31", Png({Ihdr(0x80000000u, 1, 8, 2), idat, iend}), Error::BadHeader, {}});
    c.push_back({"RGB of 4 bits", Png({Ihdr(kW, kH, 4, 2), idat, iend}), Error::BadHeader, {}});
    c.push_back({"palette of 16 bits", Png({Ihdr(kW, kH, 16, 3), plte, idat, iend}), Error::BadHeader, {}});
    c.push_back({"grey+alpha of 4 bits", Png({Ihdr(kW, kH, 4, 4), idat, iend}), Error::BadHeader, {}});
    c.push_back({"colour type 7", Png({Ihdr(kW, kH, 8, 7), idat, iend}), Error::BadHeader, {}});
    c.push_back({"compression method 1",
                 Png({IhdrBytes({0, 0, 0, kW, 0, 0, 0, kH, 8, 2, 1, 0, 0}), idat, iend}), Error::BadHeader, {}});
    c.push_back({"filter method 1", Png({IhdrBytes({0, 0, 0, kW, 0, 0, 0, kH, 8, 2, 0, 1, 0}), idat, iend}),
                 Error::BadHeader, {}});
    c.push_back({"interlace method 2", Png({Ihdr(kW, kH, 8, 2, 2), idat, iend}), Error::BadHeader, {}});
    c.push_back({"bad CRC: IHDR", Png({Damaged(rgb), idat, iend}), Error::BadCrc, {}});
    c.push_back({"bad CRC: PLTE", Png({pal, Damaged(plte), palIdat, iend}), Error::BadCrc, {}});
    c.push_back({"bad CRC: IDAT", Png({rgb, Damaged(idat), iend}), Error::BadCrc, {}});
    c.push_back({"unknown critical chunk", Png({rgb, Chunk("QUIT", {1}), idat, iend}), Error::UnknownCriticalChunk, {}});
    c.push_back({"two PLTE", Png({pal, plte, plte, palIdat, iend}), Error::BadChunkOrder, {}});
    {
        // The first 10 bytes are the 2-byte zlib header and 8 bytes of deflate data, too little to
        // complete the image. In the cases below the decoder therefore still needs `half2`, which
        // is why faults forgiven after a complete image are errors here.
        const Bytes half1 = Chunk("IDAT", Bytes(stream.begin(), stream.begin() + 10));
        const Bytes half2 = Chunk("IDAT", Bytes(stream.begin() + 10, stream.end()));
        c.push_back({"IDAT chunks not consecutive", Png({rgb, half1, text, half2, iend}), Error::BadChunkOrder, {}});
        c.push_back({"unknown critical chunk inside the image data", Png({rgb, half1, Chunk("QUIT", {}), half2, iend}),
                     Error::UnknownCriticalChunk, {}});
        c.push_back({"bad CRC: IDAT still needed", Png({rgb, half1, Damaged(half2), iend}), Error::BadCrc, {}});
        // The file simply stops, hence `Truncated`. Where an IEND follows incomplete image data,
        // as in the cases further down, the result is `MissingImageData`.
        c.push_back({"no IEND, image data cut", Png({rgb, half1}), Error::Truncated, {}});
    }
    c.push_back({"palette image without PLTE", Png({pal, palIdat, iend}), Error::BadPalette, {}});
    c.push_back({"empty PLTE", Png({pal, Chunk("PLTE", {}), palIdat, iend}), Error::BadPalette, {}});
    c.push_back({"PLTE not a multiple of 3", Png({pal, Chunk("PLTE", {1, 2, 3, 4}), palIdat, iend}), Error::BadPalette, {}});
    // 771 bytes are 257 entries of 3, one more than an 8-bit index can address.
    c.push_back({"PLTE of 257 entries", Png({pal, Chunk("PLTE", Bytes(771, 0)), palIdat, iend}), Error::BadPalette, {}});
    c.push_back({"chunk type not letters", Png({rgb, Chunk("te#t", {}), idat, iend}), Error::BadChunk, {}});
    {
        Bytes huge = text;
        // The CRC covers type and data but not the length, so it still matches and the length
        // alone is at fault.
        huge[0] = 0x80;  // length 2^31 + 10
        c.push_back({"chunk length above 2^31-1", Png({rgb, huge, idat, iend}), Error::BadChunk, {}});
    }
    c.push_back({"no IDAT", Png({rgb, iend}), Error::MissingImageData, {}});
    c.push_back({"only an empty IDAT", Png({rgb, Chunk("IDAT", {}), iend}), Error::MissingImageData, {}});
    // The stream is valid and complete, with a correct Adler-32, but inflates to 32 of the 48
    // bytes needed.
    c.push_back({"stream ends a row early", Png({rgb, Chunk("IDAT", qwtest::Zlib(Rows(3, kH - 1))), iend}),
                 Error::MissingImageData, {}});
    // Takes away the 4 bytes of Adler-32 and the last 4 of the deflate data.
    c.push_back({"stream cut short", Png({rgb, Chunk("IDAT", Bytes(stream.begin(), stream.end() - 8)), iend}),
                 Error::MissingImageData, {}});
    // IEND takes 12 bytes, so cutting 14 also removes the last 2 bytes of the IDAT's CRC.
    c.push_back({"file ends inside a chunk", Bytes(base.begin(), base.end() - 14), Error::Truncated, {}});
    {
        Bytes z = stream;
        // The two header bytes, read as one big-endian number, must be a multiple of 31; changing
        // the lowest bit breaks that.
        z[1] ^= 0x01;  // the check bits
        c.push_back({"zlib header wrong", Png({rgb, Chunk("IDAT", z), iend}), Error::BadZlibHeader, {}});
        z = stream;
        z[z.size() - 1] ^= 0x01;
        c.push_back({"Adler-32 wrong", Png({rgb, Chunk("IDAT", z), iend}), Error::BadAdler, {}});
        z = {0x78, 0x9C, 0x07};  // block type 3
        c.push_back({"invalid deflate data", Png({rgb, Chunk("IDAT", z), iend}), Error::BadDeflate, {}});
        // Just the checksum is missing here, so all rows can be inflated, yet the file is refused:
        // the stream has to end properly, not merely yield enough bytes.
        z = Bytes(stream.begin(), stream.end() - 4);
        c.push_back({"no Adler-32 after the last row", Png({rgb, Chunk("IDAT", z), iend}), Error::BadDeflate, {}});
    }
    c.push_back({"filter type 5", Png({rgb, Chunk("IDAT", qwtest::Zlib(Rows(3, kH, 5))), iend}), Error::BadFilter, {}});
    // 16385 * 16384 * 4 is 65536 bytes over 2^30, a single column too many.
    c.push_back({"output above 1 GiB", Png({Ihdr(16385, 16384, 8, 2), idat, iend}), Error::TooLarge, {}});
    // Both dimensions pass the header check, so the size calculation has to cope with them: at 8
    // bytes per pixel the rows come to nearly 2^65 bytes, which would wrap in 64 bits.
    c.push_back({"largest dimensions", Png({Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 6), idat, iend}), Error::TooLarge, {}});
    return c;
}

TEST(Structure, CraftedFiles) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        qwtest::Rgba8Image out;
        const Error e = qwtest::CoreDecode(c.png, PixelFormat::Rgba8, &out);
        // An assertion that fails here ends the test, so the cases after it do not run.
        ASSERT_EQ(e, c.expected) << "got \"" << qwpng::ErrorText(e) << "\"";
        if (c.expected == Error::Ok) {
            qwtest::Rgba8Image expected;
            // The reference comes from `sameAs`, not from `c.png`, so how libspng treats the
            // unusual file plays no part.
            ASSERT_TRUE(qwtest::SpngDecode(c.sameAs, &expected));
            EXPECT_TRUE(out.pixels == expected.pixels);
        }
    }
}

// Exactly 1 GiB of output is allowed; ReadImageInfo says so without
// touching the (missing) image data.
TEST(Structure, OneGibibyteIsTheLimit) {
    // The image data must be able to hold the image: its 805 MB of rows
    // need 780 KB of deflate data at the least.
    const Bytes png = Png({Ihdr(16384, 16384, 8, 2), Chunk("IDAT", Bytes(800000, 0)), Chunk("IEND", {})});
    qwpng::ImageInfo info;
    // 16384 * 16384 * 4 is exactly 2^30. One more column is refused in the table above, so the two
    // together pin the limit.
    EXPECT_EQ(qwpng::ReadImageInfo(png.data(), png.size(), &info), Error::Ok);
    EXPECT_EQ(info.width, 16384u);
}

// Whatever is left in the stream after the last row is inflated only so far:
// here 1 pixel is followed by 64 MiB of zeros. The stream's Adler-32 is made
// wrong, so the decode succeeding shows it stopped well before the end (the
// budget is a little over the image size) instead of working through it all.
TEST(Structure, LeftoverDataIsBounded) {
    // Filter type 0 and the one RGB pixel (1, 2, 3); everything `resize` adds is leftover.
    Bytes rows = {0, 1, 2, 3};
    rows.resize(64u << 20, 0);
    Bytes stream = qwtest::Zlib(rows, 9);
    stream.back() ^= 1;
    const Bytes png = Png({Ihdr(1, 1, 8, 2), Chunk("IDAT", stream), Chunk("IEND", {})});
    qwtest::Rgba8Image out;
    ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Rgba8, &out), Error::Ok);
    EXPECT_EQ(out.pixels, (Bytes{1, 2, 3, 255}));
    // The same damage within reach is found.
    rows.resize(4 + 1000);
    // With 1000 leftover bytes the decoder reaches the end of the stream and compares the
    // checksum. This shows that the success above came from stopping early, not from ignoring the
    // Adler-32.
    stream = qwtest::Zlib(rows, 9);
    stream.back() ^= 1;
    const Bytes near = Png({Ihdr(1, 1, 8, 2), Chunk("IDAT", stream), Chunk("IEND", {})});
    EXPECT_EQ(qwtest::CoreDecode(near, PixelFormat::Rgba8, &out), Error::BadAdler);
}

TEST(Structure, PaletteIndexBeyondThePaletteIsOpaqueBlack) {
    // Two entries, both transparent; indices 0, 1, 2, 255.
    const Bytes png = Png({Ihdr(4, 1, 8, 3), Chunk("PLTE", {10, 20, 30, 40, 50, 60}), Chunk("tRNS", {0, 0}),
                           Chunk("IDAT", qwtest::Zlib({0, 0, 1, 2, 255})), Chunk("IEND", {})});
    qwtest::Rgba8Image rgba, bgrx;
    ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Rgba8, &rgba), Error::Ok);
    // The transparent entries keep their colours with alpha 0, while indices 2 and 255, which have
    // no entry, become 0, 0, 0, 255.
    EXPECT_EQ(rgba.pixels, (Bytes{10, 20, 30, 0, 40, 50, 60, 0, 0, 0, 0, 255, 0, 0, 0, 255}));
    ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Bgrx8Composited, &bgrx), Error::Ok);
    // Without a bKGD the background is white, so the two transparent pixels turn white and the two
    // opaque black ones stay black. The fourth byte is 0 in this format.
    EXPECT_EQ(bgrx.pixels, (Bytes{255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Structure, BadArguments) {
    const Bytes png = Png({Ihdr(kW, kH, 8, 2), Chunk("IDAT", qwtest::Zlib(Rows(3))), Chunk("IEND", {})});
    qwpng::ImageInfo info;
    // The image takes 5 * 3 * 4 = 60 bytes; the other 64 are spare.
    Bytes out(kW * kH * 4 + 64);
    EXPECT_EQ(qwpng::ReadImageInfo(nullptr, 100, &info), Error::BadArgument);
    EXPECT_EQ(qwpng::ReadImageInfo(png.data(), png.size(), nullptr), Error::BadArgument);
    EXPECT_EQ(qwpng::DecodeImage(nullptr, 100, PixelFormat::Rgba8, out.data(), kW * 4), Error::BadArgument);
    EXPECT_EQ(qwpng::DecodeImage(png.data(), png.size(), PixelFormat::Rgba8, nullptr, kW * 4), Error::BadArgument);
    // A row needs 20 bytes, so a stride of 19 is the largest that is too small.
    EXPECT_EQ(qwpng::DecodeImage(png.data(), png.size(), PixelFormat::Rgba8, out.data(), kW * 4 - 1),
              Error::BadArgument);
    EXPECT_EQ(qwpng::DecodeImage(png.data(), png.size(), PixelFormat(7), out.data(), kW * 4), Error::BadArgument);
    // The same call with every argument valid succeeds, so each error above is due to the one
    // argument changed.
    EXPECT_EQ(qwpng::DecodeImage(png.data(), png.size(), PixelFormat::Rgba8, out.data(), kW * 4), Error::Ok);
    // Relies on the codes being consecutive with `OutOfMemory` last; a code added after it would
    // need this bound moved for its text to be checked.
    for (int e = int(Error::Ok); e <= int(Error::OutOfMemory); e++) {
        EXPECT_STRNE(qwpng::ErrorText(Error(e)), "unknown error");
    }
}

// Every copy of a file shortened into its image data fails cleanly; one
// that loses only what follows the last IDAT chunk loads. Damage to one byte
// fails when it hits the signature, a chunk's length or type, or anything of
// a critical chunk up to the end of the image data; inside an ancillary
// chunk's data or CRC, or after the image data, it loses nothing needed.
// The sanitizers watch for anything worse along the way.
TEST(Structure, EveryTruncationAndByteDamage) {
    for (const char* name : {"basi3p02.png", "tbrn2c08.png", "basi4a16.png", "ccwn3p08.png"}) {
        SCOPED_TRACE(name);
        Bytes png;
        ASSERT_TRUE(qwtest::ReadBytes(qwtest::SuitePath(name), &png));
        // Which bytes belong to ancillary chunks' data and CRC, and where the
        // image data ends.
        std::vector<bool> survivable(png.size(), false);
        size_t imageEnd = 0;
        // Walks the chunks from just after the 8-byte signature. Each has 12 bytes besides its
        // data: length, type and CRC, 4 bytes each.
        for (size_t pos = 8; pos + 12 <= png.size();) {
            const size_t length = size_t(png[pos]) << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
            // Bit 5 of the type's first letter is set for lower case, which marks an ancillary
            // chunk.
            const bool ancillary = (png[pos + 4] & 0x20) != 0;
            // Starts after the length and type, which stay marked as not survivable even in an
            // ancillary chunk: damage there makes the chunk invalid or loses the start of the next
            // one.
            for (size_t i = pos + 8; i < pos + 12 + length; i++) survivable[i] = ancillary;
            pos += 12 + length;
            // `pos` is already at the next chunk, so going back by the data and 8 bytes gives the
            // start of this chunk's type. Each IDAT overwrites `imageEnd`, which leaves the end of
            // the last one.
            if (std::string(png.begin() + long(pos - length - 8), png.begin() + long(pos - length - 4)) == "IDAT") {
                imageEnd = pos;
            }
        }
        ASSERT_GT(imageEnd, 0u);
        // Overrides the marks made by the walk: after the image data even lengths, types and the
        // critical IEND may be damaged.
        for (size_t i = imageEnd; i < png.size(); i++) survivable[i] = true;
        qwtest::Rgba8Image out, whole;
        ASSERT_EQ(qwtest::CoreDecode(png, PixelFormat::Rgba8, &whole), Error::Ok);
        for (size_t n = 0; n < png.size(); n++) {
            const Error e = qwtest::CoreDecode(Bytes(png.begin(), png.begin() + long(n)), PixelFormat::Rgba8, &out);
            // At `n == imageEnd` the last IDAT is whole, CRC included, and the file must load
            // though nothing follows; one byte less must fail.
            if (n < imageEnd) {
                ASSERT_NE(e, Error::Ok) << "length " << n;
            } else {
                ASSERT_EQ(e, Error::Ok) << "length " << n;
                ASSERT_TRUE(out.pixels == whole.pixels) << "length " << n;
            }
        }
        for (size_t i = 0; i < png.size(); i++) {
            Bytes damaged = png;
            // 0x5A includes bit 6, which is set in every ASCII letter, so a damaged type byte is
            // never another letter and cannot turn one chunk type into another valid one.
            damaged[i] ^= 0x5A;
            const Error e = qwtest::CoreDecode(damaged, PixelFormat::Bgrx8Composited, &out);
            // Compares just the error code, not the pixels: a damaged tRNS or bKGD is dropped, so
            // the image may rightly look different.
            if (survivable[i]) {
                EXPECT_EQ(e, Error::Ok) << "byte " << i;
            } else {
                EXPECT_NE(e, Error::Ok) << "byte " << i;
            }
        }
    }
}

}  // namespace
