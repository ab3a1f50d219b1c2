/*
 * Decodes PNGs with libspng to get reference pixels for comparison. SpngDecode and
 * SpngExpectedPixels both go through the local Decode, which also finds the background colour as
 * 8-bit RGB. SpngExpectedPixels then blends the RGBA pixels over that colour and hands back both
 * forms.
 */
#include "spng_oracle.h"

#include <spng.h>

#include <utility>

namespace qwtest {

namespace {

// Decodes into `image` and reads the background while the context is open.
bool Decode(const Bytes& png, Rgba8Image* image, bool* hasBackground, uint8_t background[3]) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (ctx == nullptr) return false;
    bool ok = false;
    size_t size = 0;
    spng_ihdr ihdr;
    if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        image->width = ihdr.width;
        image->height = ihdr.height;
        image->pixels.assign(size, 0);
        // Without SPNG_DECODE_TRNS, libspng would leave tRNS transparency out of the alpha.
        ok = spng_decode_image(ctx, image->pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    *hasBackground = false;
    // White stays in place when the file has no usable bKGD; `hasBackground` tells that from a
    // chunk that says white.
    background[0] = background[1] = background[2] = 255;
    spng_bkgd bkgd;
    // `ok` comes first because `ihdr` is filled in only on the successful path.
    if (ok && spng_get_bkgd(ctx, &bkgd) == 0) {
        const unsigned depth = ihdr.bit_depth, max = (1u << depth) - 1;
        // At depth 4, 5 becomes 5 * 255 / 15 = 85; at depth 16 the high byte is kept, so 0x1234
        // becomes 0x12.
        auto to8 = [depth, max](unsigned v) { return uint8_t(depth == 16 ? v >> 8 : v * 255 / max); };
        spng_plte plte;
        switch (ihdr.color_type) {
        case SPNG_COLOR_TYPE_INDEXED:
            if (spng_get_plte(ctx, &plte) == 0 && bkgd.plte_index < plte.n_entries) {
                const spng_plte_entry& entry = plte.entries[bkgd.plte_index];
                background[0] = entry.red;
                background[1] = entry.green;
                background[2] = entry.blue;
                *hasBackground = true;
            }
            break;
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            // A bKGD sample can exceed what the depth allows. At depth 4, 16 would scale to 272
            // and wrap to 16 as a byte.
            if (bkgd.gray <= max) {
                background[0] = background[1] = background[2] = to8(bkgd.gray);
                *hasBackground = true;
            }
            break;
        default:
            if (bkgd.red <= max && bkgd.green <= max && bkgd.blue <= max) {
                background[0] = to8(bkgd.red);
                background[1] = to8(bkgd.green);
                background[2] = to8(bkgd.blue);
                *hasBackground = true;
            }
            break;
        }
    }
    spng_ctx_free(ctx);
    return ok;
}

}  // namespace

bool SpngDecode(const Bytes& png, Rgba8Image* image) {
    bool hasBackground;
    uint8_t background[3];
    return Decode(png, image, &hasBackground, background);
}

Bytes CompositeOver(const Bytes& rgba, const uint8_t background[3]) {
    Bytes out(rgba.size());
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        // Adding 127 rounds to nearest: c 200, alpha 128 over 255 gives (25600 + 32385 + 127) /
        // 255 = 227.
        auto blend = [a](unsigned c, unsigned bg) { return uint8_t((c * a + bg * (255 - a) + 127) / 255); };
        // Red and blue trade places here: the input is RGBA, the output BGRX.
        out[i] = blend(rgba[i + 2], background[2]);
        out[i + 1] = blend(rgba[i + 1], background[1]);
        out[i + 2] = blend(rgba[i], background[0]);
        out[i + 3] = 0;
    }
    return out;
}

bool SpngExpectedPixels(const Bytes& png, ExpectedPixels* expected) {
    Rgba8Image image;
    if (!Decode(png, &image, &expected->hasBackground, expected->background)) return false;
    expected->width = image.width;
    expected->height = image.height;
    // Must come before the move below, which takes the pixels out of `image`.
    expected->bgrx = CompositeOver(image.pixels, expected->background);
    expected->rgba = std::move(image.pixels);
    return true;
}

}  // namespace qwtest
