// libFuzzer target comparing the decoder with libspng: the input's chunk
// CRCs are made right (so changes reach the image data), and whenever both
// decoders accept it, their RGBA8 pixels must be identical. Finds wrong
// pixels, which the sanitizers of fuzz_decode cannot see. Inputs one decoder
// refuses and the other accepts are not differences: the two differ on
// purpose in how strict they are.
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

bool SpngDecode(const std::vector<uint8_t>& png, size_t expectedSize, std::vector<uint8_t>* out) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (ctx == nullptr) return false;
    size_t size = 0;
    bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0 && size == expectedSize;
    if (ok) {
        out->resize(size);
        ok = spng_decode_image(ctx, out->data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    std::vector<uint8_t> png(data, data + size);
    RepairCrcs(&png);
    qwpng::ImageInfo info;
    if (qwpng::ReadImageInfo(png.data(), png.size(), &info) != qwpng::Error::Ok) return 0;
    const uint64_t bytes = uint64_t(info.width) * info.height * 4;
    if (bytes > kMaxFuzzOutput) return 0;
    std::vector<uint8_t> ours(bytes), theirs;
    if (qwpng::DecodeImage(png.data(), png.size(), qwpng::PixelFormat::Rgba8, ours.data(), size_t(info.width) * 4) !=
        qwpng::Error::Ok) {
        return 0;
    }
    if (!SpngDecode(png, size_t(bytes), &theirs) || ours == theirs) return 0;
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
