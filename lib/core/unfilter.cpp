#include "unfilter.h"

#include <cstring>

#include "cpu_features.h"

#if QWPNG_X86
#include <emmintrin.h>
#include <smmintrin.h>
#endif

namespace qwpng {

namespace {

// The predictor nearest to a + b - c; ties go to a, then b.
uint8_t PaethReference(uint8_t a, uint8_t b, uint8_t c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// The same choice without branches: the distances are |b - c|, |a - c| and
// |a + b - 2c|. How to write the selections so that they stay free of
// branches depends on the compiler (measured on photographs, where a branch
// here is a coin toss and costs twice the whole loop): gcc makes
// conditional moves of the plain selections, but clang 14 turns them back
// into branches unless they are masks, and gcc's code for masks is slower.
// The 486, which the 32-bit builds are for, has no conditional move, so
// there gcc's selections are branches too: with masks Paeth rows of
// photographs take 0.45 of the time (RGB and 16-bit grey).
inline unsigned PaethPredict(unsigned a, unsigned b, unsigned c) {
    const int da = int(b) - int(c), db = int(a) - int(c);
    const int dc = da + db;
    const int pa = da < 0 ? -da : da, pb = db < 0 ? -db : db, pc = dc < 0 ? -dc : dc;
#if defined(__clang__) || defined(__i386__)
    const unsigned takeB = unsigned((pb - pa) >> 31);  // all ones when pb < pa
    const unsigned nearAB = a ^ ((a ^ b) & takeB);
    const int distAB = pa ^ ((pa ^ pb) & int(takeB));
    const unsigned takeC = unsigned((pc - distAB) >> 31);  // all ones when pc < distAB
    return nearAB ^ ((nearAB ^ c) & takeC);
#else
    const unsigned nearAB = pb < pa ? b : a;
    const int distAB = pb < pa ? pb : pa;
    return pc < distAB ? c : nearAB;
#endif
}

// ---- Plain loops, one pixel at a time: B independent byte chains -----------

template <size_t B>
void SubPlain(uint8_t* row, size_t size) {
    for (size_t i = B; i < size; i += B) {
#pragma GCC unroll 8
        for (size_t k = 0; k < B; k++) row[i + k] = uint8_t(row[i + k] + row[i + k - B]);
    }
}

void UpPlain(uint8_t* row, const uint8_t* prev, size_t size) {
    size_t i = 0;
    // Four bytes at a time: add the low 7 bits, then put the top bits back
    // without carries crossing bytes.
    for (; i + 4 <= size; i += 4) {
        uint32_t x, y;
        memcpy(&x, row + i, 4);
        memcpy(&y, prev + i, 4);
        const uint32_t sum = ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
        memcpy(row + i, &sum, 4);
    }
    for (; i < size; i++) row[i] = uint8_t(row[i] + prev[i]);
}

template <size_t B>
void AveragePlain(uint8_t* row, const uint8_t* prev, size_t size) {
#pragma GCC unroll 8
    for (size_t k = 0; k < B; k++) row[k] = uint8_t(row[k] + (prev[k] >> 1));
    for (size_t i = B; i < size; i += B) {
#pragma GCC unroll 8
        for (size_t k = 0; k < B; k++) {
            row[i + k] = uint8_t(row[i + k] + ((unsigned(row[i + k - B]) + prev[i + k]) >> 1));
        }
    }
}

// 2-byte pixels carry the pixel on the left in locals: read back from the
// row, the two bytes' chains waited for each other, and the rows took twice
// as long. (Other sizes keep their chains apart as they are; carried, they
// take more registers than the i486 build has.)
template <>
void SubPlain<2>(uint8_t* row, size_t size) {
    if (size < 2) return;
    uint8_t left0 = row[0], left1 = row[1];
    for (size_t i = 2; i < size; i += 2) {
        row[i] = left0 = uint8_t(row[i] + left0);
        row[i + 1] = left1 = uint8_t(row[i + 1] + left1);
    }
}

template <>
void AveragePlain<2>(uint8_t* row, const uint8_t* prev, size_t size) {
    if (size < 2) return;
    unsigned left0 = uint8_t(row[0] + (prev[0] >> 1)), left1 = uint8_t(row[1] + (prev[1] >> 1));
    row[0] = uint8_t(left0);
    row[1] = uint8_t(left1);
    for (size_t i = 2; i < size; i += 2) {
        left0 = uint8_t(row[i] + ((left0 + prev[i]) >> 1));
        left1 = uint8_t(row[i + 1] + ((left1 + prev[i + 1]) >> 1));
        row[i] = uint8_t(left0);
        row[i + 1] = uint8_t(left1);
    }
}

template <size_t B>
void PaethPlain(uint8_t* row, const uint8_t* prev, size_t size) {
#pragma GCC unroll 8
    for (size_t k = 0; k < B; k++) row[k] = uint8_t(row[k] + prev[k]);
    for (size_t i = B; i < size; i += B) {
#pragma GCC unroll 8
        for (size_t k = 0; k < B; k++) {
            row[i + k] = uint8_t(row[i + k] + PaethPredict(row[i + k - B], prev[i + k], prev[i + k - B]));
        }
    }
}

template <size_t B>
inline bool SamePixel(const uint8_t* p, const uint8_t* q) {
    unsigned diff = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < B; k++) diff |= unsigned(p[k] ^ q[k]);
    return diff == 0;
}

// Where the pixel above is the one above-left of it (b = c), Paeth's
// predictor is the pixel on the left, and where the pixel on the left is
// the one above-left (a = c), it is the pixel above: the two cases that
// make up most of a screenshot's pixels, in long stretches, so the tests
// predict well and the pixel is one add, not waiting for the predictor.
// Paeth rows of RGB screenshots take 0.3-0.45 of the time of PaethPlain's.
// On photographs, where the tests go either way, they cost a fifth more,
// so rows choose by their row above (MostlyFlatPlain).
template <size_t B>
void PaethFlatPlain(uint8_t* row, const uint8_t* prev, size_t size) {
#pragma GCC unroll 8
    for (size_t k = 0; k < B; k++) row[k] = uint8_t(row[k] + prev[k]);
    for (size_t i = B; i < size; i += B) {
        uint8_t* pixel = row + i;
        const uint8_t* left = pixel - B;
        const uint8_t* above = prev + i;
        const uint8_t* aboveLeft = above - B;
        if (SamePixel<B>(above, aboveLeft)) {
#pragma GCC unroll 8
            for (size_t k = 0; k < B; k++) pixel[k] = uint8_t(pixel[k] + left[k]);
        } else if (SamePixel<B>(left, aboveLeft)) {
#pragma GCC unroll 8
            for (size_t k = 0; k < B; k++) pixel[k] = uint8_t(pixel[k] + above[k]);
        } else {
#pragma GCC unroll 8
            for (size_t k = 0; k < B; k++) {
                pixel[k] = uint8_t(pixel[k] + PaethPredict(left[k], above[k], aboveLeft[k]));
            }
        }
    }
}

// Whether at least half of eight pixels spread across the row are the
// pixel on their left again: a screenshot's rows are, a photograph's are not.
template <size_t B>
bool MostlyFlatPlain(const uint8_t* row, size_t size) {
    const size_t pixels = size / B;
    if (pixels < 2) return false;
    int flat = 0;
    for (size_t k = 0; k < 8; k++) {
        const uint8_t* pixel = row + B * (1 + (pixels - 2) * k / 7);
        flat += SamePixel<B>(pixel, pixel - B);
    }
    return flat >= 4;
}

template <size_t B>
void UnfilterPlain(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size) {
    switch (filter) {
    case 1: SubPlain<B>(row, size); break;
    case 2: UpPlain(row, prev, size); break;
    case 3: AveragePlain<B>(row, prev, size); break;
    case 4:
        if ((B == 3 || B == 4) && MostlyFlatPlain<B>(prev, size)) PaethFlatPlain<B>(row, prev, size);
        else PaethPlain<B>(row, prev, size);
        break;
    }
}

// ---- SSE2: one whole pixel per step, its bytes side by side ----------------
#if QWPNG_X86

// A pixel is put together and taken apart in general registers: going
// through memory with a 3-byte copy would stall on store forwarding.
template <size_t B>
QWPNG_TARGET_SSE2 inline __m128i LoadPixel(const uint8_t* p) {
    if (B == 2) return _mm_cvtsi32_si128(int(uint32_t(p[0]) | uint32_t(p[1]) << 8));
    if (B == 3) return _mm_cvtsi32_si128(int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16));
    uint32_t lo;
    memcpy(&lo, p, 4);
    if (B == 4) return _mm_cvtsi32_si128(int(lo));
    uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8;
    if (B == 8) hi |= uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(lo)), _mm_cvtsi32_si128(int(hi)));
}

