// The damaged files of damaged_files.h: four clean images (palette with
// tRNS, grey with a key, RGBA, interlaced RGB with a key), each given every
// defect that applies to it, and grey images whose tRNS and bKGD carry bits
// above the depth.
#include "damaged_files.h"

#include <initializer_list>

#include "png_bytes.h"

namespace qwdamage {

namespace {

// ---- Building files --------------------------------------------------------

using qwtest::Chunk;
using qwtest::Concat;
using qwtest::PutBe32;
using qwtest::Signature;
using qwtest::StoredZlib;

// Concatenates the parts in order. An empty list gives empty bytes, which is what the RGBA image
// needs, as it has no chunks between IHDR and IDAT.
Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Works on its own copy, so the caller's chunk stays intact. A chunk ends with its big-endian CRC,
// so flipping one bit of the last byte breaks the check and leaves length, type and data readable.
// The chunk must not be empty.
Bytes Damaged(Bytes chunk) {
    chunk.back() ^= 0x01;  // the CRC
    return chunk;
}

Bytes Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
    Bytes d;
    PutBe32(&d, width);
    PutBe32(&d, height);
    // The two zeros are the compression and filter methods, the only values PNG defines. With the
    // sizes this makes the 13 data bytes of an IHDR.
    d.insert(d.end(), {depth, colourType, 0, 0, interlace});
    return Chunk("IHDR", d);
}

// Rows of packed samples, each filtered with None, Sub or Up in turn, so
// that the decoder has to undo something.
void AppendFilteredRows(const std::vector<Bytes>& rows, size_t bytesPerPixel, Bytes* out) {
    // The filter cycle and the row above both start afresh on each call, so the first row is
    // always unfiltered and its predecessor counts as zeros. The interlaced image relies on this
    // by calling once per pass.
    for (size_t y = 0; y < rows.size(); y++) {
        const Bytes above = y > 0 ? rows[y - 1] : Bytes(rows[y].size(), 0);
        qwtest::AppendFilteredRow(rows[y], above, bytesPerPixel, int(y % 3), out);
    }
}

// ---- The clean images ------------------------------------------------------

struct Base {
    const char* name;
    Bytes ihdr;
    std::vector<Bytes> pre;  // the clean chunks between IHDR and IDAT
    // An index into `pre`, not a byte offset. For the palette image it is 1, between PLTE and the
    // clean tRNS, so an inserted tRNS comes before the genuine one.
    size_t ancillaryAt;      // where in `pre` ancillary chunks may go (after PLTE)
    Bytes raw;               // the filtered image data
    // Cutting this many bytes off the end of `raw` removes exactly one row, filter byte and all.
    size_t lastRow;          // bytes of the last row of the data, filter byte included
    Bytes otherTrns;         // a tRNS for this image that would show, if it were used
    Bytes otherBkgd;         // the same for bKGD
    Bytes thirdBkgd;         // another one, different from both
    bool palette;
    bool hasTrns;
};

Base PaletteBase() {
    // 5 x 4, indices (x + 2y) % 4; entry 0 transparent, entry 1 half.
    Base b;
    b.name = "palette+tRNS";
    b.ihdr = Ihdr(5, 4, 8, 3);
    // The tRNS covers two of the four entries; PNG treats the remaining ones, 2 and 3, as opaque.
    b.pre = {Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250}), Chunk("tRNS", {0, 128})};
    b.ancillaryAt = 1;
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < 4; y++) {
        Bytes row;
        for (uint32_t x = 0; x < 5; x++) row.push_back(uint8_t((x + 2 * y) % 4));
        rows.push_back(row);
    }
    AppendFilteredRows(rows, 1, &b.raw);
    // One filter byte and 5 one-byte indices.
    b.lastRow = 6;
    // Would make all four palette entries transparent.
    b.otherTrns = {0, 0, 0, 0};
    b.otherBkgd = {2};
    b.thirdBkgd = {3};
    b.palette = true;
    b.hasTrns = true;
    return b;
}

