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
    const ColourType type = png->info.colourType;
    if (type == ColourType::Grey || type == ColourType::GreyAlpha) return Error::BadPalette;
    if (length == 0 || length % 3 != 0 || length / 3 > 256) return Error::BadPalette;
    png->paletteSize = length / 3;
    for (unsigned i = 0; i < png->paletteSize; i++) {
        png->palette[i][0] = d[3 * i];
        png->palette[i][1] = d[3 * i + 1];
        png->palette[i][2] = d[3 * i + 2];
    }
    return Error::Ok;
}

Error ParseTransparency(const uint8_t* d, uint32_t length, PngImage* png) {
    const unsigned depth = png->info.bitDepth;
    const uint32_t maxSample = (1u << depth) - 1;
    TransparencyInfo& t = png->info.transparency;
    switch (png->info.colourType) {
    case ColourType::Palette: {
        if (length > png->paletteSize) return Error::BadChunk;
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
        return Error::Ok;
    }
    case ColourType::Grey: {
        if (length != 2) return Error::BadChunk;
        const uint32_t grey = Be16(d);
        if (grey > maxSample) return Error::Ok;  // no pixel can have it: nothing is transparent
        png->key[0] = png->key[1] = png->key[2] = grey;
        const uint8_t g = SampleTo8(grey, depth);
        t.kind = TransparencyInfo::Kind::Colour;
        t.colour = Rgb8{g, g, g};
        return Error::Ok;
    }
    case ColourType::Rgb: {
        if (length != 6) return Error::BadChunk;
        // Bits above the depth must be zero. Where a writer set them anyway,
        // the common decoders compare the low bits for RGB keys (for grey
        // keys they disagree, and the grey case above keeps "no match"), so
        // the same file looks the same everywhere.
        const uint32_t r = Be16(d) & maxSample, g = Be16(d + 2) & maxSample,
                       b = Be16(d + 4) & maxSample;
        png->key[0] = r;
        png->key[1] = g;
        png->key[2] = b;
        t.kind = TransparencyInfo::Kind::Colour;
        t.colour = Rgb8{SampleTo8(r, depth), SampleTo8(g, depth), SampleTo8(b, depth)};
        return Error::Ok;
    }
    default:
        return Error::BadChunk;  // the image has an alpha channel already
    }
}

