#include "pixel_formats.h"

#include <cstring>

#include "cpu_features.h"
#include "little_endian.h"
#include "png_internal.h"

#if QWPNG_X86
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace qwpng {

namespace {

void Put(uint8_t* dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = a;
}

// Palette and grey of up to 8 bits: each sample is an index into the table.
// Format note: samples narrower than a byte are packed from the most
// significant bit down, and a row ends on a byte boundary.
template <unsigned Depth>
void ConvertIndexed(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    const unsigned mask = (1u << Depth) - 1;
    for (uint32_t i = 0; i < count; i++, dst += step) {
        unsigned v;
        if (Depth == 8) {
            v = src[i];
        } else {
            const size_t bit = size_t(i) * Depth;
            v = (src[bit >> 3] >> (8 - Depth - (bit & 7))) & mask;
        }
        memcpy(dst, w->table[v], 4);
    }
}

// Samples narrower than a byte, a whole byte at a time: its 8 / Depth
// samples at shifts known to the compiler (the loop above works out each
// sample's byte and shift, which takes twice as long). The last byte's
// samples past `count` are padding.
template <unsigned Depth>
void ConvertPacked(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    constexpr unsigned kPerByte = 8 / Depth, kMask = (1u << Depth) - 1;
    const uint32_t whole = count / kPerByte;
    for (uint32_t i = 0; i < whole; i++) {
        const unsigned byte = src[i];
        for (unsigned k = 0; k < kPerByte; k++, dst += step) {
            memcpy(dst, w->table[(byte >> (8 - Depth * (k + 1))) & kMask], 4);
        }
    }
    ConvertIndexed<Depth>(w, src + whole, count - whole * kPerByte, dst, step);
}

// The two layouts the converters below write directly; the composited one
// is made from Rgba afterwards (PixelWriter::compositeAfter).
enum class Layout { Rgba, BgraPremultiplied };

// One pixel from 8-bit values. The opaque and the clear pixels, the common
// ones, need no arithmetic (Premultiply gives the same for them).
template <Layout L>
inline void Store(uint8_t* dst, unsigned r, unsigned g, unsigned b, unsigned a) {
    if (L == Layout::Rgba || a == 255) {
        if (L == Layout::Rgba) Put(dst, uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
        else Put(dst, uint8_t(b), uint8_t(g), uint8_t(r), 255);
    } else if (a == 0) {
        Put(dst, 0, 0, 0, 0);
    } else {
        Put(dst, Premultiply(b, a), Premultiply(g, a), Premultiply(r, a), uint8_t(a));
    }
}

// 16-bit samples are big-endian; the output keeps the high byte, while the
// colour key is compared at full precision.
template <Layout L>
void ConvertGrey16(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 2, dst += step) {
        const uint32_t v = uint32_t(src[0]) << 8 | src[1];
        Store<L>(dst, src[0], src[0], src[0], v == w->key[0] ? 0 : 255);
    }
}

// Opaque 16-bit grey (no colour key): the high byte three times and a
// fourth byte. Grey reads the same in R,G,B and B,G,R order, and opaque
// pixels need no blend or premultiplying, so this serves every layout.
template <uint8_t kFourth>
void ConvertGrey16Opaque(const PixelWriter*, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 2, dst += step) Put(dst, src[0], src[0], src[0], kFourth);
}

#if QWPNG_X86
// The same eight pixels at a time.
template <uint8_t kFourth>
QWPNG_TARGET_SSE2 void ConvertGrey16OpaqueSse2(const PixelWriter* w, const uint8_t* src, uint32_t count,
                                               uint8_t* dst, size_t step) {
    uint32_t i = 0;
    if (step == 4) {
        const __m128i highBytes = _mm_set1_epi16(0xFF);  // big-endian: the first byte of each sample
        const __m128i fourth = _mm_set1_epi8(char(kFourth));
        for (; i + 8 <= count; i += 8, src += 16, dst += 32) {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i grey = _mm_packus_epi16(_mm_and_si128(samples, highBytes), highBytes);
            const __m128i twice = _mm_unpacklo_epi8(grey, grey);
            const __m128i withFourth = _mm_unpacklo_epi8(grey, fourth);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(twice, withFourth));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(twice, withFourth));
        }
    }
    ConvertGrey16Opaque<kFourth>(w, src, count - i, dst, step);
}
#endif