Base GreyBase() {
    // 6 x 4 grey, value 40 (x + y); 40 is transparent.
    Base b;
    b.name = "grey+tRNS";
    b.ihdr = Ihdr(6, 4, 8, 0);
    b.pre = {Chunk("tRNS", {0, 40})};
    b.ancillaryAt = 0;
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < 4; y++) {
        Bytes row;
        // The product wraps at 256: (5, 3) gives 320, stored as 64, and a sum of 7 gives 280,
        // stored as 24. No wrapped value comes back to the key 40, so only (1, 0) and (0, 1) are
        // transparent.
        for (uint32_t x = 0; x < 6; x++) row.push_back(uint8_t(40 * (x + y)));
        rows.push_back(row);
    }
    AppendFilteredRows(rows, 1, &b.raw);
    b.lastRow = 7;
    b.otherTrns = {0, 80};
    b.otherBkgd = {0, 100};
    b.thirdBkgd = {0, 200};
    b.palette = false;
    b.hasTrns = true;
    return b;
}

// The only base without chunks in `pre`, and the only one whose transparency is in the pixels
// themselves.
Base RgbaBase() {
    // 4 x 3 RGBA, alpha 0, 85, 170, 255 across.
    Base b;
    b.name = "RGBA";
    b.ihdr = Ihdr(4, 3, 8, 6);
    b.ancillaryAt = 0;
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < 3; y++) {
        Bytes row;
        for (uint32_t x = 0; x < 4; x++) {
            row.insert(row.end(), {uint8_t(x * 60), uint8_t(y * 80 + 10), uint8_t(200 - x * 30), uint8_t(x * 85)});
        }
        rows.push_back(row);
    }
    AppendFilteredRows(rows, 4, &b.raw);
    b.lastRow = 17;
    // The colour of pixel (1, 0): 60, 10, 170. Its alpha is 85, so taking this key seriously would
    // change that pixel.
    b.otherTrns = {0, 60, 0, 10, 0, 170};
    b.otherBkgd = {0, 10, 0, 20, 0, 30};
    b.thirdBkgd = {0, 200, 0, 100, 0, 50};
    b.palette = false;
    b.hasTrns = false;
    return b;
}

Base InterlacedBase() {
    // 9 x 9 RGB, Adam7 (every pass has pixels); the colour of (2, 1) is transparent.
    Base b;
    b.name = "interlaced RGB+tRNS";
    b.ihdr = Ihdr(9, 9, 8, 2, 1);
    auto colour = [](uint32_t x, uint32_t y) {
        return Bytes{uint8_t(x * 28), uint8_t(y * 28), uint8_t((x + y) * 14)};
    };
    // A key holds 16-bit big-endian samples even when the image has 8 bits, hence the zero before
    // each value. Colour (2, 1) is 56, 28, 42, which gives 0, 56, 0, 28, 0, 42.
    b.pre = {Chunk("tRNS", Concat({{0}, {colour(2, 1)[0]}, {0}, {colour(2, 1)[1]}, {0}, {colour(2, 1)[2]}}))};
    b.ancillaryAt = 0;
    // Each entry is read as first x, first y, x step, y step. A pass is stored as a small image of
    // its own, so its rows are collected and filtered separately from those of the other passes.
    for (const auto& p : qwtest::kAdam7) {
        std::vector<Bytes> rows;
        for (uint32_t y = p[1]; y < 9; y += p[3]) {
            Bytes row;
            for (uint32_t x = p[0]; x < 9; x += p[2]) {
                const Bytes c = colour(x, y);
                row.insert(row.end(), c.begin(), c.end());
            }
            rows.push_back(row);
        }
        AppendFilteredRows(rows, 3, &b.raw);
    }
    b.lastRow = 1 + 9 * 3;  // the last pass: odd rows, full width
    b.otherTrns = Concat({{0}, {colour(1, 1)[0]}, {0}, {colour(1, 1)[1]}, {0}, {colour(1, 1)[2]}});
    b.otherBkgd = {0, 10, 0, 20, 0, 30};
    b.thirdBkgd = {0, 200, 0, 100, 0, 50};
    b.palette = false;
    b.hasTrns = true;
    return b;
}

// ---- The defects -----------------------------------------------------------

struct Builder {
    // Both members refer to objects of the caller, which must outlive the builder; the finished
    // files are appended to `out`.
    const Base& b;
    std::vector<DamagedFile>* out;