// The same with whatever byte follows a 3-byte pixel in the fourth lane: one
// load, where there is a byte after the pixel to read.
template <size_t B>
QWPNG_TARGET_SSE2 inline __m128i LoadPixelAhead(const uint8_t* p) {
    static_assert(B <= 4, "one 4-byte load");
    uint32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(int(v));
}

template <size_t B>
QWPNG_TARGET_SSE2 inline void StorePixel(uint8_t* p, __m128i x) {
    const uint32_t lo = uint32_t(_mm_cvtsi128_si32(x));
    if (B == 2) {
        p[0] = uint8_t(lo);
        p[1] = uint8_t(lo >> 8);
        return;
    }
    if (B == 3) {
        p[0] = uint8_t(lo);
        p[1] = uint8_t(lo >> 8);
        p[2] = uint8_t(lo >> 16);
        return;
    }
    memcpy(p, &lo, 4);
    if (B == 4) return;
    const uint32_t hi = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
    p[4] = uint8_t(hi);
    p[5] = uint8_t(hi >> 8);
    if (B == 8) {
        p[6] = uint8_t(hi >> 16);
        p[7] = uint8_t(hi >> 24);
    }
}

QWPNG_TARGET_SSE2 void UpSse2(uint8_t* row, const uint8_t* prev, size_t size) {
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, y));
    }
    for (; i < size; i++) row[i] = uint8_t(row[i] + prev[i]);
}

QWPNG_TARGET_SSE2 inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Each filter is a step from one pixel to the next: given the filtered pixel
// x and the pixel above b (both in the low bytes), it returns the unfiltered
// pixel and keeps what the next step needs. Bytes above the pixel's are
// don't-cares in and out.
struct SubStepSse2 {
    static constexpr bool kAbove = false;
    __m128i a;
    QWPNG_TARGET_SSE2 SubStepSse2() : a(_mm_setzero_si128()) {}
    QWPNG_TARGET_SSE2 __m128i operator()(__m128i x, __m128i) {
        a = _mm_add_epi8(x, a);
        return a;
    }
};

