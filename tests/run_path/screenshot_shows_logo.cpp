// Checks that a screenshot shows a PNG image pixel for pixel somewhere on
// it, the image blended over its background colour (white without bKGD):
//   screenshot_shows_logo SCREENSHOT.png IMAGE.png
// Both are read with the shared file reader and decoded by libspng, not by
// our decoder. Exit code 0 and the position when found; 1 with the closest
// place and how far off it is.
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "test_files.h"

namespace {

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

// The image as it shows on a window: RGBA blended over the bKGD colour.
bool DecodeOnBackground(const char* path, Rgb* out) {
    std::vector<std::uint8_t> file;
    if (!qwtest::ReadBytes(path, &file) || file.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    spng_ctx* ctx = spng_ctx_new(0);
    spng_ihdr ihdr;
    std::size_t size = 0;
    std::vector<unsigned char> rgba;
    bool ok = ctx && spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
              spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        rgba.resize(size);
        ok = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    std::uint32_t ground[3] = {255, 255, 255};
    spng_bkgd bkgd;
    if (ok && spng_get_bkgd(ctx, &bkgd) == 0) {
        spng_plte plte;
        if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && spng_get_plte(ctx, &plte) == 0 &&
            bkgd.plte_index < plte.n_entries) {
            ground[0] = plte.entries[bkgd.plte_index].red;
            ground[1] = plte.entries[bkgd.plte_index].green;
            ground[2] = plte.entries[bkgd.plte_index].blue;
        } else if (ihdr.bit_depth == 8 && ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) {
            bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE ||
                        ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
            ground[0] = grey ? bkgd.gray : bkgd.red;
            ground[1] = grey ? bkgd.gray : bkgd.green;
            ground[2] = grey ? bkgd.gray : bkgd.blue;
        }
    }
    spng_ctx_free(ctx);
    if (!ok) {
        std::fprintf(stderr, "libspng cannot decode %s\n", path);
        return false;
    }
    out->width = static_cast<int>(ihdr.width);
    out->height = static_cast<int>(ihdr.height);
    out->pixels.resize(static_cast<std::size_t>(out->width) * out->height);
    for (std::size_t i = 0; i < out->pixels.size(); ++i) {
        const unsigned char* p = &rgba[i * 4];
        std::uint32_t a = p[3], rgb = 0;
        for (int c = 0; c < 3; ++c) rgb = rgb << 8 | (p[c] * a + ground[c] * (255 - a) + 127) / 255;
        out->pixels[i] = rgb;
    }
    return true;
}

long Mismatches(const Rgb& screen, const Rgb& image, int x, int y, long give_up) {
    long count = 0;
    for (int row = 0; row < image.height && count < give_up; ++row) {
        const std::uint32_t* s = &screen.pixels[static_cast<std::size_t>(y + row) * screen.width + x];
        const std::uint32_t* m = &image.pixels[static_cast<std::size_t>(row) * image.width];
        for (int col = 0; col < image.width; ++col) count += s[col] != m[col];
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenshot_shows_logo SCREENSHOT.png IMAGE.png\n");
        return 2;
    }
    Rgb screen, image;
    if (!DecodeOnBackground(argv[1], &screen) || !DecodeOnBackground(argv[2], &image)) return 1;
    if (image.width > screen.width || image.height > screen.height) {
        std::fprintf(stderr, "the screenshot (%dx%d) is smaller than the image (%dx%d)\n", screen.width,
                     screen.height, image.width, image.height);
        return 1;
    }
    // Candidates are the places where the image's first pixel unlike its
    // top-left one matches; plain ground alone matches nothing.
    std::size_t anchor = 0;
    while (anchor < image.pixels.size() && image.pixels[anchor] == image.pixels[0]) ++anchor;
    if (anchor == image.pixels.size()) anchor = 0;
    int ax = static_cast<int>(anchor % image.width), ay = static_cast<int>(anchor / image.width);

    long total = static_cast<long>(image.pixels.size());
    long best = total + 1;
    int bestX = -1, bestY = -1;
    for (int y = 0; y + image.height <= screen.height; ++y) {
        for (int x = 0; x + image.width <= screen.width; ++x) {
            if (screen.pixels[static_cast<std::size_t>(y + ay) * screen.width + x + ax] != image.pixels[anchor])
                continue;
            long off = Mismatches(screen, image, x, y, best);
            if (off < best) {
                best = off;
                bestX = x;
                bestY = y;
            }
            if (best == 0) {
                std::printf("the screenshot shows %s at (%d, %d)\n", argv[2], x, y);
                return 0;
            }
        }
    }
    if (bestX < 0)
        std::printf("%s is not on the screenshot: no pixel of its colour 0x%06X\n", argv[2],
                    static_cast<unsigned>(image.pixels[anchor]));
    else
        std::printf("%s is not on the screenshot: closest at (%d, %d), %ld of %ld pixels differ\n", argv[2],
                    bestX, bestY, best, total);
    return 1;
}