    Bytes Idat() const { return Chunk("IDAT", StoredZlib(b.raw)); }
    Bytes Iend() const { return Chunk("IEND", {}); }
    // Ten data bytes: the keyword, its terminating zero and the text. The overlong length in
    // AfterTheImageData builds on this number.
    Bytes Text() const { return Chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}); }

    // The clean chunks before the image data, with `extra` at the place
    // for ancillary chunks (or at `at`, when given).
    Bytes Pre(std::initializer_list<Bytes> extra = {}, size_t at = size_t(-1)) const {
        // size_t(-1) stands for "not given", because 0 is a real position: before PLTE.
        if (at == size_t(-1)) at = b.ancillaryAt;
        std::vector<Bytes> pre = b.pre;
        // Inserts into a copy, so the base stays clean for the next defect. For the palette image,
        // position 0 gives extra, PLTE, tRNS; position 1 gives PLTE, extra, tRNS; position 2 puts
        // the extra last. The position must not exceed the size of `pre`.
        pre.insert(pre.begin() + long(at), extra.begin(), extra.end());
        return Join(pre);
    }
    Bytes Head() const { return Concat({Signature(), b.ihdr}); }
    Bytes Clean() const { return Concat({Head(), Pre(), Idat(), Iend()}); }
    // The image data in two IDAT chunks, and what goes between them.
    Bytes Split(const Bytes& between, bool damageSecond = false) const {
        // The compressed stream is cut in the middle and each half gets a chunk with its own valid
        // CRC. With nothing in between, the result is still a correct file, since PNG lets the
        // stream run over consecutive IDAT chunks.
        const Bytes z = StoredZlib(b.raw);
        const size_t half = z.size() / 2;
        Bytes second = Chunk("IDAT", Bytes(z.begin() + long(half), z.end()));
        if (damageSecond) second = Damaged(second);
        return Concat({Chunk("IDAT", Bytes(z.begin(), z.begin() + long(half))), between, second});
    }

    // Most tolerated defects must leave the picture as it was, so the clean file of the same base
    // is the reference. The longer form is for cases where an added chunk rightly changes the
    // result.
    void Loads(const char* defect, const Bytes& png) const { Loads(defect, png, Clean()); }
    void Loads(const char* defect, const Bytes& png, const Bytes& clean) const {
        DamagedFile f;
        f.name = std::string(b.name) + ": " + defect;
        f.png = png;
        f.clean = clean;
        out->push_back(f);
    }
    // Records the expected error by name and leaves `clean` unset, as there is no picture to
    // compare.
    void Refused(const char* defect, const Bytes& png, const char* error) const {
        DamagedFile f;
        f.name = std::string(b.name) + ": " + defect;
        f.png = png;
        f.refusal = error;
        out->push_back(f);
    }

    // Everything up to the end of the image data is intact in these files, and the defect comes
    // only afterwards, so each is expected to give the clean picture. Several of the same defects
    // are listed in Refusals when they come earlier.
    void AfterTheImageData() const {
        const Bytes image = Concat({Head(), Pre(), Idat()});
        const Bytes iend = Iend();
        Bytes longChunk = Text();
        // This is the top byte of the big-endian length. The CRC covers type and data but not the
        // length, so it still matches and the length is the only defect.
        longChunk[0] = 0x80;  // length 2^31 + 10
        Loads("no IEND", image);
        // An IEND chunk has 12 bytes; 7 of them are the length and three letters of the type.
        Loads("file ends inside IEND", Concat({image, Bytes(iend.begin(), iend.begin() + 7)}));
        Loads("IEND with a bad CRC", Concat({image, Damaged(iend)}));
        Loads("IEND with data", Concat({image, Chunk("IEND", {0})}));
        // Read as a chunk, these bytes give a length of 0xEEEEEEEE and a type that is not letters.
        Loads("garbage instead of IEND", Concat({image, Bytes(40, 0xEE)}));
        Loads("garbage after IEND", Concat({image, iend, Bytes(40, 0xEE)}));
        Loads("damaged tEXt after the image data", Concat({image, Damaged(Text()), iend}));
        // The capital first letter marks a chunk as critical in PNG.
        Loads("unknown critical chunk after the image data", Concat({image, Chunk("QUIT", {1}), iend}));
        // A valid header for a 1 x 1 grey image, so a reader that accepted it would change the
        // size and format.
        Loads("second IHDR after the last IDAT", Concat({image, Ihdr(1, 1, 8, 0), iend}));
        Loads("chunk length above 2^31-1 after the image data", Concat({image, longChunk, iend}));
        Loads("chunk type not letters after the image data", Concat({image, Chunk("te#t", {}), iend}));
        // The compressed stream has already ended in the IDAT before, so no pixel depends on this
        // one. Refusals has the opposite case, where the damaged IDAT carries rows.
        Loads("IDAT with a bad CRC after the end of the stream", Concat({image, Damaged(Chunk("IDAT", {1, 2, 3})), iend}));
        Loads("tRNS after IDAT", Concat({image, Chunk("tRNS", b.otherTrns), iend}));
        Loads("bKGD after IDAT", Concat({image, Chunk("bKGD", b.otherBkgd), iend}));
        Loads("PLTE after IDAT", Concat({image, Chunk("PLTE", {9, 9, 9, 8, 8, 8}), iend}));
    }

    void AncillaryBeforeTheImageData() const {
        const Bytes head = Head(), idat = Idat(), iend = Iend();
        Loads("damaged tEXt", Concat({head, Pre({Damaged(Text())}), idat, iend}));
        // Each of these would show if it were taken for the image's own.
        Loads("damaged tRNS", Concat({head, Pre({Damaged(Chunk("tRNS", b.otherTrns))}), idat, iend}));
        // None of the clean images has a bKGD, so the expected result is an image with no
        // background at all.
        Loads("damaged bKGD", Concat({head, Pre({Damaged(Chunk("bKGD", b.otherBkgd))}), idat, iend}));
        if (b.hasTrns) {
            // Placed at the end of `pre`, after the clean tRNS, so that the genuine one is the
            // first.
            Loads("second tRNS: the first is kept", Concat({head, Pre({Chunk("tRNS", b.otherTrns)}, b.pre.size()), idat, iend}));
        }
        {
            // The first bKGD is valid and takes effect, so the plain clean image would be the
            // wrong reference; the expected file carries this chunk alone.
            const Bytes first = Chunk("bKGD", b.thirdBkgd);
            Loads("second bKGD: the first is kept", Concat({head, Pre({first, Chunk("bKGD", b.otherBkgd)}), idat, iend}),
                  Concat({head, Pre({first}), idat, iend}));
        }
        const Bytes shortTrns = Chunk("tRNS", Bytes(b.otherTrns.begin(), b.otherTrns.end() - 1));
        const Bytes longTrns = Chunk("tRNS", Concat({b.otherTrns, {0}}));
        if (b.palette) {
            // Five entries for a palette of four. All are zero, so using even the first four would
            // make the image fully transparent.
            Loads("tRNS longer than the palette", Concat({head, Pre({Chunk("tRNS", {0, 0, 0, 0, 0})}), idat, iend}));
            // The palette has entries 0 to 3.
            Loads("bKGD index past the palette", Concat({head, Pre({Chunk("bKGD", {4})}), idat, iend}));
            Loads("bKGD of 2 bytes", Concat({head, Pre({Chunk("bKGD", {0, 2})}), idat, iend}));
            // Before the palette they refer to: misplaced.
            Loads("tRNS before PLTE", Concat({head, Pre({Chunk("tRNS", b.otherTrns)}, 0), idat, iend}));
            Loads("bKGD before PLTE", Concat({head, Pre({Chunk("bKGD", b.otherBkgd)}, 0), idat, iend}));
        } else {
            Loads("tRNS one byte short", Concat({head, Pre({shortTrns}), idat, iend}));
            Loads("tRNS one byte long", Concat({head, Pre({longTrns}), idat, iend}));
            // Takes the low byte of the first sample, 100 for grey, so the value is plausible and
            // only the length is wrong.
            Loads("bKGD of 1 byte", Concat({head, Pre({Chunk("bKGD", {b.otherBkgd[1]})}), idat, iend}));
            Loads("bKGD one byte long", Concat({head, Pre({Chunk("bKGD", Concat({b.otherBkgd, {0}}))}), idat, iend}));
            // A palette outside palette images is only a suggestion.
            Loads("valid PLTE", Concat({head, Pre({Chunk("PLTE", {1, 2, 3, 4, 5, 6})}), idat, iend}));
            // PNG wants PLTE before tRNS and bKGD. Here the late palette must not cost the image
            // the key or background already read, so the reference has the same bKGD and no PLTE.
            Loads("PLTE after tRNS and bKGD", Concat({head, Pre({Chunk("bKGD", b.thirdBkgd), Chunk("PLTE", {1, 2, 3})}, b.pre.size()), idat, iend}),
                  Concat({head, Pre({Chunk("bKGD", b.thirdBkgd)}, b.pre.size()), idat, iend}));
            Loads("invalid PLTE of 4 bytes", Concat({head, Pre({Chunk("PLTE", {1, 2, 3, 4})}), idat, iend}));
            // 771 bytes are 257 entries of 3, one more than the 256 allowed.
            Loads("invalid PLTE of 257 entries", Concat({head, Pre({Chunk("PLTE", Bytes(771, 7))}), idat, iend}));
        }
        // True for the RGBA image only.
        if (!b.hasTrns && !b.palette) {
            // The image has an alpha channel already.
            Loads("tRNS in an image with alpha", Concat({head, Pre({Chunk("tRNS", b.otherTrns)}), idat, iend}));
        }
    }

    void Refusals() const {
        const Bytes head = Head(), pre = Pre(), idat = Idat(), iend = Iend();
        Bytes badSignature = Clean();
        badSignature[1] ^= 0x20;  // "pNG"
        Refused("bad signature", badSignature, "BadSignature");
        {
            Bytes ihdr = b.ihdr;
            // The first 8 skips the chunk's length and type, the second skips width and height in
            // the data. The chunk is then rebuilt with a fresh CRC, so that the depth is refused
            // and not the checksum.
            ihdr[8 + 8] = 3;  // bit depth 3
            const Bytes fixed = Chunk("IHDR", Bytes(ihdr.begin() + 8, ihdr.end() - 4));
            Refused("IHDR with bit depth 3", Concat({Signature(), fixed, pre, idat, iend}), "BadHeader");
        }
        Refused("IHDR with a bad CRC", Concat({Signature(), Damaged(b.ihdr), pre, idat, iend}), "BadCrc");
        Refused("no IHDR", Concat({Signature(), pre, idat, iend}), "BadHeader");
        Refused("a second IHDR before IDAT", Concat({head, b.ihdr, pre, idat, iend}), "BadHeader");
        Refused("IDAT with a bad CRC", Concat({head, pre, Damaged(idat), iend}), "BadCrc");
        Refused("second IDAT of the image data with a bad CRC", Concat({head, pre, Split({}, true), iend}), "BadCrc");
        Refused("unknown critical chunk before the image data", Concat({head, Pre({Chunk("QUIT", {})}), idat, iend}),
                "UnknownCriticalChunk");
        // The chunk also splits the image data, yet the expected error is the unknown type; the
        // next case, with a harmless tEXt, expects the order error.
        Refused("unknown critical chunk inside the image data", Concat({head, pre, Split(Chunk("QUIT", {})), iend}),
                "UnknownCriticalChunk");
        Refused("image data split by a tEXt chunk", Concat({head, pre, Split(Text()), iend}), "BadChunkOrder");
        Refused("chunk type not letters before IDAT", Concat({head, Pre({Chunk("te#t", {})}), idat, iend}), "BadChunk");
        {
            Bytes raw = b.raw;
            // The first byte of the data is the first row's filter type, and PNG defines 0 to 4.
            // StoredZlib runs after the change, so the stream and its checksum are valid.
            raw[0] = 5;
            Refused("filter type 5", Concat({head, pre, Chunk("IDAT", StoredZlib(raw)), iend}), "BadFilter");
            Refused("image data ends before the last row",
                    Concat({head, pre, Chunk("IDAT", StoredZlib(Bytes(b.raw.begin(), b.raw.end() - long(b.lastRow)))), iend}),
                    "MissingImageData");
            // Every row is there but the stream does not end: bad compressed
            // data, however small the image (a small one is inflated whole
            // before its first row is handed out).
            Bytes open = StoredZlib(b.raw);
            // The last four bytes of a zlib stream are its Adler-32.
            open.resize(open.size() - 4);
            Refused("rows complete, no Adler-32", Concat({head, pre, Chunk("IDAT", open), iend}), "BadDeflate");
            // Byte 2 follows the two-byte zlib header and starts the deflate block; its lowest bit
            // marks the last block. With the Adler-32 already cut off, the decoder has to look for
            // another block and finds no data.
            open[2] = 0;  // the only block, now not the last
            Refused("rows complete in a block that is not the last",
                    Concat({head, pre, Chunk("IDAT", open), iend}), "BadDeflate");
        }
        // 0x78 0x01 is a valid zlib header. The low three bits of 0x07 mean last block and type 3,
        // which deflate reserves.
        Refused("invalid deflate block type", Concat({head, pre, Chunk("IDAT", {0x78, 0x01, 0x07, 0, 0, 0, 0}), iend}),
                "BadDeflate");
        {
            Bytes z = StoredZlib(b.raw);
            z.back() ^= 0x01;
            Refused("bad Adler-32", Concat({head, pre, Chunk("IDAT", z), iend}), "BadAdler");
            z = StoredZlib(b.raw);
            // Read as a big-endian number, the two header bytes must be a multiple of 31, which
            // flipping one bit breaks.
            z[1] ^= 0x01;
            Refused("bad zlib header", Concat({head, pre, Chunk("IDAT", z), iend}), "BadZlibHeader");
        }
        Refused("no IDAT", Concat({head, pre, iend}), "MissingImageData");
        // The image data is complete but comes after IEND, so it must not count.
        Refused("IEND before IDAT", Concat({head, pre, iend, idat, iend}), "MissingImageData");
        {
            const Bytes image = Concat({head, pre, idat});
            // Removes the chunk's CRC and the last 6 bytes of its data.
            Refused("file ends inside IDAT", Bytes(image.begin(), image.end() - 10), "Truncated");
            const Bytes split = Concat({head, pre, Split({})});
            // Removes the CRC and two bytes of the Adler-32, so all rows are present and the file
            // still counts as cut short.
            Refused("file ends inside the second IDAT", Bytes(split.begin(), split.end() - 6), "Truncated");
            const Bytes z = StoredZlib(b.raw);
            const Bytes firstHalf = Chunk("IDAT", Bytes(z.begin(), z.begin() + long(z.size() / 2)));
            // The file stops exactly between two chunks. Without an IEND this is expected to be a
            // truncated file, unlike the cases above where IEND arrives and the data is reported
            // missing.
            Refused("file ends after the first of two IDAT", Concat({head, pre, firstHalf}), "Truncated");
        }
        if (b.palette) {
            const Bytes plte = b.pre[0];
            // The iterator pair builds a list of the clean chunks without the first, PLTE, which
            // leaves the tRNS.
            Refused("no PLTE", Concat({head, Join({b.pre.begin() + 1, b.pre.end()}), idat, iend}), "BadPalette");
            Refused("PLTE of 4 bytes", Concat({head, Chunk("PLTE", {1, 2, 3, 4}), idat, iend}), "BadPalette");
            Refused("PLTE with a bad CRC", Concat({head, Damaged(plte), Join({b.pre.begin() + 1, b.pre.end()}), idat, iend}),
                    "BadCrc");
            Refused("two PLTE", Concat({head, plte, pre, idat, iend}), "BadChunkOrder");
        } else {
            // A damaged critical chunk, even one that would be ignored.
            Refused("PLTE with a bad CRC", Concat({head, Pre({Damaged(Chunk("PLTE", {1, 2, 3}))}), idat, iend}), "BadCrc");
        }
    }
};

