// libFuzzer target comparing the decoder with libspng: the input's chunk
// CRCs are made right (so changes reach the image data), and whenever both
// decoders accept it, their RGBA8 pixels must be identical. Finds wrong
// pixels, which the sanitizers of fuzz_decode cannot see.
//
// Where the two follow the same policy, their verdicts must agree as well:
// a refusal of ours for which libspng also has no way to show the image (a
// bad signature or IHDR, a missing or invalid PLTE in a palette image, an
// unknown critical chunk before the first IDAT, a bad zlib header or filter
// type, image data that ends before the last row) is a difference
// when libspng shows it. Both ignore whatever follows complete image data.
// Where the policies still differ, verdicts are not compared:
// - we refuse image data whose zlib stream does not end, or ends with a
//   wrong Adler-32, after the last row; libspng stops at the last row;
// - we refuse a file cut inside the last IDAT chunk needed (its CRC cannot
//   be checked), a second PLTE, and chunk types that are not letters before
//   the image data; libspng shows those;
// - we ignore ancillary chunks that are damaged or do not fit the image
//   (and a PLTE outside palette images); libspng refuses many of them;
// - a grey tRNS key with bits above the bit depth is masked to the depth by
//   us, as the format asks; libspng compares it unmasked, so it matches no
//   pixel. libspng is given the key masked, and the pixels must agree.
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checksums.h"
#include "png_decoder.h"

namespace {

constexpr uint64_t kMaxFuzzOutput = uint64_t(8) << 20;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void RepairCrcs(std::vector<uint8_t>* png) {
    uint8_t* data = png->data();
    const size_t size = png->size();
    for (size_t pos = 8; size - pos >= 12 && pos < size;) {
        const uint32_t length = Be32(data + pos);
        if (length > size - pos - 12) break;
        const uint32_t crc = qwpng::Crc32(0, data + pos + 4, size_t(length) + 4);
        uint8_t* at = data + pos + 8 + length;
        at[0] = uint8_t(crc >> 24);
        at[1] = uint8_t(crc >> 16);
        at[2] = uint8_t(crc >> 8);
        at[3] = uint8_t(crc);
        pos += size_t(length) + 12;
    }
}

// A copy with the first grey tRNS before the image data masked to the bit
// depth, its CRC made right again.
std::vector<uint8_t> WithGreyKeyMasked(std::vector<uint8_t> png) {
    uint8_t* data = png.data();
    const size_t size = png.size();
    unsigned depth = 0, colourType = 255;
    for (size_t pos = 8; size - pos >= 12 && pos < size;) {
        const uint32_t length = Be32(data + pos);
        if (length > size - pos - 12) break;
        uint8_t* chunk = data + pos;
        if (memcmp(chunk + 4, "IHDR", 4) == 0 && length == 13) {
            depth = chunk[8 + 8];
            colourType = chunk[8 + 9];
        }
        if (memcmp(chunk + 4, "IDAT", 4) == 0) break;
        if (memcmp(chunk + 4, "tRNS", 4) == 0 && length == 2 && colourType == 0 && depth >= 1 && depth <= 16) {
            const uint32_t key = (uint32_t(chunk[8]) << 8 | chunk[9]) & ((1u << depth) - 1);
            chunk[8] = uint8_t(key >> 8);
            chunk[9] = uint8_t(key);
            const uint32_t crc = qwpng::Crc32(0, chunk + 4, 6);
            for (int i = 0; i < 4; i++) chunk[10 + i] = uint8_t(crc >> (24 - 8 * i));
            break;
        }
        pos += size_t(length) + 12;
    }
    return png;
}

// False when libspng refuses the file, or its image is beyond the size
// fuzzed.
bool SpngDecode(const std::vector<uint8_t>& png, std::vector<uint8_t>* out) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (ctx == nullptr) return false;
    size_t size = 0;
    bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0 && size <= kMaxFuzzOutput;
    if (ok) {
        out->resize(size);
        ok = spng_decode_image(ctx, out->data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

// Our refusals that libspng shares: see the top of the file. The chunk
// errors count only from the header call, which stops at the first IDAT:
// from the decode they may name what ended the image data after its last
// row, where libspng has stopped reading.
bool SharedRefusal(qwpng::Error e, bool fromHeader) {
    switch (e) {
    case qwpng::Error::BadSignature:
    case qwpng::Error::BadHeader:
    case qwpng::Error::BadPalette:
    case qwpng::Error::UnknownCriticalChunk:
        return fromHeader;
    case qwpng::Error::MissingImageData:
    case qwpng::Error::BadZlibHeader:
    case qwpng::Error::BadFilter:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    std::vector<uint8_t> png(data, data + size);
    RepairCrcs(&png);
    qwpng::ImageInfo info;
    std::vector<uint8_t> ours, theirs;
    qwpng::Error e = qwpng::ReadImageInfo(png.data(), png.size(), &info);
    const bool fromHeader = e != qwpng::Error::Ok;
    if (e == qwpng::Error::Ok) {
        const uint64_t bytes = uint64_t(info.width) * info.height * 4;
        if (bytes > kMaxFuzzOutput) return 0;
        ours.resize(size_t(bytes));
        e = qwpng::DecodeImage(png.data(), png.size(), qwpng::PixelFormat::Rgba8, ours.data(), size_t(info.width) * 4);
    }
    const bool theyShow = SpngDecode(WithGreyKeyMasked(png), &theirs);
    if (e != qwpng::Error::Ok) {
        if (!theyShow || !SharedRefusal(e, fromHeader)) return 0;
        fprintf(stderr, "refused with \"%s\", libspng shows the image\n", qwpng::ErrorText(e));
        abort();
    }
    if (!theyShow || ours == theirs) return 0;
    if (ours.size() != theirs.size()) {
        fprintf(stderr, "%zu bytes of pixels, spng %zu\n", ours.size(), theirs.size());
        abort();
    }
    for (size_t i = 0; i < ours.size(); i++) {
        if (ours[i] != theirs[i]) {
            fprintf(stderr, "pixel %zu channel %zu: %d, spng %d (%ux%u, colour type %d, depth %d%s)\n", i / 4, i % 4,
                    ours[i], theirs[i], info.width, info.height, int(info.colourType), info.bitDepth,
                    info.interlaced ? ", interlaced" : "");
            break;
        }
    }
    abort();
}