template <Layout L>
void ConvertRgb8(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 3, dst += step) {
        const bool keyed = src[0] == w->key[0] && src[1] == w->key[1] && src[2] == w->key[2];
        Store<L>(dst, src[0], src[1], src[2], keyed ? 0 : 255);
    }
}

template <Layout L>
void ConvertRgb16(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 6, dst += step) {
        const uint32_t r = uint32_t(src[0]) << 8 | src[1];
        const uint32_t g = uint32_t(src[2]) << 8 | src[3];
        const uint32_t b = uint32_t(src[4]) << 8 | src[5];
        const bool keyed = r == w->key[0] && g == w->key[1] && b == w->key[2];
        Store<L>(dst, src[0], src[2], src[4], keyed ? 0 : 255);
    }
}

template <Layout L>
void ConvertGreyAlpha8(const PixelWriter*, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 2, dst += step) Store<L>(dst, src[0], src[0], src[0], src[1]);
}

template <Layout L>
void ConvertGreyAlpha16(const PixelWriter*, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 4, dst += step) Store<L>(dst, src[0], src[0], src[0], src[2]);
}

void ConvertRgba8(const PixelWriter*, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    if (step == 4) {
        memcpy(dst, src, size_t(count) * 4);
        return;
    }
    for (uint32_t i = 0; i < count; i++, src += 4, dst += step) memcpy(dst, src, 4);
}

void ConvertRgba8ToPremultiplied(const PixelWriter*, const uint8_t* src, uint32_t count, uint8_t* dst,
                                 size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 4, dst += step)
        Store<Layout::BgraPremultiplied>(dst, src[0], src[1], src[2], src[3]);
}

// Pixels as one 32-bit store each, in memory order whatever the byte order.
inline void Put32(uint8_t* dst, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    const uint8_t px[4] = {b0, b1, b2, b3};
    memcpy(dst, px, 4);
}

// RGB with no colour key: every pixel is opaque. Written as R,G,B or (with
// kToBgr) B,G,R, and then kFourth: 255 for alpha, 0 for the composited form.
// Each pixel but the last is one 4-byte load, the next pixel's first byte
// replaced by kFourth, and B,G,R a byte swap of it: a third of the
// operations of putting the pixel together from three byte loads (0.45 of
// the time, i486 build and x86-64 alike).
template <bool kToBgr, uint8_t kFourth>
void ConvertRgb8Opaque(const PixelWriter*, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    constexpr uint32_t fourth = uint32_t(kFourth) << 24;
    uint32_t i = 0;
    for (; i + 1 < count; i++, src += 3, dst += step) {
        const uint32_t rgbx = LoadLittle32(src);
        StoreLittle32(dst, (kToBgr ? __builtin_bswap32(rgbx) >> 8 : rgbx & 0xFFFFFF) | fourth);
    }
    if (i < count) {
        if (kToBgr) Put32(dst, src[2], src[1], src[0], kFourth);
        else Put32(dst, src[0], src[1], src[2], kFourth);
    }
}

#if QWPNG_X86
// Outputs from this size on are written with stores that bypass the cache
// where a converter has them: larger than the second-level caches, so the
// image would not stay there anyway. (A 2 MB RGBA screenshot took 1.1-1.2
// times as long that way: it stays in the cache from one decode to the
// next.)
constexpr uint64_t kStreamedOutputBytes = uint64_t(4) << 20;
inline uint64_t OutputBytes(const PngImage* png) {
    return uint64_t(png->info.width) * png->info.height * kOutputBytesPerPixel;
}