// Sub rows of 2-, 3- and 4-byte pixels as running sums over 16 bytes: each
// byte plus the one one, two and four pixels back, in three (two) shifted
// adds for eight or five (four) pixels, and then the pixel on the left of them,
// kept in every pixel's place (`carry`), so that one add is all that waits
// from one 16 bytes to the next. 3-byte pixels use 15 of the 16 bytes and
// store the 16th back unchanged, the next 16 loaded before that store (as
// in RunStepsSse2). The bytes after the last whole 16 go one at a time.
template <size_t B>
QWPNG_TARGET_SSE2 void SubRowSse2(uint8_t* row, size_t size) {
    static_assert(B >= 2 && B <= 4, "eight, five or four pixels in 16 bytes");
    constexpr size_t kBytes = B == 3 ? 15 : 16;
    const __m128i lastByte = _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15);
    __m128i carry = _mm_setzero_si128();
    size_t i = 0;
    if (size >= 16) {
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        for (;; i += kBytes) {
            const __m128i x = next;
            const bool more = i + kBytes + 16 <= size;
            if (more) next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + kBytes));
            __m128i sum = _mm_add_epi8(x, _mm_slli_si128(x, B));
            sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2 * B));
            __m128i lastInEveryPlace;  // the sum's last pixel, in every pixel's place
            if (B == 2) {
                sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4 * B));
                const __m128i lastInHighHalf = _mm_shufflehi_epi16(sum, _MM_SHUFFLE(3, 3, 3, 3));
                lastInEveryPlace = _mm_shuffle_epi32(lastInHighHalf, _MM_SHUFFLE(3, 3, 3, 3));
            } else if (B == 3) {
                sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4 * B));
                lastInEveryPlace = _mm_and_si128(_mm_srli_si128(sum, 12), _mm_cvtsi32_si128(0xFFFFFF));
                lastInEveryPlace = _mm_or_si128(lastInEveryPlace, _mm_slli_si128(lastInEveryPlace, 3));
                lastInEveryPlace = _mm_or_si128(lastInEveryPlace, _mm_slli_si128(lastInEveryPlace, 6));
                lastInEveryPlace = _mm_or_si128(lastInEveryPlace, _mm_slli_si128(lastInEveryPlace, 12));
            } else {
                lastInEveryPlace = _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 3, 3, 3));
            }
            const __m128i out = _mm_add_epi8(sum, carry);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), B == 3 ? Select(lastByte, x, out) : out);
            carry = _mm_add_epi8(carry, lastInEveryPlace);
            if (!more) break;
        }
        i += kBytes;
    }
    for (i = i > B ? i : B; i < size; i++) row[i] = uint8_t(row[i] + row[i - B]);
}

// The step keeps the complement of the pixel on the left, ~a, for which
// the chain from one pixel to the next is two operations: pavgb rounds up,
// so floor((a + b) / 2) is ~pavgb(~a, ~b), and ~(x + ~v) is v - x. Rounding
// pavgb's result down instead took four, the sum in 16-bit lanes three.
struct AverageStepSse2 {
    static constexpr bool kAbove = true;
    __m128i notA;
    QWPNG_TARGET_SSE2 AverageStepSse2() : notA(_mm_set1_epi8(-1)) {}
    QWPNG_TARGET_SSE2 __m128i operator()(__m128i x, __m128i b) {
        const __m128i ones = _mm_set1_epi8(-1);
        notA = _mm_sub_epi8(_mm_avg_epu8(notA, _mm_xor_si128(b, ones)), x);
        return _mm_xor_si128(notA, ones);
    }
};

// Average rows of 2- and 3-byte pixels, eight or five to a 16-byte load as
// in RunStepsSse2, with the same complemented step, written for the i686's
// eight vector registers and two-operand instructions: the row above is
// complemented once per load, it and the filtered bytes move down a pixel
// after each step instead of each pixel's being shifted out of the loaded
// bytes, and each result enters the output at the top and moves down with
// them (so the high bytes of a step's result, which are not the pixel's,
// are shifted out). The general loop kept most of its values on the stack
// there, and took 2-byte pixels one at a time as single bytes. Measured on
// 32-bit builds, the whole decode of photographs (Average rows nearly all)
// 5-6 % faster, 16-bit grey 3 %; on x86-64 the two are alike. 4-byte pixels one at a time
// are single word loads and stores, which the same chain keeps as fast. 3-byte
// pixels use 15 of the 16 bytes and store the 16th back unchanged, the next
// 16 loaded before that store; the pixels after the last whole 16 bytes go
// one at a time.
template <size_t B>
QWPNG_TARGET_SSE2 void AverageRowSse2(uint8_t* row, const uint8_t* prev, size_t size) {
    static_assert(B == 2 || B == 3, "eight or five pixels in 16 bytes");
    constexpr size_t kBytes = B == 3 ? 15 : 16;
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i notA = ones;
    size_t i = 0;
    if (size >= 16) {
        const __m128i lastByte = _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15);
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        for (;; i += kBytes) {
            __m128i x = next;
            const bool more = i + kBytes + 16 <= size;
            if (more) next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + kBytes));
            const __m128i unchanged = _mm_and_si128(x, lastByte);
            __m128i notB = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i)), ones);
            // After the last step pixel k is at byte B * k (3-byte pixels: 3k + 1).
            __m128i notOut = _mm_setzero_si128();
