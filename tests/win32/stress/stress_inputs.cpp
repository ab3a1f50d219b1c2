/*
 * Makes large PNG files from a shape and a seed, and damages PNG files in random ways, to feed a
 * decoder under stress. MakeLargeImage builds filtered rows, wraps them in a zlib stream, either
 * stored or compressed by SqueezeZlib, and splits that into IDAT chunks. Damage applies one to
 * three changes in turn, each to the result of the one before, at the level of bytes, chunks or
 * the image data stream, and describes them in words. All choices come from the Random passed
 * along, so the order of draws matters: adding or dropping one changes everything generated after
 * it.
 */
#include "stress_inputs.h"

#include <algorithm>

#include "deflate_writer.h"
#include "random.h"

namespace stress {

using qwtest::Adler32;
using qwtest::JoinPng;
using qwtest::PngPart;
using qwtest::PutBe32;

uint32_t Random::Next() { return qwtest::Random32(&state); }

namespace {

// Samples per pixel. Grey and palette images fall to the default, and so does an undefined colour
// type, which a damaged header can hold.
unsigned Channels(uint8_t colourType) {
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

struct Pass {
    uint32_t cols, rows;
};

// The passes an image's rows come in, empty ones left out (they have no
// rows, not even filter bytes).
std::vector<Pass> PassesOf(uint32_t width, uint32_t height, bool interlaced) {
    // A plain image is one pass, listed even if its size is zero, so only an interlaced image can
    // give an empty list.
    if (!interlaced) return {{width, height}};
    std::vector<Pass> passes;
    for (const auto& p : qwtest::kAdam7) {
        // p[0] and p[1] are the pass's first column and row, p[2] and p[3] its steps. The division
        // rounds up: with start 4 and step 8, width 5 gives (5 - 4 + 7) / 8 = 1 column. The
        // comparison keeps the unsigned subtraction from wrapping when the image ends before the
        // pass begins, so width 4 gives 0.
        const uint32_t cols = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const uint32_t rows = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
        if (cols != 0 && rows != 0) passes.push_back({cols, rows});
    }
    return passes;
}

// Filtered rows, filter byte first. Squeezed rows are runs of one value,
// or the row above again, so that they shrink much as a screenshot does.
Bytes FilteredRows(const LargeImageShape& shape, Random* random) {
    const unsigned bitsPerPixel = Channels(shape.colourType) * shape.bitDepth;
    Bytes rows;
    // Counts rows through all passes, while y restarts in each one; plainRows and badFilterRow
    // refer to this number.
    uint32_t rowNumber = 0;
    for (const Pass& pass : PassesOf(shape.width, shape.height, shape.interlaced)) {
        // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
        const size_t bytes = (size_t(pass.cols) * bitsPerPixel + 7) / 8;
        for (uint32_t y = 0; y < pass.rows; y++, rowNumber++) {
            const size_t start = rows.size();
            // The first plainRows rows of a squeezed image get filter type 0; stored images ignore
            // the setting.
            const bool plain = shape.packing == Packing::Squeezed && rowNumber < shape.plainRows;
            rows.push_back(plain ? 0 : uint8_t(random->Below(5)));
            // Types 0 to 4 are defined, so 5 is the lowest invalid one. A badFilterRow beyond the
            // last row leaves the image valid.
            if (rowNumber == shape.badFilterRow) rows.back() = 5;
            // Random bytes would not compress anyway, so their size in the file is close to that
            // of the raw rows.
            if (shape.packing == Packing::Stored) {
                for (size_t i = 0; i < bytes; i++) rows.push_back(uint8_t(random->Next()));
                continue;
            }
            // A pass's first row is left out: the row before it belongs to another pass and may
            // have a different length.
            if (y > 0 && random->OneIn(3)) {
                rows.insert(rows.end(), rows.end() - long(bytes) - 1, rows.end() - 1);
                continue;
            }
            while (rows.size() - start - 1 < bytes) {
                // Runs are 1 to 12 bytes long, or 1 to 400 for one in four, and are cut to what
                // the row still needs. The subtracted 1 is the filter byte, which does not count
                // towards the row's data.
                const size_t run = std::min<size_t>(1 + random->Below(random->OneIn(4) ? 400 : 12),
                                                    bytes - (rows.size() - start - 1));
                const uint8_t value = uint8_t(random->OneIn(2) ? 0 : random->Next());
                rows.insert(rows.end(), run, value);
            }
        }
    }
    return rows;
}

// Entry l belongs to symbol 257 + l. A base is the smallest length its symbol can stand for, and
// the matching kLengthExtra entry tells how many further bits carry the difference. The distance
// tables work in the same way, indexed by the distance code itself.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The format's fixed literal/length code for `symbol`.
void FixedSymbol(qwtest::BitWriter* w, unsigned symbol) {
    // Huffman codes go through Code and plain numbers through Bits, since DEFLATE packs the former
    // from the top bit and the latter from the lowest. Symbol 65 becomes 0x71 in 8 bits; symbol
    // 256, the end of the block, is seven zero bits.
    if (symbol < 144) w->Code(0x30 + symbol, 8);
    else if (symbol < 256) w->Code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w->Code(symbol - 256, 7);
    else w->Code(0xC0 + symbol - 280, 8);
}

// Writes a back-reference. The length must be 3 to 258 and the distance 1 to 32768; below those
// minimums the searches would run off the front of the tables. Length 20 finds base 19 at index
// 12, so symbol 269 and the value 1 in 2 bits; distance 100 finds base 97 at index 13, so code 13
// and the value 3 in 5 bits.
void Match(qwtest::BitWriter* w, unsigned length, unsigned distance) {
    // Searching from the top gives length 258 its own symbol, with no extra bits, before the entry
    // below it is considered.
    unsigned l = 28;
    while (kLengthBase[l] > length) l--;
    FixedSymbol(w, 257 + l);
    w->Bits(length - kLengthBase[l], kLengthExtra[l]);
    unsigned d = 29;
    while (kDistanceBase[d] > distance) d--;
    w->Code(d, 5);
    w->Bits(distance - kDistanceBase[d], kDistanceExtra[d]);
}

}  // namespace

// A small greedy compressor: at each position it tries three distances and takes the longest
// match. They are the ones that pay off in image rows: the byte before, the pixel before and the
// same place one row up.
Bytes SqueezeZlib(const Bytes& data, size_t bpp, size_t rowStride) {
    qwtest::BitWriter w;
    // The two zlib header bytes: DEFLATE with a 32 KB window, the second chosen so that 0x7801 is
    // a multiple of 31, as the format demands.
    w.Bits(0x78, 8);
    w.Bits(0x01, 8);
    w.Bits(1, 1);  // the last block
    w.Bits(1, 2);  // fixed codes
    const size_t distances[3] = {1, bpp, rowStride};
    for (size_t at = 0; at < data.size();) {
        size_t best = 0, bestDistance = 0;
        for (size_t distance : distances) {
            // A distance must not reach before the start of the data or beyond the 32 KB window.
            // At position 0 all three are skipped, so the first byte is always a literal.
            if (distance == 0 || distance > at || distance > 32768) continue;
            // A match may run into the bytes it is itself producing: ten equal bytes become one
            // literal and a match of length 9 at distance 1.
            size_t n = 0;
            while (n < 258 && at + n < data.size() && data[at + n] == data[at + n - distance]) n++;
            // Only a longer match replaces the best, so on a tie the distance listed first wins.
            if (n > best) best = n, bestDistance = distance;
        }
        // Three bytes is the shortest match the format can express.
        if (best >= 3) {
            Match(&w, unsigned(best), unsigned(bestDistance));
            at += best;
        } else {
            FixedSymbol(&w, data[at]);
            at++;
        }
    }
    FixedSymbol(&w, 256);
    Bytes out = w.Finish();
    // The checksum covers the uncompressed data and is stored high byte first, from a byte
    // boundary, so it follows Finish.
    PutBe32(&out, Adler32(data));
    return out;
}

Bytes MakeLargeImage(const LargeImageShape& shape) {
    Random random{shape.seed};
    Bytes ihdr;
    PutBe32(&ihdr, shape.width);
    PutBe32(&ihdr, shape.height);
    // After bit depth and colour type come compression method 0 and filter method 0, the only ones
    // PNG defines, then the interlace flag.
    ihdr.insert(ihdr.end(), {shape.bitDepth, shape.colourType, 0, 0, uint8_t(shape.interlaced ? 1 : 0)});
    std::vector<PngPart> parts = {{"IHDR", ihdr}};
    if (shape.colourType == 3) {
        Bytes palette, alpha;
        // A palette has an entry for each index the bit depth allows. The first 16 get alpha 0,
        // 17, 34 and so on up to 15 * 17 = 255; entries without an alpha value count as opaque.
        for (unsigned i = 0; i < (1u << shape.bitDepth); i++) {
            for (int c = 0; c < 3; c++) palette.push_back(uint8_t(random.Next()));
            if (i < 16) alpha.push_back(uint8_t(i * 17));
        }
        // PNG requires PLTE before tRNS, and both before the first IDAT.
        parts.push_back({"PLTE", palette});
        parts.push_back({"tRNS", alpha});
    }
    const Bytes rows = FilteredRows(shape, &random);
    const unsigned bitsPerPixel = Channels(shape.colourType) * shape.bitDepth;
    // Pixels smaller than a byte count as one byte, as they do in PNG filtering.
    const size_t bpp = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
    // An interlaced shape needs a width and height above zero, or there is no first pass to index.
    const uint32_t firstPassCols = PassesOf(shape.width, shape.height, shape.interlaced)[0].cols;
    // The extra 1 is the filter byte: 1000 pixels of 24 bits give 3001. Later passes of an
    // interlaced image may have other strides, so there the row distance mostly suits the first.
    const size_t firstRowStride = (size_t(firstPassCols) * bitsPerPixel + 7) / 8 + 1;
    const Bytes stream =
        shape.packing == Packing::Stored ? qwtest::StoredZlib(rows) : SqueezeZlib(rows, bpp, firstRowStride);
    for (const Bytes& piece : qwtest::Pieces(stream, 65536)) parts.push_back({"IDAT", piece});
    parts.push_back({"IEND", {}});
    return JoinPng(parts);
}

namespace {

// Three times in four the result stays close to the original: one more, one less or a single bit
// flipped. Otherwise it comes from the fixed list. The arithmetic wraps, so 0 less one is
// 0xFFFFFFFF.
uint32_t WildValue(Random* random, uint32_t original) {
    static const uint32_t kWild[] = {0,          1,          2,          0x7F,       0x80,      0xFF,
                                     0x100,      0xFFFF,     0x10000,    16384,      46341,     0x20000000,
                                     0x3FFFFFFF, 0x40000000, 0x40000001, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF4u,
                                     0xFFFFFFFFu};
    switch (random->Below(4)) {
    case 0: return original + 1;
    case 1: return original - 1;
    case 2: return original ^ (1u << random->Below(32));
    default: return kWild[random->Below(sizeof kWild / sizeof kWild[0])];
    }
}

// Overwrites four bytes in place, high byte first; the caller makes sure that at + 3 is inside.
void SetBe32(Bytes* bytes, size_t at, uint32_t value) {
    (*bytes)[at] = uint8_t(value >> 24);
    (*bytes)[at + 1] = uint8_t(value >> 16);
    (*bytes)[at + 2] = uint8_t(value >> 8);
    (*bytes)[at + 3] = uint8_t(value);
}

// A position, more often near the end, where the second thread is busy.
size_t SomePlace(Random* random, size_t size) {
    // An empty buffer gives 0, which is no valid index, so callers that index must check for
    // emptiness themselves. With size 10000, half of the picks are spread over the whole and half
    // fall in 5904 to 9999.
    if (size == 0) return 0;
    if (random->OneIn(2)) return random->Below(uint32_t(size));
    return size - 1 - random->Below(uint32_t(std::min<size_t>(size, 4096)));
}

// The IDAT run rebuilt from `stream` in chunks of the original's first
// chunk size.
std::vector<PngPart> WithStream(const std::vector<PngPart>& parts, const Bytes& stream) {
    // Used when no IDAT chunk holds any data.
    size_t piece = 65536;
    for (const PngPart& p : parts) {
        if (p.type == "IDAT" && !p.data.empty()) {
            piece = p.data.size();
            break;
        }
    }
    return qwtest::WithIdat(parts, qwtest::Pieces(stream, piece));
}

// The filter type of one row made invalid, in an image whose data is in
// stored blocks (the generated ones), with the Adler-32 made right again:
// only the unfiltering can find it. Mostly in the last rows, which the
// second thread unfilters after the caller has read them all. False for
// other images.
bool BadFilterType(std::vector<PngPart>* parts, Random* random, uint32_t* row) {
    // This refers into *parts and must not be used once *parts is replaced at the end. The list
    // must not be empty.
    const Bytes& ihdr = (*parts)[0].data;
    if ((*parts)[0].type != "IHDR" || ihdr.size() != 13) return false;
    Bytes stream = qwtest::IdatStream(*parts);
    // Where each byte of the rows lies in the stream.
    std::vector<size_t> places;
    // Skips the two zlib header bytes. The loop then walks the blocks and notes the stream
    // position of each data byte, so that a row can be found even where it crosses a block
    // boundary.
    size_t at = 2;
    for (bool last = false; !last;) {
        // A stored block starts with five bytes: the flags, the length and its complement. Bits 1
        // and 2 of the first are the block type, zero for stored; any other type ends the attempt.
        if (at + 5 > stream.size() || (stream[at] & 6) != 0) return false;
        last = (stream[at] & 1) != 0;
        // The length is stored low byte first: 0x34 0x12 is 4660.
        const size_t n = stream[at + 1] | size_t(stream[at + 2]) << 8;
        at += 5;
        if (at + n > stream.size()) return false;
        for (size_t i = 0; i < n; i++) places.push_back(at + i);
        at += n;
    }
    // `at` now stands just past the last block, where the four Adler-32 bytes begin.
    if (at + 4 > stream.size()) return false;
    const unsigned bitsPerPixel = Channels(ihdr[9]) * ihdr[8];
    std::vector<size_t> rowStarts;
    size_t raw = 0;
    for (const Pass& pass : PassesOf(qwtest::Be32(&ihdr[0]), qwtest::Be32(&ihdr[4]), ihdr[12] == 1)) {
        // Stopping at the end of the data keeps a damaged header with a huge height from looping
        // for ages.
        for (uint32_t y = 0; y < pass.rows && raw < places.size(); y++) {
            rowStarts.push_back(raw);
            raw += 1 + (size_t(pass.cols) * bitsPerPixel + 7) / 8;
        }
    }
    // The rows the header promises must fill the data exactly; otherwise the computed row starts
    // would not point at filter bytes.
    if (rowStarts.empty() || raw != places.size()) return false;
    const uint32_t rows = uint32_t(rowStarts.size());
    *row = random->OneIn(2) ? rows - 1 - random->Below(std::min<uint32_t>(rows, 8)) : random->Below(rows);
    // 5 to 255, so the new type is invalid whatever was drawn.
    stream[places[rowStarts[*row]]] = uint8_t(5 + random->Below(251));
    // Adler-32 over the uncompressed bytes, read through `places` so that block headers stay out
    // of it. It must come after the filter byte was changed.
    uint32_t a = 1, b = 0;
    for (size_t place : places) {
        a = (a + stream[place]) % 65521;
        b = (b + a) % 65521;
    }
    stream[at] = uint8_t(b >> 8), stream[at + 1] = uint8_t(b), stream[at + 2] = uint8_t(a >> 8), stream[at + 3] = uint8_t(a);
    *parts = WithStream(*parts, stream);
    return true;
}

// Makes one random change and adds its description to `what`. A kind that cannot be applied
// returns early, leaving both `png` and `what` as they were.
void OneChange(Bytes* png, Random* random, std::string* what) {
    std::vector<PngPart> parts;
    const bool whole = qwtest::SplitPng(*png, &parts) && !parts.empty();
    // Kinds 0 to 3 work on raw bytes and suit any input. The others need the chunks, which an
    // earlier change may have made unreadable.
    const unsigned kind = random->Below(whole ? 13 : 4);
    char text[96];
    switch (kind) {
    case 0: {  // bits flipped
        const unsigned flips = 1 + random->Below(4);
        // The emptiness test is needed because SomePlace answers 0 for an empty file, where there
        // is no byte to flip.
        for (unsigned i = 0; i < flips && !png->empty(); i++) {
            (*png)[SomePlace(random, png->size())] ^= uint8_t(1u << random->Below(8));
        }
        std::snprintf(text, sizeof text, "%u bits flipped", flips);
        break;
    }
    case 1: {  // cut short
        const size_t at = SomePlace(random, png->size());
        png->resize(at);
        std::snprintf(text, sizeof text, "cut at %lu", static_cast<unsigned long>(at));
        break;
    }
    case 2: {  // bytes put in or taken out
        const size_t at = SomePlace(random, png->size());
        const size_t n = 1 + random->Below(16);
        if (random->OneIn(2)) {
            for (size_t i = 0; i < n; i++) png->insert(png->begin() + long(at), uint8_t(random->Next()));
            std::snprintf(text, sizeof text, "%lu bytes put in at %lu", static_cast<unsigned long>(n),
                          static_cast<unsigned long>(at));
        } else {
            // The end is clamped to the file: at 95 of 100 bytes, taking out 16 removes only 5.
            png->erase(png->begin() + long(at), png->begin() + long(std::min(png->size(), at + n)));
            std::snprintf(text, sizeof text, "%lu bytes taken out at %lu", static_cast<unsigned long>(n),
                          static_cast<unsigned long>(at));
        }
        break;
    }
    case 3: {  // a 32-bit field made wild, wherever it is
        if (png->size() < 4) return;
        // The last possible start leaves exactly four bytes, so a 4-byte file allows only position
        // 0.
        const size_t at = random->Below(uint32_t(png->size() - 3));
        SetBe32(png, at, WildValue(random, qwtest::Be32(&(*png)[at])));
        std::snprintf(text, sizeof text, "32 bits at %lu made wild", static_cast<unsigned long>(at));
        break;
    }
    case 4: {  // a chunk's length made wild; its CRC is left as it was
        // These offsets are valid for `png` only because `parts` was just split from it. The
        // length is written straight into the file rather than through JoinPng.
        const std::vector<size_t> starts = qwtest::ChunkStarts(parts);
        const size_t c = random->Below(uint32_t(parts.size()));
        SetBe32(png, starts[c], WildValue(random, uint32_t(parts[c].data.size())));
        std::snprintf(text, sizeof text, "%s length made wild", parts[c].type.c_str());
        break;
    }
    case 5: {  // a header field changed behind a right CRC
        Bytes& ihdr = parts[0].data;
        if (ihdr.size() < 13) return;
        const unsigned field = random->Below(5);
        // Fields 0 and 1 are width and height, four bytes each. Fields 2 to 4 are the single bytes
        // 8 to 10: bit depth, colour type and compression method. Half of their new values lie in
        // 0 to 16, near the legal ones.
        if (field < 2) {
            SetBe32(&ihdr, field * 4, WildValue(random, qwtest::Be32(&ihdr[field * 4])));
        } else {
            ihdr[6 + field] = uint8_t(random->OneIn(2) ? random->Below(17) : random->Next());
        }
        *png = JoinPng(parts);
        std::snprintf(text, sizeof text, "header field %u changed", field);
        break;
    }
    case 6: {  // a byte of a chunk changed behind a right CRC
        const size_t c = random->Below(uint32_t(parts.size()));
        if (parts[c].data.empty()) return;
        parts[c].data[random->Below(uint32_t(parts[c].data.size()))] = uint8_t(random->Next());
        *png = JoinPng(parts);
        std::snprintf(text, sizeof text, "%s byte changed, CRC right", parts[c].type.c_str());
        break;
    }
    case 7: {  // the image data damaged behind right CRCs
        Bytes stream = qwtest::IdatStream(parts);
        if (stream.empty()) return;
        const size_t at = SomePlace(random, stream.size());
        // The mask is never zero, so the byte is certain to change.
        stream[at] ^= uint8_t(1 + random->Below(255));
        *png = JoinPng(WithStream(parts, stream));
        std::snprintf(text, sizeof text, "image data byte %lu changed, CRCs right", static_cast<unsigned long>(at));
        break;
    }
    case 8: {  // the image data cut short, or run on, behind right CRCs
        Bytes stream = qwtest::IdatStream(parts);
        const size_t at = SomePlace(random, stream.size());
        if (random->OneIn(2)) {
            stream.resize(at);
        } else {
            // The tail is copied first because a vector may not insert a range of its own
            // elements. With 10 bytes and a cut at 6, the stream becomes either 6 bytes long or
            // 14, its last four repeated.
            const Bytes tail(stream.begin() + long(at), stream.end());
            stream.insert(stream.end(), tail.begin(), tail.end());
        }
        *png = JoinPng(WithStream(parts, stream));
        std::snprintf(text, sizeof text, "image data cut or run on at %lu", static_cast<unsigned long>(at));
        break;
    }
    case 9: {  // a chunk dropped, doubled or moved one place on
        const size_t c = random->Below(uint32_t(parts.size()));
        // The last chunk has no next one to change places with, so a move leaves it where it is.
        const unsigned how = random->Below(3);
        if (how == 0) parts.erase(parts.begin() + long(c));
        else if (how == 1) parts.insert(parts.begin() + long(c), parts[c]);
        else if (c + 1 < parts.size()) std::swap(parts[c], parts[c + 1]);
        *png = JoinPng(parts);
        std::snprintf(text, sizeof text, "%s %s", parts.empty() ? "chunk" : parts[std::min(c, parts.size() - 1)].type.c_str(),
                      how == 0 ? "dropped" : how == 1 ? "doubled" : "moved on");
        break;
    }
    case 10: {  // a chunk of another type put in, critical or not
        static const char* kTypes[] = {"tEXt", "bKGD", "tRNS", "PLTE", "IDAT", "IHDR", "IEND", "cHRM", "qwXx", "QWXX"};
        const char* type = kTypes[random->Below(sizeof kTypes / sizeof kTypes[0])];
        Bytes data(random->Below(random->OneIn(4) ? 2000 : 16));
        for (uint8_t& b : data) b = uint8_t(random->Next());
        // The extra 1 allows the very end, so the new chunk may land before IHDR or after IEND.
        parts.insert(parts.begin() + long(random->Below(uint32_t(parts.size() + 1))), PngPart{type, data});
        *png = JoinPng(parts);
        std::snprintf(text, sizeof text, "%s chunk of %lu bytes put in", type, static_cast<unsigned long>(data.size()));
        break;
    }
    case 11: {  // a row's filter type made invalid, behind right checksums
        uint32_t row = 0;
        if (!BadFilterType(&parts, random, &row)) return;
        *png = JoinPng(parts);
        std::snprintf(text, sizeof text, "filter type of row %lu made invalid", static_cast<unsigned long>(row));
        break;
    }
    default: {  // the image data in chunks of another size, at most 100,000 of them
        const Bytes stream = qwtest::IdatStream(parts);
        // The first value keeps tiny chunks from multiplying in a big file: a stream of 50,000,000
        // bytes gets at least 500 per chunk. The second is at least 1, so the size is never zero.
        const size_t piece = std::max<size_t>(stream.size() / 100000, 1 + random->Below(random->OneIn(2) ? 64 : 200000));
        *png = JoinPng(qwtest::WithIdat(parts, qwtest::Pieces(stream, piece)));
        std::snprintf(text, sizeof text, "image data in chunks of %lu", static_cast<unsigned long>(piece));
        break;
    }
    }
    if (!what->empty()) *what += "; ";
    *what += text;
}

}  // namespace

// Works on a copy, so `png` stays intact for further rounds. Two in three calls make a single
// change; the rest make one to three.
Bytes Damage(const Bytes& png, Random* random, std::string* what) {
    Bytes out = png;
    what->clear();
    const unsigned changes = 1 + random->Below(random->OneIn(3) ? 3 : 1);
    for (unsigned i = 0; i < changes; i++) OneChange(&out, random, what);
    // Still empty means that every change drawn turned out not to apply.
    if (what->empty()) *what = "unchanged";
    return out;
}

}  // namespace stress