// RGBA rows copied out as they are, the same way (see ConvertRgb8OpaqueSsse3).
QWPNG_TARGET_SSE2 void ConvertRgba8StreamedSse2(const PixelWriter* w, const uint8_t* src, uint32_t count,
                                            uint8_t* dst, size_t step) {
    const uintptr_t misaligned = reinterpret_cast<uintptr_t>(dst) & 15;
    if (step != 4 || misaligned % 4 != 0 || count < 32) {
        ConvertRgba8(w, src, count, dst, step);
        return;
    }
    const uint32_t lead = uint32_t((16 - misaligned) % 16 / 4);
    memcpy(dst, src, size_t(lead) * 4);
    uint32_t i = lead;
    for (; i + 4 <= count; i += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * 4),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * 4)));
    }
    _mm_sfence();
    memcpy(dst + size_t(i) * 4, src + size_t(i) * 4, size_t(count - i) * 4);
}

// The opaque RGB conversions with one byte shuffle per four pixels (a
// source index with the top bit set gives 0, and the fourth byte is ORed
// in). Sixteen pixels are three 16-byte loads, whose bytes the four
// shuffles take from the right offsets after palignr: half the operations
// per pixel of loading 16 bytes for each four (0.56-0.74 of its time). A
// step of four loads 16 bytes for the 12 it uses, so the last pixels, whose
// 16 bytes would run past the row, go through the plain loop.
//
// With kStream, for a large output (kStreamedOutputBytes), the 16 pixels
// go out with stores that bypass the cache: a store that misses otherwise
// first reads the line it writes, and on RGB screenshots of 1920x1080 that
// took half the time of converting (the output is read back from memory by
// whoever uses it either way). Such stores want 16-byte aligned addresses:
// the pixels before the first one go out as the others, and none at all
// where a row is not 4-byte aligned.
template <bool kToBgr, uint8_t kFourth, bool kStream = false>
QWPNG_TARGET_SSSE3 void ConvertRgb8OpaqueSsse3(const PixelWriter* w, const uint8_t* src, uint32_t count,
                                               uint8_t* dst, size_t step) {
    uint32_t i = 0;
    if (step == 4) {
        const __m128i order = kToBgr ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                                     : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m128i fourth = _mm_set1_epi32(int(uint32_t(kFourth) << 24));
        auto put = [&](uint8_t* out, __m128i px) QWPNG_TARGET_SSSE3 {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(px, order), fourth));
        };
        auto stream = [&](uint8_t* out, __m128i px) QWPNG_TARGET_SSSE3 {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(px, order), fourth));
        };
        // Sixteen pixels from three loads, written out by `store`.
        auto sixteen = [&](auto store) QWPNG_TARGET_SSSE3 {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
            store(dst, v0);
            store(dst + 16, _mm_alignr_epi8(v1, v0, 12));
            store(dst + 32, _mm_alignr_epi8(v2, v1, 8));
            store(dst + 48, _mm_srli_si128(v2, 4));
        };
        const uintptr_t misaligned = reinterpret_cast<uintptr_t>(dst) & 15;
        if (kStream && misaligned % 4 == 0 && count >= 32) {
            const uint32_t lead = uint32_t((16 - misaligned) % 16 / 4);
            ConvertRgb8Opaque<kToBgr, kFourth>(w, src, lead, dst, step);
            i = lead, src += 3 * lead, dst += 4 * lead;
            for (; i + 16 <= count; i += 16, src += 48, dst += 64) sixteen(stream);
            // The bypassing stores are ordered before whatever the caller
            // stores next (the row's being written out, say).
            _mm_sfence();
        }
        for (; i + 16 <= count; i += 16, src += 48, dst += 64) sixteen(put);
        for (; i + 6 <= count; i += 4, src += 12, dst += 16) {
            put(dst, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        }
    }
    ConvertRgb8Opaque<kToBgr, kFourth>(w, src, count - i, dst, step);
}
#endif