#pragma GCC unroll 8
            for (size_t k = 0; k < kBytes / B; k++) {
                notA = _mm_sub_epi8(_mm_avg_epu8(notA, notB), x);
                notOut = _mm_or_si128(_mm_srli_si128(notOut, B), _mm_slli_si128(notA, 16 - B));
                notB = _mm_srli_si128(notB, B);
                x = _mm_srli_si128(x, B);
            }
            const __m128i out = B == 3 ? _mm_or_si128(_mm_xor_si128(_mm_srli_si128(notOut, 1), _mm_srli_si128(ones, 1)),
                                                      unchanged)
                                       : _mm_xor_si128(notOut, ones);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), out);
            if (!more) break;
        }
        i += kBytes;
    }
    for (; i < size; i += B) {
        const __m128i notB = _mm_xor_si128(LoadPixel<B>(prev + i), ones);
        notA = _mm_sub_epi8(_mm_avg_epu8(notA, notB), LoadPixel<B>(row + i));
        StorePixel<B>(row + i, _mm_xor_si128(notA, ones));
    }
}

// The samples as 16-bit lanes, so a + b - 2c cannot overflow. The steps
// are arranged so that few of them wait for the previous pixel (a): each
// distance and its negation are formed side by side, "not a" is one
// compare against the smaller of the other two distances, and the sums
// with b and with c are formed before a is known, so that the choice comes
// last. Bytewise additions keep each sum in its lane's low byte (the high
// bytes are zero), with no mask.
// One Paeth step on 16-bit lanes: x plus the predictor of a, b, c.
QWPNG_TARGET_SSE2 inline __m128i PaethSse2(__m128i a, __m128i b, __m128i c, __m128i x) {
    const __m128i da = _mm_sub_epi16(b, c), negDa = _mm_sub_epi16(c, b);
    const __m128i pa = _mm_max_epi16(da, negDa);
    const __m128i withB = _mm_add_epi8(x, b), withC = _mm_add_epi8(x, c);
    const __m128i db = _mm_sub_epi16(a, c), negDb = _mm_sub_epi16(c, a);
    const __m128i withA = _mm_add_epi8(x, a);
    const __m128i pb = _mm_max_epi16(db, negDb);
    const __m128i pc = _mm_max_epi16(_mm_add_epi16(da, db), _mm_add_epi16(negDa, negDb));
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    return Select(notA, Select(notB, withC, withB), withA);
}

struct PaethStepSse2 {
    static constexpr bool kAbove = true;
    __m128i a, c;
    QWPNG_TARGET_SSE2 PaethStepSse2() : a(_mm_setzero_si128()), c(_mm_setzero_si128()) {}
    QWPNG_TARGET_SSE2 __m128i operator()(__m128i x8, __m128i b8) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i b = _mm_unpacklo_epi8(b8, zero);
        a = PaethSse2(a, b, c, _mm_unpacklo_epi8(x8, zero));
        c = b;
        return _mm_packus_epi16(a, a);
    }
};

// Two Paeth rows side by side: each step takes pixel i of `row` (lanes 0-3)
// and pixel i - 1 of `next` (lanes 4-7), whose pixel above is the one the
// step before made. The two chains from pixel to pixel run in one register,
// so each step does the work of two (a row's chain alone leaves the
// processor mostly waiting). The loop is written once for each Paeth step
// (SSE2, SSE4.1): a vector function is compiled for one instruction set, so
// the two versions are stamped out from this one text.
//
// The step: above and filtered bytes in the low bytes (of the upper row's
// pixel; the lower row's above pixel is the upper row's last). It starts on
// the first pixel of `row`, where the lanes for `next` work on zeros and
// give the zero left of its first pixel; it ends on the last pixel of
// `next`. Before the last pixel, a 3-byte pixel is loaded with the byte
// after it, in one load: the extra lane gives a byte that is not stored, and
// the byte is not one a store has changed yet (no stall waiting on it).
#define QWPNG_PAETH_TWO_ROWS(Name, Target, Paeth)                                                            \
    template <size_t B>                                                                                      \
    Target void Name(uint8_t* row, uint8_t* next, const uint8_t* prev, size_t size) {                        \
        static_assert(B <= 4, "a pixel fits in four 16-bit lanes");                                          \
        const __m128i zero = _mm_setzero_si128();                                                            \
        const size_t pixels = size / B;                                                                      \
        __m128i a = zero, c = zero;                                                                          \
        auto step = [&](__m128i above, __m128i xRow, __m128i xNext) Target {                                 \
            const __m128i b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(above, zero), a);                         \
            a = Paeth(a, b, c, _mm_unpacklo_epi8(_mm_unpacklo_epi32(xRow, xNext), zero));                    \
            c = b;                                                                                           \
            return _mm_packus_epi16(a, a);                                                                   \
        };                                                                                                   \
        __m128i out = step(LoadPixel<B>(prev), LoadPixel<B>(row), zero);                                     \
        StorePixel<B>(row, out);                                                                             \
        size_t i = 1;                                                                                        \
        for (; i + 1 < pixels; i++) {                                                                        \
            out = step(LoadPixelAhead<B>(prev + i * B), LoadPixelAhead<B>(row + i * B),                      \
                       LoadPixelAhead<B>(next + (i - 1) * B));                                               \
            StorePixel<B>(row + i * B, out);                                                                 \
            StorePixel<B>(next + (i - 1) * B, _mm_srli_si128(out, 4));                                       \
        }                                                                                                    \
        if (i < pixels) {                                                                                    \
            out = step(LoadPixel<B>(prev + i * B), LoadPixel<B>(row + i * B),                                \
                       LoadPixelAhead<B>(next + (i - 1) * B));                                               \
            StorePixel<B>(row + i * B, out);                                                                 \
            StorePixel<B>(next + (i - 1) * B, _mm_srli_si128(out, 4));                                       \
        }                                                                                                    \
        out = step(zero, zero, LoadPixel<B>(next + (pixels - 1) * B));                                       \
        StorePixel<B>(next + (pixels - 1) * B, _mm_srli_si128(out, 4));                                      \
    }

