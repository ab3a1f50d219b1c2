// Each adapter asks its library for 8-bit RGBA from memory the way that
// library's documentation intends, with its default checksum checking, so
// that every decoder does the same work: expand palette, grey and low bit
// depths, turn tRNS into alpha, keep the high byte of 16-bit samples.
#include "decoders.h"

#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "lodepng.h"
#include "cpu_features.h"
#include "png_decoder.h"
#include "std_threads.h"
#include "stb_image.h"
#include "wuffs_decode.h"

namespace bench {
namespace {

// ---- ours ----

// With a second thread for large images, as qwPNG.dll decodes them.
bool DecodeOurs(const uint8_t* file, size_t size, Target& t, uint8_t**) {
    static const qwpng::ThreadSupport threads = qwpng::StdThreadSupport();
    return qwpng::DecodeImage(file, size, qwpng::PixelFormat::Rgba8, t.pixels, t.stride, &threads) ==
           qwpng::Error::Ok;
}

// ---- wuffs ----

bool DecodeWuffs(const uint8_t* file, size_t size, Target& t, uint8_t**) {
    uint32_t w = 0, h = 0;
    return BenchWuffsDecode(file, size, 0, t.pixels, t.stride * t.height, &w, &h) && w == t.width &&
           h == t.height;
}

// ---- libpng ----

struct MemoryReader {
    const uint8_t* at;
    size_t left;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > r->left) png_error(png, "truncated");
    std::memcpy(out, r->at, n);
    r->at += n;
    r->left -= n;
}

// libpng's default handlers print; a benchmark must stay quiet.
void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// No C++ objects with destructors live in this frame: libpng leaves by longjmp.
bool DecodeLibpng(const uint8_t* file, size_t size, Target& t, uint8_t**) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    MemoryReader reader{file, size};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != t.width || png_get_image_height(png, info) != t.height)
        png_error(png, "size");
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha yet
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(t.width) * 4) png_error(png, "format");
    png_read_image(png, t.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- libspng ----

bool DecodeSpng(const uint8_t* file, size_t size, Target& t, uint8_t**) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx) return false;
    size_t need = 0;
    bool ok = spng_set_png_buffer(ctx, file, size) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &need) == 0 &&
              need == size_t(t.height) * t.stride &&
              spng_decode_image(ctx, t.pixels, need, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    spng_ctx_free(ctx);
    return ok;
}

// ---- stb_image ----

bool DecodeStb(const uint8_t* file, size_t size, Target& t, uint8_t** owned) {
    int w = 0, h = 0, n = 0;
    stbi_uc* p = stbi_load_from_memory(file, int(size), &w, &h, &n, 4);
    if (!p) return false;
    *owned = p;
    return uint32_t(w) == t.width && uint32_t(h) == t.height;
}

void ReleaseStb(uint8_t* p) { stbi_image_free(p); }

// ---- lodepng ----

bool DecodeLodepng(const uint8_t* file, size_t size, Target& t, uint8_t** owned) {
    unsigned char* p = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode32(&p, &w, &h, file, size);
    *owned = p;
    return error == 0 && w == t.width && h == t.height;
}

void ReleaseMalloced(uint8_t* p) { std::free(p); }

}  // namespace

bool DecodeOursPlain(const uint8_t* file, size_t size, Target& t) {
    qwpng::SetCpuFeatures(0);
    const bool ok = DecodeOurs(file, size, t, nullptr);
    qwpng::SetCpuFeatures(qwpng::DetectCpuFeatures(true));
    return ok;
}

const std::vector<Decoder>& Decoders() {
    static const std::vector<Decoder> all = {
        {"ours", "CRCs of all chunks to IEND (ancillary: discarded), Adler-32", false, DecodeOurs, nullptr},
        {"wuffs", "CRCs of the chunks it reads, to the end of the image data, Adler-32", false, DecodeWuffs,
         nullptr},
        {"libpng", "CRCs of all chunks to IEND (ancillary: discarded), Adler-32", false, DecodeLibpng,
         nullptr},
        // It stops reading after the image data, so the last IDAT's CRC and IEND go unchecked.
        {"libspng", "CRCs of the chunks before the last IDAT (ancillary: discarded), Adler-32", false,
         DecodeSpng, nullptr},
        {"stb_image", "none (skips CRCs and Adler-32)", true, DecodeStb, ReleaseStb},
        {"lodepng", "CRCs of all chunks to IEND (ancillary too: error), Adler-32", true, DecodeLodepng, ReleaseMalloced},
    };
    return all;
}

std::string LibraryVersions() {
    std::string s = "libpng ";
    s += png_get_libpng_ver(nullptr);
    s += ", libspng ";
    s += spng_version_string();
    s += ", zlib ";
    s += zlibVersion();
    s += ", wuffs 0.4.0-alpha.9";
    s += ", lodepng ";
    s += LODEPNG_VERSION_STRING;
    return s;
}

}  // namespace bench