#if QWPNG_X86
// 8-bit indices four at a time: four table entries go out with one 16-byte
// store instead of four 4-byte ones (on a palette image the stores were the
// bound: half of its decode time). Palette images are mostly runs of one
// index (nine in ten groups of 16 on screenshots and renderings): a group
// of 16 equal indices is one entry stored four times, which takes 0.55 of
// the time of looking the 16 up on a screenshot and costs nothing measurable
// on random indices, where the test always fails and so predicts well.
QWPNG_TARGET_SSE2 inline __m128i TableEntrySse2(const PixelWriter* w, unsigned v) {
    uint32_t entry;
    memcpy(&entry, w->table[v], 4);
    return _mm_cvtsi32_si128(int(entry));
}

QWPNG_TARGET_SSE2 inline void FourEntriesSse2(const PixelWriter* w, const uint8_t* src, uint8_t* dst) {
    const __m128i first = _mm_unpacklo_epi32(TableEntrySse2(w, src[0]), TableEntrySse2(w, src[1]));
    const __m128i second = _mm_unpacklo_epi32(TableEntrySse2(w, src[2]), TableEntrySse2(w, src[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi64(first, second));
}

QWPNG_TARGET_SSE2 void ConvertIndexed8Sse2(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst,
                                           size_t step) {
    uint32_t i = 0;
    if (step == 4) {
        for (; i + 16 <= count; i += 16, dst += 64) {
            const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            // Each index against the next: the last one meets the zero
            // shifted in, so its bit is left out.
            const __m128i sameAsNext = _mm_cmpeq_epi8(indices, _mm_srli_si128(indices, 1));
            if ((_mm_movemask_epi8(sameAsNext) & 0x7FFF) == 0x7FFF) {
                const __m128i entry = _mm_shuffle_epi32(TableEntrySse2(w, src[i]), 0);
                for (int k = 0; k < 64; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), entry);
                continue;
            }
            for (int k = 0; k < 16; k += 4) FourEntriesSse2(w, src + i + k, dst + 4 * k);
        }
        for (; i + 4 <= count; i += 4, dst += 16) FourEntriesSse2(w, src + i, dst);
    }
    ConvertIndexed<8>(w, src + i, count - i, dst, step);
}
#endif

// RGBA straight to B,G,R,0 over the background; the fully opaque and fully
// transparent pixels, the common ones, need no arithmetic.
void ConvertRgba8ToBgrx(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    const uint8_t* bg = w->background;
    for (uint32_t i = 0; i < count; i++, src += 4, dst += step) {
        const unsigned a = src[3];
        if (a == 255) {
            Put32(dst, src[2], src[1], src[0], 0);
        } else if (a == 0) {
            Put32(dst, bg[2], bg[1], bg[0], 0);
        } else {
            Put32(dst, Composite(src[2], a, bg[2]), Composite(src[1], a, bg[1]), Composite(src[0], a, bg[0]), 0);
        }
    }
}

#if QWPNG_X86
// The same blend, four pixels at a time, with no case for the opaque and
// the clear pixels (the formula gives them exactly): icons and screenshots
// have enough edge pixels in between that the branches mispredict. The
// channels go to 16-bit lanes, where y = c*a + bg*(255 - a) + 127 fits, and
// for those values y / 255 is (y + 1 + (y >> 8)) >> 8.
QWPNG_TARGET_SSE2 inline __m128i BlendTwoPixels(__m128i rgba, __m128i background) {
    const __m128i bgra = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i over = _mm_mullo_epi16(background, _mm_sub_epi16(_mm_set1_epi16(255), alpha));
    const __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(bgra, alpha), over), _mm_set1_epi16(127 + 1));
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(y, 8)), 8);
}

QWPNG_TARGET_SSE2 void ConvertRgba8ToBgrxSse2(const PixelWriter* w, const uint8_t* src, uint32_t count,
                                              uint8_t* dst, size_t step) {
    const uint8_t* bg = w->background;
    // B,G,R lanes of two pixels; what the fourth lane gives is masked off.
    const __m128i background = _mm_setr_epi16(bg[2], bg[1], bg[0], 0, bg[2], bg[1], bg[0], 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    uint32_t i = 0;
    if (step == 4) {
        for (; i + 4 <= count; i += 4, src += 16, dst += 16) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i out = _mm_packus_epi16(BlendTwoPixels(_mm_unpacklo_epi8(px, zero), background),
                                                 BlendTwoPixels(_mm_unpackhi_epi8(px, zero), background));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_and_si128(out, colourBytes));
        }
    }
    ConvertRgba8ToBgrx(w, src, count - i, dst, step);
}
#endif