QWPNG_PAETH_TWO_ROWS(PaethTwoRowsSse2, QWPNG_TARGET_SSE2, PaethSse2)

// The same step with SSE4.1: an absolute value for each distance instead of
// a maximum of two differences, and blends for the selections, so that
// fewer operations wait for a and fewer run in all.
QWPNG_TARGET_SSE41 inline __m128i PaethSse41(__m128i a, __m128i b, __m128i c, __m128i x) {
    const __m128i da = _mm_sub_epi16(b, c);
    const __m128i pa = _mm_abs_epi16(da);
    const __m128i withB = _mm_add_epi8(x, b), withC = _mm_add_epi8(x, c);
    const __m128i db = _mm_sub_epi16(a, c);
    const __m128i withA = _mm_add_epi8(x, a);
    const __m128i pb = _mm_abs_epi16(db);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(da, db));
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    return _mm_blendv_epi8(withA, _mm_blendv_epi8(withB, withC, notB), notA);
}

QWPNG_PAETH_TWO_ROWS(PaethTwoRowsSse41, QWPNG_TARGET_SSE41, PaethSse41)
#undef QWPNG_PAETH_TWO_ROWS

// Pixel K of a run of 3-byte pixels in a 16-byte register, unfiltered, back
// at its place in `out`.
template <int K, class Step>
QWPNG_TARGET_SSE2 inline __m128i ChunkPixel3Sse2(Step& step, __m128i x, __m128i b, __m128i out) {
    const __m128i pixel = step(_mm_srli_si128(x, 3 * K), _mm_srli_si128(b, 3 * K));
    return _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(pixel, _mm_cvtsi32_si128(0xFFFFFF)), 3 * K));
}

// Five 3-byte pixels from 16 filtered bytes; the 16th byte (the next
// pixel's first) is handed back unchanged.
template <class Step>
QWPNG_TARGET_SSE2 inline __m128i Chunk3Sse2(Step& step, __m128i x, __m128i b) {
    __m128i out = _mm_and_si128(x, _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15));
    out = ChunkPixel3Sse2<0>(step, x, b, out);
    out = ChunkPixel3Sse2<1>(step, x, b, out);
    out = ChunkPixel3Sse2<2>(step, x, b, out);
    out = ChunkPixel3Sse2<3>(step, x, b, out);
    return ChunkPixel3Sse2<4>(step, x, b, out);
}

// Runs a filter's steps along a row. 3-byte pixels go five at a time, with
// one 16-byte load and store per five instead of a byte at a time: the load
// of the next five comes before the store of these (the two overlap by the
// one byte stored back unchanged), so no load waits on a store it overlaps
// in part. Other sizes, and the pixels after the last whole run, go one at
// a time.
template <size_t B, class Step>
QWPNG_TARGET_SSE2 void RunStepsSse2(uint8_t* row, const uint8_t* prev, size_t size) {
    Step step;
    size_t i = 0;
    if (B == 3 && size >= 16) {
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        for (;; i += 15) {
            const __m128i x = next;
            const bool more = i + 15 + 16 <= size;
            if (more) next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 15));
            const __m128i b =
                Step::kAbove ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i)) : _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), Chunk3Sse2(step, x, b));
            if (!more) break;
        }
        i += 15;
    }
    for (; i < size; i += B) {
        const __m128i b = Step::kAbove ? LoadPixel<B>(prev + i) : _mm_setzero_si128();
        StorePixel<B>(row + i, step(LoadPixel<B>(row + i), b));
    }
}

struct PaethStepSse41 {
    __m128i a, c;
    QWPNG_TARGET_SSE41 PaethStepSse41() : a(_mm_setzero_si128()), c(_mm_setzero_si128()) {}
    QWPNG_TARGET_SSE41 __m128i operator()(__m128i x8, __m128i b8) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i b = _mm_unpacklo_epi8(b8, zero);
        a = PaethSse41(a, b, c, _mm_unpacklo_epi8(x8, zero));
        c = b;
        return _mm_packus_epi16(a, a);
    }
};