// ---- Keys and backgrounds with bits above the depth ------------------------

void AddMaskedKeys(std::vector<DamagedFile>* out) {
    struct Grey {
        const char* name;
        uint8_t depth;
        uint32_t width;
        // The first pixel is in the highest bits: 0x59 at 1 bit is 0, 1, 0, 1, 1, 0, 0, 1.
        Bytes row;  // packed samples
        // 16-bit big-endian values of which only the low `depth` bits count: 0xFFFE at 2 bits is
        // 2. An empty bkgd means that the chunk is left out.
        Bytes trns, bkgd;
        HandWorked expected;
    };
    const uint8_t O = 255, T = 0;  // opaque, transparent
    // Worked by hand: grey v of d bits is v * 255 / (2^d - 1); only the
    // masked key is transparent; the background is the masked bKGD.
    const Grey kCases[] = {
        {"1-bit grey, tRNS 0x00FF (1) and bKGD 0x0100 (0)", 1, 8, {0x59}, {0x00, 0xFF}, {0x01, 0x00},
         {8, 1,
          {0, 0, 0, O, 255, 255, 255, T, 0, 0, 0, O, 255, 255, 255, T, 255, 255, 255, T, 0, 0, 0, O, 0, 0, 0, O,
           255, 255, 255, T},
          {0, 0, 0}, {255, 255, 255}}},
        {"2-bit grey, tRNS 0xFFFE (2), no bKGD", 2, 4, {0x1B}, {0xFF, 0xFE}, {},
         {4, 1, {0, 0, 0, O, 85, 85, 85, O, 170, 170, 170, T, 255, 255, 255, O}, {255, 255, 255}, {170, 170, 170}}},
        {"4-bit grey, tRNS 0x0107 (7) and bKGD 0x0203 (3)", 4, 16, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0x01, 0x07}, {0x02, 0x03}, {16, 1, {}, {51, 51, 51}, {119, 119, 119}}},
        {"8-bit grey, tRNS 0x0180 (0x80) and bKGD 0xFF10 (0x10)", 8, 3, {0x7F, 0x80, 0x81}, {0x01, 0x80}, {0xFF, 0x10},
         {3, 1, {127, 127, 127, O, 128, 128, 128, T, 129, 129, 129, O}, {16, 16, 16}, {128, 128, 128}}},
    };
    for (const Grey& g : kCases) {
        HandWorked expected = g.expected;
        // The 4-bit row holds the values 0 to 15 in order, so its pixels are computed here instead
        // of listed. The factor 17 is 255 / 15; the key 7 becomes grey 119 and is transparent.
        if (g.depth == 4) {
            for (uint8_t v = 0; v < 16; v++) {
                const uint8_t grey = uint8_t(v * 17);
                expected.rgba.insert(expected.rgba.end(), {grey, grey, grey, uint8_t(v == 7 ? T : O)});
            }
        }
        Bytes png = Concat({Signature(), Ihdr(g.width, 1, g.depth, 0), Chunk("tRNS", g.trns)});
        if (!g.bkgd.empty()) png = Concat({png, Chunk("bKGD", g.bkgd)});
        // The zero in front is the row's filter type, None, so the packed samples are stored as
        // they are.
        png = Concat({png, Chunk("IDAT", StoredZlib(Concat({{0}, g.row}))), Chunk("IEND", {})});
        DamagedFile f;
        f.name = g.name;
        f.png = png;
        f.handWorked = expected;
        out->push_back(f);
    }
}

}  // namespace

// For every base the clean file comes first, compared with itself, followed by its damaged
// versions; the hand-worked grey images come last.
std::vector<DamagedFile> DamagedFiles() {
    std::vector<DamagedFile> files;
    for (const Base& base : {PaletteBase(), GreyBase(), RgbaBase(), InterlacedBase()}) {
        const Builder build{base, &files};
        build.Loads("clean", build.Clean());
        build.AfterTheImageData();
        build.AncillaryBeforeTheImageData();
        build.Refusals();
    }
    AddMaskedKeys(&files);
    return files;
}

// Lays RGBA pixels over an opaque background and returns them with alpha 255. Adding 127 before
// the division rounds to nearest: 200 with alpha 85 over 255 is (17000 + 43350 + 127) / 255 = 237.
// Alpha 255 returns the colour and alpha 0 the background exactly.
Bytes Composite(const Bytes& rgba, const uint8_t background[3]) {
    Bytes out(rgba.size());
    // The bound keeps an incomplete last pixel from being read; its bytes stay zero in the result.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        for (int c = 0; c < 3; c++) out[i + c] = uint8_t((rgba[i + c] * a + background[c] * (255 - a) + 127) / 255);
        out[i + 3] = 255;
    }
    return out;
}

}  // namespace qwdamage
