// The chunk layer: signature, chunk walk with CRC and order rules, and the
// chunks the decoder uses (IHDR, PLTE, tRNS, bKGD, IDAT, IEND).
#include <cstring>

#include "checksums.h"
#include "png_internal.h"

namespace qwpng {

namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

constexpr uint32_t ChunkType(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr uint32_t kIHDR = ChunkType('I', 'H', 'D', 'R');
constexpr uint32_t kPLTE = ChunkType('P', 'L', 'T', 'E');
constexpr uint32_t kIDAT = ChunkType('I', 'D', 'A', 'T');
constexpr uint32_t kIEND = ChunkType('I', 'E', 'N', 'D');
constexpr uint32_t ktRNS = ChunkType('t', 'R', 'N', 'S');
constexpr uint32_t kbKGD = ChunkType('b', 'K', 'G', 'D');

constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr uint32_t kMaxDimension = 0x7FFFFFFF;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

unsigned Be16(const uint8_t* p) {
    return unsigned(p[0]) << 8 | p[1];
}

// Format note: bit 5 of the type's first byte (lower case) marks a chunk
// as ancillary: one a decoder may skip when it does not know it.
bool IsCritical(uint32_t type) {
    return (type & 0x20000000u) == 0;
}

bool IsLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ValidType(const uint8_t* p) {
    return IsLetter(p[0]) && IsLetter(p[1]) && IsLetter(p[2]) && IsLetter(p[3]);
}

// A chunk's CRC covers its type and data, not its length.
bool CrcMatches(const uint8_t* chunk, uint32_t length) {
    return Crc32(0, chunk + 4, size_t(length) + 4) == Be32(chunk + 8 + length);
}

bool LegalDepth(unsigned colourType, unsigned depth) {
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

unsigned ChannelCount(unsigned colourType) {
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;  // grey, palette
    }
}

// A sample of `depth` bits as 8 bits, the way the pixels are converted:
// 16-bit by the high byte, low depths spread over 0-255.
uint8_t SampleTo8(uint32_t value, unsigned depth) {
    if (depth == 16) return uint8_t(value >> 8);
    return uint8_t(value * 255 / ((1u << depth) - 1));
}

// The passes and the size of the filtered data: per pass, one filter byte
// and the packed pixels per row. Format note: a pass with no pixels (a small
// image) has no rows in the data, not even filter bytes.
void SetPasses(PngImage* png) {
    // Adam7: seven passes over an 8x8 grid.
    static const uint8_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const uint8_t kWholeImage[1][4] = {{0, 0, 1, 1}};
    const uint32_t width = png->info.width, height = png->info.height;
    png->passCount = png->info.interlaced ? 7 : 1;
    png->rawSize = 0;
    png->widestRow = 0;
    for (unsigned i = 0; i < png->passCount; i++) {
        const uint8_t* p = png->info.interlaced ? kAdam7[i] : kWholeImage[0];
        ImagePass& pass = png->passes[i];
        pass = ImagePass{p[0], p[1], p[2], p[3], 0, 0, 0};
        if (width <= pass.xStart || height <= pass.yStart) continue;
        pass.cols = (width - pass.xStart + pass.xStep - 1) / pass.xStep;
        pass.rows = (height - pass.yStart + pass.yStep - 1) / pass.yStep;
        pass.rowBytes = (uint64_t(pass.cols) * png->bitsPerPixel + 7) / 8;
        png->rawSize += pass.rows * (1 + pass.rowBytes);
        if (pass.rowBytes > png->widestRow) png->widestRow = pass.rowBytes;
    }
}

Error ParseHeader(const uint8_t* d, uint32_t length, PngImage* png) {
    if (length != 13) return Error::BadHeader;
    const uint32_t width = Be32(d), height = Be32(d + 4);
    const unsigned depth = d[8], colourType = d[9];
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return Error::BadHeader;
    if (!LegalDepth(colourType, depth)) return Error::BadHeader;
    if (d[10] != 0 || d[11] != 0 || d[12] > 1) return Error::BadHeader;  // compression, filter, interlace

    ImageInfo& info = png->info;
    info.width = width;
    info.height = height;
    info.bitDepth = uint8_t(depth);
    info.colourType = ColourType(colourType);
    info.interlaced = d[12] == 1;
    if (uint64_t(width) * height * kOutputBytesPerPixel > kMaxOutputBytes) return Error::TooLarge;

    png->channels = ChannelCount(colourType);
    png->bitsPerPixel = png->channels * depth;
    png->rowBytes = (uint64_t(width) * png->bitsPerPixel + 7) / 8;
    SetPasses(png);
    return Error::Ok;
}

// Deflate expands at most 1,032 times: its longest match writes 258 bytes,
// and a length and a distance code take at least one bit each, so no bit
// of the compressed data yields more than 129 bytes. The zlib header,
// block headers and Adler-32 yield nothing, so counting them as data
// leaves some slack.
constexpr uint64_t kMaxInflateRatio = 1032;

// The image data must be able to hold the image. Checked once the chunks
// are walked, before anything is sized by the header, so that a small
// file claiming a huge image costs no more than the small file.
Error CheckImageDataSize(const PngImage& png) {
    if (png.rawSize / kMaxInflateRatio > png.idatBytes) return Error::MissingImageData;
    return Error::Ok;
}

Error ParsePalette(const uint8_t* d, uint32_t length, PngImage* png) {
    if (length == 0 || length % 3 != 0 || length / 3 > 256) return Error::BadPalette;
    png->paletteSize = length / 3;
    for (unsigned i = 0; i < png->paletteSize; i++) {
        png->palette[i][0] = d[3 * i];
        png->palette[i][1] = d[3 * i + 1];
        png->palette[i][2] = d[3 * i + 2];
    }
    return Error::Ok;
}

// Grey and RGB keys and backgrounds are samples of the image's depth, stored
// in 16 bits. A writer may leave bits set above the depth; they are masked
// off, as the format asks of decoders, so 0x00FF in a 1-bit image means 1.
uint32_t Sample(const uint8_t* p, unsigned depth) {
    return Be16(p) & ((1u << depth) - 1);
}

// False when the chunk does not fit the image: it is then ignored, and
// nothing of it is kept.
bool ParseTransparency(const uint8_t* d, uint32_t length, PngImage* png) {
    const unsigned depth = png->info.bitDepth;
    TransparencyInfo& t = png->info.transparency;
    switch (png->info.colourType) {
    case ColourType::Palette: {
        if (length > png->paletteSize) return false;
        // The entry with the lowest alpha, the first of equals; none if all
        // listed entries are opaque.
        unsigned lowest = 255;
        for (unsigned i = 0; i < length; i++) {
            png->palette[i][3] = d[i];
            if (d[i] < lowest) {
                lowest = d[i];
                t.kind = TransparencyInfo::Kind::PaletteIndex;
                t.paletteIndex = int(i);
                t.colour = Rgb8{png->palette[i][0], png->palette[i][1], png->palette[i][2]};
            }
        }
        return true;
    }
    case ColourType::Grey: {
        if (length != 2) return false;
        const uint32_t grey = Sample(d, depth);
        png->key[0] = png->key[1] = png->key[2] = grey;
        const uint8_t g = SampleTo8(grey, depth);
        t.kind = TransparencyInfo::Kind::Colour;
        t.colour = Rgb8{g, g, g};
        return true;
    }
    case ColourType::Rgb: {
        if (length != 6) return false;
        const uint32_t r = Sample(d, depth), g = Sample(d + 2, depth), b = Sample(d + 4, depth);
        png->key[0] = r;
        png->key[1] = g;
        png->key[2] = b;
        t.kind = TransparencyInfo::Kind::Colour;
        t.colour = Rgb8{SampleTo8(r, depth), SampleTo8(g, depth), SampleTo8(b, depth)};
        return true;
    }
    default:
        return false;  // the image has an alpha channel already
    }
}

// False when the chunk does not fit the image (a palette index past the
// palette included): the image is then shown over white.
bool ParseBackground(const uint8_t* d, uint32_t length, PngImage* png) {
    const unsigned depth = png->info.bitDepth;
    ImageInfo& info = png->info;
    switch (info.colourType) {
    case ColourType::Palette:
        if (length != 1 || d[0] >= png->paletteSize) return false;
        info.background = Rgb8{png->palette[d[0]][0], png->palette[d[0]][1], png->palette[d[0]][2]};
        break;
    case ColourType::Grey:
    case ColourType::GreyAlpha: {
        if (length != 2) return false;
        const uint8_t g = SampleTo8(Sample(d, depth), depth);
        info.background = Rgb8{g, g, g};
        break;
    }
    case ColourType::Rgb:
    case ColourType::Rgba:
        if (length != 6) return false;
        info.background = Rgb8{SampleTo8(Sample(d, depth), depth), SampleTo8(Sample(d + 2, depth), depth),
                               SampleTo8(Sample(d + 4, depth), depth)};
        break;
    }
    info.hasBackground = true;
    return true;
}

// Where a chunk starts: its length and type, and whether it lies whole
// within the file. Ok, or why the bytes at `pos` are no chunk.
struct ChunkAt {
    const uint8_t* chunk;
    uint32_t length;
    uint32_t type;
};

Error ReadChunkAt(const uint8_t* file, size_t fileSize, size_t pos, ChunkAt* c) {
    if (fileSize - pos < 12) return Error::Truncated;
    c->chunk = file + pos;
    c->length = Be32(c->chunk);
    c->type = Be32(c->chunk + 4);
    if (c->length > kMaxChunkLength) return Error::BadChunk;
    if (c->length > fileSize - pos - 12) return Error::Truncated;
    if (!ValidType(c->chunk + 4)) return Error::BadChunk;
    return Error::Ok;
}

// The data of the consecutive IDAT chunks from `pos` on, up to the first
// chunk of another type or one that is not whole.
uint64_t IdatRunBytes(const uint8_t* file, size_t fileSize, size_t pos) {
    uint64_t bytes = 0;
    ChunkAt c;
    while (ReadChunkAt(file, fileSize, pos, &c) == Error::Ok && c.type == kIDAT) {
        bytes += c.length;
        pos += size_t(c.length) + 12;
    }
    return bytes;
}

// Walks the chunks up to the first IDAT. What follows the image data is
// not looked at here: once the image is complete it does not matter.
Error WalkChunks(const uint8_t* file, size_t fileSize, PngImage* png) {
    if (file == nullptr && fileSize != 0) return Error::BadArgument;  // an empty file may come as (null, 0)
    if (fileSize < sizeof kSignature || memcmp(file, kSignature, sizeof kSignature) != 0) {
        return Error::BadSignature;
    }
    png->file = file;
    png->fileSize = fileSize;
    for (auto& entry : png->palette) {
        entry[0] = entry[1] = entry[2] = 0;
        entry[3] = 255;
    }

    bool seenHeader = false, seenPalette = false, seenTransparency = false, seenBackground = false;
    size_t pos = sizeof kSignature;
    for (;;) {
        ChunkAt c;
        Error e = ReadChunkAt(file, fileSize, pos, &c);
        if (e != Error::Ok) return e;  // the image data cannot be found
        const uint8_t* data = c.chunk + 8;
        const uint32_t length = c.length;

        if (!seenHeader) {
            if (c.type != kIHDR) return Error::BadHeader;
            if (!CrcMatches(c.chunk, length)) return Error::BadCrc;
            e = ParseHeader(data, length, png);
            if (e != Error::Ok) return e;
            seenHeader = true;
            pos += size_t(length) + 12;
            continue;
        }
        const bool isPaletteImage = png->info.colourType == ColourType::Palette;
        if (c.type == kIDAT) {
            if (isPaletteImage && !seenPalette) return Error::BadPalette;
            png->firstIdat = pos;
            png->idatBytes = IdatRunBytes(file, fileSize, pos);
            return Error::Ok;
        }
        pos += size_t(length) + 12;

        // A damaged critical chunk makes the image untrustworthy; a damaged,
        // misplaced or ill-fitting ancillary one is ignored as if absent, as
        // the common decoders and the browsers do.
        const bool crcOk = CrcMatches(c.chunk, length);
        if (!crcOk && IsCritical(c.type)) return Error::BadCrc;
        switch (c.type) {
        case kIHDR:
            return Error::BadHeader;  // a second one
        case kPLTE:
            // Outside palette images a palette is only a suggestion for
            // displays of few colours, which this decoder never uses.
            if (!isPaletteImage) break;
            if (seenPalette) return Error::BadChunkOrder;
            seenPalette = true;
            e = ParsePalette(data, length, png);
            if (e != Error::Ok) return e;
            break;
        case ktRNS:
        case kbKGD: {
            // The first one that fits is kept; one before the palette it
            // refers to is misplaced.
            bool& seen = c.type == ktRNS ? seenTransparency : seenBackground;
            if (!crcOk || seen || (isPaletteImage && !seenPalette)) break;
            seen = c.type == ktRNS ? ParseTransparency(data, length, png) : ParseBackground(data, length, png);
            break;
        }
        case kIEND:
            return Error::MissingImageData;
        default:
            // Unknown: an ancillary chunk (text, colour space, animation
            // frames...) is skipped; a critical one we must not ignore.
            if (IsCritical(c.type)) return Error::UnknownCriticalChunk;
            break;
        }
    }
}

}  // namespace

Error ParsePng(const uint8_t* file, size_t fileSize, PngImage* png) {
    Error e = WalkChunks(file, fileSize, png);
    if (e != Error::Ok) return e;
    return CheckImageDataSize(*png);
}

Error ImageDataEndError(const PngImage* png, const IdatReader* reader) {
    if (reader->stop != Error::Ok) return reader->stop;
    // The IDAT run ended at a whole chunk of another type: say what is
    // wrong with the rest of the file, if anything is.
    for (size_t pos = reader->next;;) {
        ChunkAt c;
        const Error e = ReadChunkAt(png->file, png->fileSize, pos, &c);
        if (e != Error::Ok) return e;
        switch (c.type) {
        case kIDAT:
        case kPLTE: return Error::BadChunkOrder;
        case kIHDR: return Error::BadHeader;
        case kIEND: return Error::MissingImageData;
        default:
            if (IsCritical(c.type)) return Error::UnknownCriticalChunk;
            break;
        }
        pos += size_t(c.length) + 12;
    }
}

void IdatReaderInit(IdatReader* reader, const PngImage* png) {
    reader->file = png->file;
    reader->fileSize = png->fileSize;
    reader->next = png->firstIdat;
    reader->done = false;
    reader->stop = Error::Ok;
}

// Never fails as a source: a damaged or cut IDAT ends the data like the
// end of the run does, and matters only if the image needed more of it.
bool NextIdatPiece(void* user, const uint8_t** data, size_t* size) {
    IdatReader* r = static_cast<IdatReader*>(user);
    for (;;) {
        *size = 0;
        if (r->done) return true;
        ChunkAt c;
        Error e = ReadChunkAt(r->file, r->fileSize, r->next, &c);
        if (e == Error::Ok && c.type != kIDAT) {
            r->done = true;
            return true;
        }
        if (e == Error::Ok && !CrcMatches(c.chunk, c.length)) e = Error::BadCrc;
        if (e != Error::Ok) {
            r->stop = e;
            r->done = true;
            return true;
        }
        r->next += size_t(c.length) + 12;
        if (c.length == 0) continue;
        *data = c.chunk + 8;
        *size = c.length;
        return true;
    }
}

}  // namespace qwpng