// The five-pixel steps built for SSE4.1, for the Paeth step that needs it
// (its operations can only be inlined into functions built for SSE4.1 too).
template <int K, class Step>
QWPNG_TARGET_SSE41 inline __m128i ChunkPixel3Sse41(Step& step, __m128i x, __m128i b, __m128i out) {
    const __m128i pixel = step(_mm_srli_si128(x, 3 * K), _mm_srli_si128(b, 3 * K));
    return _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(pixel, _mm_cvtsi32_si128(0xFFFFFF)), 3 * K));
}

template <class Step>
QWPNG_TARGET_SSE41 inline __m128i Chunk3Sse41(Step& step, __m128i x, __m128i b) {
    __m128i out = _mm_and_si128(x, _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15));
    out = ChunkPixel3Sse41<0>(step, x, b, out);
    out = ChunkPixel3Sse41<1>(step, x, b, out);
    out = ChunkPixel3Sse41<2>(step, x, b, out);
    out = ChunkPixel3Sse41<3>(step, x, b, out);
    return ChunkPixel3Sse41<4>(step, x, b, out);
}

// Where the row above is one colour across a run of pixels (each pixel
// above is the one above-left again), Paeth's predictor is the pixel on the
// left, whose distance |b - c| is then 0: the run is a Sub run, a sum of
// the bytes a pixel apart in shifted adds instead of steps one after the
// other. On RGB screenshots the row above is flat in 84 % of the runs of
// five pixels of Paeth rows; on photographs in under 1 %, where the test
// costs a load and a compare per run.
//
// All one such run hands the next is its last pixel, and the next needs it
// in every pixel's place: kept that way (`all`, taken from the run's sums
// before its 16th byte is put back), it is one add and one shuffle from run
// to run, where going through the step's 16-bit pixel on the left took six
// operations one after the other (pack, shuffle, add, blend, shift, widen)
// and left the flat runs of a row waiting on each other. The step's pixel
// on the left is made again only where a run is not flat (ToStep). Paeth
// rows of RGB screenshots take 0.78-0.93 of the time they took; 4-byte
// pixels, with fewer operations in the chain, about the same.
struct LeftAboveFlatSse41 {
    __m128i all;  // the pixel on the left in every pixel's place of a run, valid unless inStep
    bool inStep = true;  // the pixel on the left is the step's (`a`)
    QWPNG_TARGET_SSE41 LeftAboveFlatSse41() : all(_mm_setzero_si128()) {}

    // Makes `all` from the step's pixel on the left where it is there.
    template <size_t B>
    QWPNG_TARGET_SSE41 void FromStep(const PaethStepSse41& step) {
        if (!inStep) return;
        const __m128i left = _mm_packus_epi16(step.a, step.a);
        all = B == 3 ? _mm_shuffle_epi8(left, _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, -1))
                     : _mm_shuffle_epi32(left, 0);
        inStep = false;
    }
    // Hands the pixel on the left back to the step, with the pixel above it
    // (the one above-left of the step's next pixel, at `aboveLeft`, which
    // has a byte after it: the step's next pixel).
    template <size_t B>
    QWPNG_TARGET_SSE41 void ToStep(PaethStepSse41* step, const uint8_t* aboveLeft) {
        if (inStep) return;
        step->a = _mm_cvtepu8_epi16(all);
        step->c = _mm_cvtepu8_epi16(LoadPixelAhead<B>(aboveLeft));
        inStep = true;
    }
};

// The run of five 3-byte pixels (four 4-byte ones) under a flat row; the
// 16th byte of a 3-byte run is handed back unchanged.
template <size_t B>
QWPNG_TARGET_SSE41 inline __m128i PaethFlatAboveSse41(LeftAboveFlatSse41* left, __m128i x) {
    static_assert(B == 3 || B == 4, "five or four pixels in 16 bytes");
    __m128i sum = _mm_add_epi8(x, _mm_slli_si128(x, B));  // the 16th byte of 3-byte runs a don't-care
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2 * B));
    if (B == 3) sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4 * B));
    const __m128i run = _mm_add_epi8(sum, left->all);
    if (B == 4) {
        left->all = _mm_shuffle_epi32(run, _MM_SHUFFLE(3, 3, 3, 3));
        return run;
    }
    left->all = _mm_shuffle_epi8(run, _mm_setr_epi8(12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, -1));
    return _mm_blendv_epi8(run, x, _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15));
}

// Where the pixel on the left is the one above it (a = c), Paeth's
// predictor is the pixel above: a + b - c is b. The pixel is then its
// filtered bytes plus the ones above, as in an Up row, and where those
// filtered bytes are zero it is the pixel above again, so the next pixel
// starts the same way. Five (four) pixels from such a start, the filtered
// bytes of all but the last zero, are therefore an Up run, with no step
// waiting for the one before: on RGB screenshots two fifths of the runs
// under a row that is not flat, where the filtered row is zero down the
// sides of windows and text. The 16th byte of a 3-byte run is handed back
// unchanged.
template <size_t B>
QWPNG_TARGET_SSE41 inline bool PaethUpRunAheadSse41(const PaethStepSse41& step, __m128i x) {
    constexpr int kLeftLanes = (1 << (2 * B)) - 1;
    constexpr int kAllButLastPixel = (1 << 12) - 1;  // the first 12 bytes, four (three) pixels
    const int zeroBytes = _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128()));
    return (zeroBytes & kAllButLastPixel) == kAllButLastPixel &&
           (_mm_movemask_epi8(_mm_cmpeq_epi16(step.a, step.c)) & kLeftLanes) == kLeftLanes;
}