// A bKGD of the right size whose value does not fit the image is ignored:
// the image is shown over white.
Error ParseBackground(const uint8_t* d, uint32_t length, PngImage* png) {
    const unsigned depth = png->info.bitDepth;
    const uint32_t maxSample = (1u << depth) - 1;
    ImageInfo& info = png->info;
    switch (info.colourType) {
    case ColourType::Palette:
        if (length != 1) return Error::BadChunk;
        if (d[0] >= png->paletteSize) return Error::Ok;
        info.background = Rgb8{png->palette[d[0]][0], png->palette[d[0]][1], png->palette[d[0]][2]};
        break;
    case ColourType::Grey:
    case ColourType::GreyAlpha: {
        if (length != 2) return Error::BadChunk;
        const uint32_t grey = Be16(d);
        if (grey > maxSample) return Error::Ok;
        const uint8_t g = SampleTo8(grey, depth);
        info.background = Rgb8{g, g, g};
        break;
    }
    case ColourType::Rgb:
    case ColourType::Rgba: {
        if (length != 6) return Error::BadChunk;
        const uint32_t r = Be16(d), g = Be16(d + 2), b = Be16(d + 4);
        if (r > maxSample || g > maxSample || b > maxSample) return Error::Ok;
        info.background = Rgb8{SampleTo8(r, depth), SampleTo8(g, depth), SampleTo8(b, depth)};
        break;
    }
    }
    info.hasBackground = true;
    return Error::Ok;
}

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

    enum class Stage { BeforeIdat, InIdat, AfterIdat };
    Stage stage = Stage::BeforeIdat;
    bool seenHeader = false, seenPalette = false, seenTransparency = false, seenBackground = false;
    size_t pos = sizeof kSignature;
    for (;;) {
        if (fileSize - pos < 12) return Error::Truncated;  // no room for another chunk: IEND is missing
        const uint8_t* chunk = file + pos;
        const uint32_t length = Be32(chunk);
        const uint32_t type = Be32(chunk + 4);
        if (length > kMaxChunkLength) return Error::BadChunk;
        if (length > fileSize - pos - 12) return Error::Truncated;
        if (!ValidType(chunk + 4)) return Error::BadChunk;
        const uint8_t* data = chunk + 8;
        pos += size_t(length) + 12;

        if (!seenHeader) {
            if (type != kIHDR) return Error::BadHeader;
            if (!CrcMatches(chunk, length)) return Error::BadCrc;
            Error e = ParseHeader(data, length, png);
            if (e != Error::Ok) return e;
            seenHeader = true;
            continue;
        }
        if (type == kIDAT) {
            if (stage == Stage::AfterIdat) return Error::BadChunkOrder;  // IDAT chunks must be consecutive
            if (stage == Stage::BeforeIdat) {
                if (png->info.colourType == ColourType::Palette && !seenPalette) return Error::BadPalette;
                png->firstIdat = size_t(chunk - file);
                stage = Stage::InIdat;
            }
            png->idatBytes += length;
            continue;
        }
        if (stage == Stage::InIdat) stage = Stage::AfterIdat;

        const bool crcOk = CrcMatches(chunk, length);
        if (!crcOk && IsCritical(type)) return Error::BadCrc;
        Error e = Error::Ok;
        switch (type) {
        case kIHDR:
            return Error::BadHeader;  // a second one
        case kPLTE:
            if (stage != Stage::BeforeIdat || seenPalette || seenTransparency || seenBackground) {
                return Error::BadChunkOrder;
            }
            seenPalette = true;
            e = ParsePalette(data, length, png);
            break;
        case ktRNS:
        case kbKGD: {
            if (!crcOk) break;  // a damaged ancillary chunk is dropped
            bool& seen = type == ktRNS ? seenTransparency : seenBackground;
            if (stage != Stage::BeforeIdat || seen) return Error::BadChunkOrder;
            if (png->info.colourType == ColourType::Palette && !seenPalette) return Error::BadChunkOrder;
            seen = true;
            e = type == ktRNS ? ParseTransparency(data, length, png) : ParseBackground(data, length, png);
            break;
        }
        case kIEND:
            if (stage == Stage::BeforeIdat) return Error::MissingImageData;
            if (length != 0) return Error::BadChunk;
            return Error::Ok;  // whatever follows IEND is not part of the image
        default:
            // Unknown: an ancillary chunk (text, colour space, animation
            // frames...) is skipped; a critical one we must not ignore.
            if (IsCritical(type)) return Error::UnknownCriticalChunk;
            break;
        }
        if (e != Error::Ok) return e;
    }
}

}  // namespace

Error ParsePng(const uint8_t* file, size_t fileSize, PngImage* png) {
    Error e = WalkChunks(file, fileSize, png);
    if (e != Error::Ok) return e;
    return CheckImageDataSize(*png);
}

void IdatReaderInit(IdatReader* reader, const PngImage* png) {
    reader->file = png->file;
    reader->fileSize = png->fileSize;
    reader->next = png->firstIdat;
}

bool NextIdatPiece(void* user, const uint8_t** data, size_t* size) {
    IdatReader* r = static_cast<IdatReader*>(user);
    for (;;) {
        *size = 0;
        // ParsePng has checked that each chunk fits; checked again here so
        // the reader stands on its own.
        if (r->fileSize - r->next < 12) return true;
        const uint8_t* chunk = r->file + r->next;
        const uint32_t length = Be32(chunk);
        if (Be32(chunk + 4) != kIDAT || length > r->fileSize - r->next - 12) return true;
        if (!CrcMatches(chunk, length)) return false;
        r->next += size_t(length) + 12;
        if (length == 0) continue;
        *data = chunk + 8;
        *size = length;
        return true;
    }
}

bool CheckRemainingIdat(IdatReader* reader) {
    const uint8_t* data;
    size_t size;
    do {
        if (!NextIdatPiece(reader, &data, &size)) return false;
    } while (size != 0);
    return true;
}

}  // namespace qwpng