#if QWPNG_X86
// RGBA to premultiplied B,G,R,A, four pixels at a time, in 16-bit lanes as
// the blend above: y = c*a + 127 with the alpha lane multiplied by 255
// instead, so that it comes out unchanged.
QWPNG_TARGET_SSE2 inline __m128i PremultiplyTwoPixels(__m128i rgba) {
    const __m128i bgra = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i colourLanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i alphaLane255 = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
    const __m128i factor = _mm_or_si128(_mm_and_si128(alpha, colourLanes), alphaLane255);
    const __m128i y = _mm_add_epi16(_mm_mullo_epi16(bgra, factor), _mm_set1_epi16(127 + 1));
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(y, 8)), 8);
}

QWPNG_TARGET_SSE2 void ConvertRgba8ToPremultipliedSse2(const PixelWriter* w, const uint8_t* src, uint32_t count,
                                                       uint8_t* dst, size_t step) {
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = 0;
    if (step == 4) {
        for (; i + 4 <= count; i += 4, src += 16, dst += 16) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i out = _mm_packus_epi16(PremultiplyTwoPixels(_mm_unpacklo_epi8(px, zero)),
                                                 PremultiplyTwoPixels(_mm_unpackhi_epi8(px, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
        }
    }
    ConvertRgba8ToPremultiplied(w, src, count - i, dst, step);
}
#endif

template <Layout L>
void ConvertRgba16(const PixelWriter*, const uint8_t* src, uint32_t count, uint8_t* dst, size_t step) {
    for (uint32_t i = 0; i < count; i++, src += 8, dst += step) Store<L>(dst, src[0], src[2], src[4], src[6]);
}

// RGBA in place to B,G,R,0 over the background.
void CompositeInPlace(const uint8_t background[3], uint8_t* px) {
    const unsigned a = px[3];
    const uint8_t r = Composite(px[0], a, background[0]);
    const uint8_t g = Composite(px[1], a, background[1]);
    const uint8_t b = Composite(px[2], a, background[2]);
    Put(px, b, g, r, 0);
}

// An RGBA table entry in place to premultiplied B,G,R,A.
void PremultiplyInPlace(uint8_t* px) {
    Store<Layout::BgraPremultiplied>(px, px[0], px[1], px[2], px[3]);
}

// The converters of the generic types (16 bits, colour key) for one layout.
template <Layout L>
ConvertFn GenericConverter(ColourType type, bool wide) {
    switch (type) {
    case ColourType::Grey: return ConvertGrey16<L>;
    case ColourType::Rgb: return wide ? ConvertRgb16<L> : ConvertRgb8<L>;
    case ColourType::GreyAlpha: return wide ? ConvertGreyAlpha16<L> : ConvertGreyAlpha8<L>;
    case ColourType::Rgba: return wide ? ConvertRgba16<L> : ConvertRgba8;
    case ColourType::Palette: break;  // indexed, never here
    }
    return nullptr;
}

ConvertFn IndexedConverter(unsigned depth) {
    switch (depth) {
    case 1: return ConvertPacked<1>;
    case 2: return ConvertPacked<2>;
    case 4: return ConvertPacked<4>;
    default:
#if QWPNG_X86
        if (HaveSse2()) return ConvertIndexed8Sse2;
#endif
        return ConvertIndexed<8>;
    }
}

}  // namespace

void SetupPixelWriter(const PngImage* png, PixelFormat format, PixelWriter* w) {
    const ImageInfo& info = png->info;
    const unsigned depth = info.bitDepth;
    w->key[0] = png->key[0];
    w->key[1] = png->key[1];
    w->key[2] = png->key[2];
    w->background[0] = info.background.r;
    w->background[1] = info.background.g;
    w->background[2] = info.background.b;
    const bool composite = format == PixelFormat::Bgrx8Composited;
    const bool premultiplied = format == PixelFormat::Bgra8Premultiplied;

    const bool indexed = info.colourType == ColourType::Palette || (info.colourType == ColourType::Grey && depth <= 8);
    if (indexed) {
        if (info.colourType == ColourType::Palette) {
            memcpy(w->table, png->palette, sizeof w->table);
        } else {
            const unsigned levels = 1u << depth;
            for (unsigned v = 0; v < 256; v++) {
                const uint8_t g = v < levels ? uint8_t(v * 255 / (levels - 1)) : 0;
                Put(w->table[v], g, g, g, v == png->key[0] ? 0 : 255);
            }
        }
        if (composite) {
            for (auto& entry : w->table) CompositeInPlace(w->background, entry);
        } else if (premultiplied) {
            for (auto& entry : w->table) PremultiplyInPlace(entry);
        }
        w->convert = IndexedConverter(depth);
        w->compositeAfter = false;
        w->rowsAsTheyAre = false;
        return;
    }

    const bool wide = depth == 16;
    w->compositeAfter = false;
    w->rowsAsTheyAre = false;
    if (depth == 8 && info.colourType == ColourType::Rgba) {
        w->convert = composite ? ConvertRgba8ToBgrx : premultiplied ? ConvertRgba8ToPremultiplied : ConvertRgba8;
#if QWPNG_X86
        if (!composite && !premultiplied && HaveSse2() && OutputBytes(png) >= kStreamedOutputBytes) {
            w->convert = ConvertRgba8StreamedSse2;
        }
        if (composite && HaveSse2()) w->convert = ConvertRgba8ToBgrxSse2;
        if (premultiplied && HaveSse2()) w->convert = ConvertRgba8ToPremultipliedSse2;
#endif
        w->rowsAsTheyAre = w->convert == ConvertRgba8;
        return;
    }
    if (depth == 8 && info.colourType == ColourType::Rgb && png->key[0] == kNoKey) {
        w->convert = composite ? ConvertRgb8Opaque<true, 0>
                   : premultiplied ? ConvertRgb8Opaque<true, 255>
                                   : ConvertRgb8Opaque<false, 255>;
#if QWPNG_X86
        if (HaveSsse3() && OutputBytes(png) >= kStreamedOutputBytes) {
            w->convert = composite ? ConvertRgb8OpaqueSsse3<true, 0, true>
                       : premultiplied ? ConvertRgb8OpaqueSsse3<true, 255, true>
                                       : ConvertRgb8OpaqueSsse3<false, 255, true>;
        } else if (HaveSsse3()) {
            w->convert = composite ? ConvertRgb8OpaqueSsse3<true, 0>
                       : premultiplied ? ConvertRgb8OpaqueSsse3<true, 255>
                                       : ConvertRgb8OpaqueSsse3<false, 255>;
        }
#endif
        return;
    }
    if (wide && info.colourType == ColourType::Grey && png->key[0] == kNoKey) {
        w->convert = composite ? ConvertGrey16Opaque<0> : ConvertGrey16Opaque<255>;
#if QWPNG_X86
        if (HaveSse2()) w->convert = composite ? ConvertGrey16OpaqueSse2<0> : ConvertGrey16OpaqueSse2<255>;
#endif
        return;
    }
    if (premultiplied) {
        w->convert = GenericConverter<Layout::BgraPremultiplied>(info.colourType, wide);
    } else {
        w->convert = GenericConverter<Layout::Rgba>(info.colourType, wide);
        w->compositeAfter = composite;
    }
}

void WritePixels(const PixelWriter* w, const uint8_t* src, uint32_t count, uint8_t* dst, size_t dstStep) {
    w->convert(w, src, count, dst, dstStep);
    if (!w->compositeAfter) return;
    for (uint32_t i = 0; i < count; i++, dst += dstStep) CompositeInPlace(w->background, dst);
}

}  // namespace qwpng