template <size_t B>
QWPNG_TARGET_SSE41 inline __m128i PaethUpRunSse41(PaethStepSse41& step, __m128i x, __m128i b) {
    __m128i out = _mm_add_epi8(x, b);
    if (B == 3) out = _mm_blendv_epi8(out, x, _mm_slli_si128(_mm_cvtsi32_si128(0xFF), 15));
    const __m128i zero = _mm_setzero_si128();
    step.a = _mm_unpacklo_epi8(_mm_srli_si128(out, 12), zero);
    step.c = _mm_unpacklo_epi8(_mm_srli_si128(b, 12), zero);
    return out;
}

// Whether the run at `above` (in the row above) is flat and its filtered
// bytes `x` are all zero: its pixels are then the one on the left again.
// So are nearly all the flat runs of a screenshot's Paeth rows (99 % on
// the 1920x1080 RGB UI screenshots), and a stretch of them is a loop of
// stores with no step waiting on the one before, where the flat runs'
// sums took three times as long per run: Paeth rows of those screenshots
// take 0.6 of the time they took, of the 4000x4000 RGBA drawing about 0.9.
template <size_t B>
QWPNG_TARGET_SSE41 inline bool PaethNothingAddedSse41(const uint8_t* above, __m128i x) {
    constexpr int kMask = B == 3 ? 0x7FFF : 0xFFFF;
    const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(above - B)));
    return (_mm_movemask_epi8(_mm_and_si128(same, _mm_cmpeq_epi8(x, _mm_setzero_si128()))) & kMask) == kMask;
}

// A Paeth row, 3-byte pixels five at a time as in RunStepsSse2.
template <size_t B>
QWPNG_TARGET_SSE41 void PaethRowSse41(uint8_t* row, const uint8_t* prev, size_t size) {
    PaethStepSse41 step;
    LeftAboveFlatSse41 left;
    size_t i = 0;
    if (B == 3 && size >= 16) {
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        for (;; i += 15) {
            __m128i x = next;
            bool more = i + 15 + 16 <= size;
            if (more) next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 15));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            __m128i out;
            if (i != 0 && (_mm_movemask_epi8(_mm_cmpeq_epi8(
                               b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - 3)))) &
                           0x7FFF) == 0x7FFF) {
                left.FromStep<3>(step);
                if ((_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) & 0x7FFF) == 0x7FFF) {
                    // Nothing added: the pixel on the left again, and so on
                    // while the runs after it are the same. x's 16th byte,
                    // the next run's, is kept: `all` has a zero there.
                    while (i + 30 + 16 <= size && PaethNothingAddedSse41<3>(prev + i + 15, next)) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_or_si128(left.all, x));
                        i += 15;
                        x = next;
                        next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 15));
                    }
                    more = i + 15 + 16 <= size;
                    out = _mm_or_si128(left.all, x);
                } else {
                    out = PaethFlatAboveSse41<3>(&left, x);
                }
            } else {
                if (i != 0) left.ToStep<3>(&step, prev + i - 3);
                out = PaethUpRunAheadSse41<3>(step, x) ? PaethUpRunSse41<3>(step, x, b) : Chunk3Sse41(step, x, b);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), out);
            if (!more) break;
        }
        i += 15;
        if (i < size) left.ToStep<3>(&step, prev + i - 3);
    }
    if (B == 4) {
        for (; i + 16 <= size; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            if (i != 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(
                              b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - 4)))) == 0xFFFF) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                left.FromStep<4>(step);
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF) {
                    // Nothing added, as for 3-byte pixels above.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), left.all);
                    while (i + 32 <= size &&
                           PaethNothingAddedSse41<4>(
                               prev + i + 16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 16)))) {
                        i += 16;
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), left.all);
                    }
                    continue;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), PaethFlatAboveSse41<4>(&left, x));
                continue;
            }
            if (i != 0) left.ToStep<4>(&step, prev + i - 4);
            for (size_t k = i; k < i + 16; k += 4) {
                StorePixel<4>(row + k, step(LoadPixel<4>(row + k), LoadPixel<4>(prev + k)));
            }
        }
        if (i != 0 && i < size) left.ToStep<4>(&step, prev + i - 4);
    }
    for (; i < size; i += B) StorePixel<B>(row + i, step(LoadPixel<B>(row + i), LoadPixel<B>(prev + i)));
}

// Whether a row of 3-byte pixels is flat (each pixel the one on its left
// again) in at least half of eight runs of five pixels spread across it: a
// screenshot's rows are, a photograph's are not.
template <size_t B>
QWPNG_TARGET_SSE41 bool MostlyFlatAboveSse41(const uint8_t* prev, size_t size) {
    if (size < B + 16) return false;
    constexpr int kMask = B == 3 ? 0x7FFF : 0xFFFF;
    int flat = 0;
    for (size_t k = 0; k < 8; k++) {
        const uint8_t* at = prev + B + (size - B - 16) * k / 7;
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - B));
        flat += (_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, left)) & kMask) == kMask;
    }
    return flat >= 4;
}

template <size_t B>
QWPNG_TARGET_SSE2 void UnfilterSse2(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size) {
    switch (filter) {
    case 1:
        if (B <= 4) SubRowSse2<B <= 4 ? B : 4>(row, size);
        else RunStepsSse2<B, SubStepSse2>(row, prev, size);
        break;
    case 2: UpSse2(row, prev, size); break;
    case 3:
        if (B == 2 || B == 3) AverageRowSse2<B == 2 ? 2 : 3>(row, prev, size);
        else RunStepsSse2<B, AverageStepSse2>(row, prev, size);
        break;
    case 4: RunStepsSse2<B, PaethStepSse2>(row, prev, size); break;
    }
}

#endif

}  // namespace

bool UnfilterRowReference(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp) {
    const size_t lead = bpp < size ? bpp : size;
    switch (filter) {
    case 0:  // None
        return true;
    case 1:  // Sub
        for (size_t i = bpp; i < size; i++) row[i] = uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:  // Up
        for (size_t i = 0; i < size; i++) row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3:  // Average, of left and above, rounded down
        for (size_t i = 0; i < lead; i++) row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (size_t i = bpp; i < size; i++) row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        return true;
    case 4:  // Paeth
        for (size_t i = 0; i < lead; i++) row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = bpp; i < size; i++) {
            row[i] = uint8_t(row[i] + PaethReference(row[i - bpp], prev[i], prev[i - bpp]));
        }
        return true;
    default:
        return false;
    }
}

// Where the vector versions are used: for every pixel size they have, on
// x86-64 as on i686. (The plain loops keep the bytes of a pixel as
// independent chains, which once beat the vector loops' byte-wise loads and
// stores of 3-byte pixels on x86-64; with five such pixels per 16-byte load
// and store the vector loops take 0.6 of the plain loops' time on RGB
// screenshots, mostly Paeth rows.)

// `size` is a whole number of pixels (bytes, below 8 bits per pixel).
bool UnfilterRow(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp) {
    if (filter > 4) return false;
    if (filter == 0) return true;
#if QWPNG_X86
    return UnfilterRowVector(filter, row, prev, size, bpp);
#else
    return UnfilterRowPlain(filter, row, prev, size, bpp);
#endif
}

bool UnfilterRowVector(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp) {
    if (filter > 4) return false;
#if QWPNG_X86
    if (filter != 0 && HaveSse2()) {
        if (filter == 2) {  // Up adds the row above whatever the pixel size
            UpSse2(row, prev, size);
            return true;
        }
        if (filter == 4 && HaveSse41()) {
            switch (bpp) {
            case 2: PaethRowSse41<2>(row, prev, size); return true;
            case 3: PaethRowSse41<3>(row, prev, size); return true;
            case 4: PaethRowSse41<4>(row, prev, size); return true;
            case 6: PaethRowSse41<6>(row, prev, size); return true;
            case 8: PaethRowSse41<8>(row, prev, size); return true;
            }
        }
        switch (bpp) {
        case 2: UnfilterSse2<2>(filter, row, prev, size); return true;
        case 3: UnfilterSse2<3>(filter, row, prev, size); return true;
        case 4: UnfilterSse2<4>(filter, row, prev, size); return true;
        case 6: UnfilterSse2<6>(filter, row, prev, size); return true;
        case 8: UnfilterSse2<8>(filter, row, prev, size); return true;
        }
    }
#endif
    return UnfilterRowPlain(filter, row, prev, size, bpp);
}

bool UnfilterTwoPaethRows(uint8_t* row, uint8_t* next, const uint8_t* prev, size_t size, size_t bpp) {
#if QWPNG_X86
    if (size >= bpp && HaveSse41()) {
        switch (bpp) {
        case 3:
            // Flat rows go faster one at a time (the single row's shortcut
            // for them takes 0.75 of the time of the two rows together on
            // RGB screenshots); the two rows are much alike.
            if (MostlyFlatAboveSse41<3>(prev, size)) {
                PaethRowSse41<3>(row, prev, size);
                PaethRowSse41<3>(next, row, size);
            } else {
                PaethTwoRowsSse41<3>(row, next, prev, size);
            }
            return true;
        case 4:
            if (MostlyFlatAboveSse41<4>(prev, size)) {
                PaethRowSse41<4>(row, prev, size);
                PaethRowSse41<4>(next, row, size);
            } else {
                PaethTwoRowsSse41<4>(row, next, prev, size);
            }
            return true;
        }
    }
    if (size >= bpp && HaveSse2()) {
        switch (bpp) {
        case 3: PaethTwoRowsSse2<3>(row, next, prev, size); return true;
        case 4: PaethTwoRowsSse2<4>(row, next, prev, size); return true;
        }
    }
#else
    (void)row, (void)next, (void)prev, (void)size, (void)bpp;
#endif
    return false;
}

bool UnfilterRowPlain(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp) {
    if (filter > 4) return false;
    switch (bpp) {
    case 1: UnfilterPlain<1>(filter, row, prev, size); return true;
    case 2: UnfilterPlain<2>(filter, row, prev, size); return true;
    case 3: UnfilterPlain<3>(filter, row, prev, size); return true;
    case 4: UnfilterPlain<4>(filter, row, prev, size); return true;
    case 6: UnfilterPlain<6>(filter, row, prev, size); return true;
    default: UnfilterPlain<8>(filter, row, prev, size); return true;  // PNG pixels have no other sizes
    }
}

}  // namespace qwpng
