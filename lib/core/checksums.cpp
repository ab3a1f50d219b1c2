#include "checksums.h"

#include <cstring>

#include "cpu_features.h"
#include "little_endian.h"

#if QWPNG_X86
#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>
#include <immintrin.h>
#endif

namespace qwpng {

namespace {

// Slicing by 8: entry[k][n] is the CRC of byte n followed by k zero bytes,
// so eight bytes are folded in with eight independent lookups.
struct CrcTables {
    uint32_t entry[8][256];
};

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[0][n] = c;
    }
    for (int k = 1; k < 8; k++) {
        for (uint32_t n = 0; n < 256; n++) {
            const uint32_t c = t.entry[k - 1][n];
            t.entry[k][n] = (c >> 8) ^ t.entry[0][c & 0xFF];
        }
    }
    return t;
}

// Built by the compiler: read-only data, nothing to initialise at run time.
constexpr CrcTables kCrc = MakeCrcTables();
static_assert(kCrc.entry[0][1] == 0x77073096u, "CRC table");

uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Crc32Slicing(uint32_t c, const uint8_t* data, size_t size) {
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t lo = c ^ Load32(data);
        const uint32_t hi = Load32(data + 4);
        c = kCrc.entry[7][lo & 0xFF] ^ kCrc.entry[6][(lo >> 8) & 0xFF] ^ kCrc.entry[5][(lo >> 16) & 0xFF] ^
            kCrc.entry[4][lo >> 24] ^ kCrc.entry[3][hi & 0xFF] ^ kCrc.entry[2][(hi >> 8) & 0xFF] ^
            kCrc.entry[1][(hi >> 16) & 0xFF] ^ kCrc.entry[0][hi >> 24];
    }
    for (; size > 0; size--) c = kCrc.entry[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c;
}

#if QWPNG_X86
QWPNG_TARGET_CLMUL inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QWPNG_TARGET_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folding with carry-less multiplication (Intel's "Fast CRC computation for
// generic polynomials using PCLMULQDQ"): four 128-bit lanes are carried
// forward over 64 bytes of data at a time by multiplying their halves with
// powers of x modulo P (bit-reflected, as the CRC is), then folded into one
// lane, down to 64 and 32 bits, and reduced by Barrett's method. `c` is the
// CRC register (not inverted); `size` is at least 64 and a multiple of 16.
QWPNG_TARGET_CLMUL uint32_t Crc32Clmul(uint32_t c, const uint8_t* data, size_t size) {
    const __m128i fold512 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
    const __m128i fold128 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
    const __m128i fold32 = _mm_set_epi64x(0, 0x163CD6124);
    const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);  // mu, P
    const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);

    __m128i x1 = _mm_xor_si128(Load128(data), _mm_cvtsi32_si128(int(c)));
    __m128i x2 = Load128(data + 16), x3 = Load128(data + 32), x4 = Load128(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; size -= 64, data += 64) {
        x1 = Fold(x1, fold512, Load128(data));
        x2 = Fold(x2, fold512, Load128(data + 16));
        x3 = Fold(x3, fold512, Load128(data + 32));
        x4 = Fold(x4, fold512, Load128(data + 48));
    }
    x1 = Fold(Fold(Fold(x1, fold128, x2), fold128, x3), fold128, x4);
    for (; size >= 16; size -= 16, data += 16) x1 = Fold(x1, fold128, Load128(data));

    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold128, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold32, 0x00));
    __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(q, barrett, 0x00));
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}
#endif

constexpr uint32_t kAdlerBase = 65521;
// The largest n such that 255n(n+1)/2 + (n+1)(kAdlerBase-1) fits in 32 bits:
// that many bytes can be summed before the modulo is needed.
constexpr size_t kAdlerMaxRun = 5552;

// Blocks of 15 words of four bytes, without vector registers: each word's
// bytes 0 and 2 are summed in the two 16-bit halves of `even`, bytes 1 and
// 3 in those of `odd`, and b's part of the block follows from the sum of
// the running totals after each word (`totals`: a block's bytes count once
// for each word from theirs to the block's end, and four times a word) and
// from the bytes' places within their words. Fifteen words keep `totals`'
// halves below 2^16 (at most 255 * 2 * (1 + ... + 15) = 61200). Half the
// operations per byte of the byte-by-byte sums, which wait for each other:
// 0.75 of their time on x86-64 and in the i486 build. As there, the sums
// are reduced once per kAdlerMaxRun bytes: at the end of each block they
// are the byte-by-byte sums.
constexpr size_t kAdlerBlock = 60;

void Adler32Blocks(uint32_t* a, uint32_t* b, const uint8_t** data, size_t* size) {
    constexpr uint32_t kLowBytes = 0x00FF00FF;
    while (*size >= kAdlerBlock) {
        size_t blocks = *size / kAdlerBlock;
        if (blocks > kAdlerMaxRun / kAdlerBlock) blocks = kAdlerMaxRun / kAdlerBlock;
        *size -= blocks * kAdlerBlock;
        const uint8_t* p = *data;
        for (; blocks > 0; blocks--) {
            uint32_t even = 0, odd = 0, totals = 0;
            // Rolled: gcc -O3 unrolled the block and kept its running totals on
            // the stack: the large palette image, with the vector loops off,
            // took 1.3 times as long as with the byte-by-byte sums.
#pragma GCC unroll 1
            for (size_t j = 0; j < kAdlerBlock / 4; j++, p += 4) {
                const uint32_t word = LoadLittle32(p);
                even += word & kLowBytes;
                odd += (word >> 8) & kLowBytes;
                totals += even + odd;
            }
            const uint32_t byte0 = even & 0xFFFF, byte2 = even >> 16, byte1 = odd & 0xFFFF, byte3 = odd >> 16;
            *b += uint32_t(kAdlerBlock) * *a + 4 * ((totals & 0xFFFF) + (totals >> 16)) - (byte1 + 2 * byte2 + 3 * byte3);
            *a += byte0 + byte1 + byte2 + byte3;
        }
        *data = p;
        *a %= kAdlerBase;
        *b %= kAdlerBase;
    }
}

uint32_t Adler32Scalar(uint32_t adler, const uint8_t* data, size_t size) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    Adler32Blocks(&a, &b, &data, &size);
    while (size > 0) {
        size_t run = size < kAdlerMaxRun ? size : kAdlerMaxRun;
        size -= run;
        for (; run >= 8; run -= 8, data += 8) {
            a += data[0]; b += a;
            a += data[1]; b += a;
            a += data[2]; b += a;
            a += data[3]; b += a;
            a += data[4]; b += a;
            a += data[5]; b += a;
            a += data[6]; b += a;
            a += data[7]; b += a;
        }
        for (; run > 0; run--) {
            a += *data++;
            b += a;
        }
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return (b << 16) | a;
}

// Each byte of `data` plus the one at the same place in `addend`, to `dest`.
void AddBytes(uint8_t* dest, const uint8_t* data, const uint8_t* addend, size_t size) {
    for (size_t i = 0; i < size; i++) dest[i] = uint8_t(data[i] + addend[i]);
}

#if QWPNG_X86
// The steps of `stepBytes` of the vector loops' next run, taken off
// `*size`: all that are left, up to the longest run the 32-bit sums hold.
inline size_t TakeAdlerRun(size_t* size, size_t stepBytes = 32) {
    size_t steps = *size / stepBytes;
    if (steps > kAdlerMaxRun / stepBytes) steps = kAdlerMaxRun / stepBytes;
    *size -= steps * stepBytes;
    return steps;
}

// The end of a run of steps of `stepBytes` bytes, shared by the vector
// loops: `sum` holds the byte sums (in lanes 0 and 2), `before` the sums of
// a at each step's start, `weighted` the bytes times their weights
// stepBytes..1.
QWPNG_TARGET_SSE2 inline void FoldAdlerRunSse2(uint64_t steps, uint64_t stepBytes, __m128i sum, __m128i before,
                                               __m128i weighted, uint32_t* a, uint32_t* b) {
    alignas(16) uint32_t s[4], p[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(p), before);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
    const uint64_t bytes = uint64_t(s[0]) + s[2];
    const uint64_t starts = uint64_t(p[0]) + p[2];
    const uint64_t weights = uint64_t(w[0]) + w[1] + w[2] + w[3];
    *b = uint32_t((*b + stepBytes * (steps * *a + starts) + weights) % kAdlerBase);
    *a = uint32_t((*a + bytes) % kAdlerBase);
}

// 32 bytes a step. Over one step b grows by 32 times a (as it was before the
// step) plus each byte times its weight 32..1; `before` sums the a of every
// step start within the run, and the sums are reduced once per run.
QWPNG_TARGET_SSE2 uint32_t Adler32Sse2(uint32_t adler, const uint8_t* data, size_t size) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i w0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
    const __m128i w1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i w2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i w3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (size >= 32) {
        const uint64_t runSteps = TakeAdlerRun(&size);
        size_t steps = size_t(runSteps);
        __m128i sum = zero, before = zero, weighted = zero;
        do {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
            before = _mm_add_epi32(before, sum);
            sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
            const __m128i px = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w0),
                                             _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w1));
            const __m128i py = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(y, zero), w2),
                                             _mm_madd_epi16(_mm_unpackhi_epi8(y, zero), w3));
            weighted = _mm_add_epi32(weighted, _mm_add_epi32(px, py));
            data += 32;
        } while (--steps != 0);
        FoldAdlerRunSse2(runSteps, 32, sum, before, weighted, &a, &b);
    }
    return Adler32Scalar((b << 16) | a, data, size);
}

// The same steps with SSSE3's multiply-and-add of unsigned bytes by signed
// ones: each 16 bytes are weighted in one instruction, and their pairs
// summed to 32 bits in one more, where SSE2 needs two unpacks and two
// multiplies.
QWPNG_TARGET_SSSE3 uint32_t Adler32Ssse3(uint32_t adler, const uint8_t* data, size_t size) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i w0 = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i w1 = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (size >= 32) {
        const uint64_t runSteps = TakeAdlerRun(&size);
        size_t steps = size_t(runSteps);
        __m128i sum = zero, before = zero, weighted = zero;
        do {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
            before = _mm_add_epi32(before, sum);
            sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
            // Pairs of bytes times weights of at most 32: at most 16320, within 16 bits.
            const __m128i pairs = _mm_add_epi16(_mm_maddubs_epi16(x, w0), _mm_maddubs_epi16(y, w1));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(pairs, ones));
            data += 32;
        } while (--steps != 0);
        FoldAdlerRunSse2(runSteps, 32, sum, before, weighted, &a, &b);
    }
    return Adler32Scalar((b << 16) | a, data, size);
}

QWPNG_TARGET_AVX2 inline __m128i AddHalvesAvx2(__m256i v) {
    return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// With AVX2, 64 bytes a step in two registers, weighted 64..33 and 32..1
// in one multiply-and-add each and their pairs summed to 32 bits in one
// more; a last 32-byte step, if any, has weights 32..1 of its own. Fewer
// additions per byte than 32-byte steps: 1.03-1.08 times as fast at the
// inflater's sizes (rows of 0.5-4 KiB, window pieces up to 32 KiB). With
// kCopy the bytes are also stored to `dest` from the registers they were
// summed in, which saves the inflater a separate pass over its output, and
// with kAdd too they are stored plus the bytes at `addend`.
template <bool kCopy, bool kAdd = false>
QWPNG_TARGET_AVX2 uint32_t Adler32Avx2(uint32_t adler, const uint8_t* data, size_t size, uint8_t* dest,
                                       const uint8_t* addend = nullptr) {
    static_assert(kCopy || !kAdd, "the sums are stored to `dest` too");
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weightsHigh = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                                                 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33);
    const __m256i weightsLow = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                                15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    // The step's bytes out to `dest`, as they are or plus those at `addend`.
    auto put = [&](__m256i x, size_t at) QWPNG_TARGET_AVX2 {
        if (kAdd) {
            const __m256i ax = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(addend + at));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + at), _mm256_add_epi8(x, ax));
        } else if (kCopy) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + at), x);
        }
    };
    while (size >= 64) {
        const uint64_t runSteps = TakeAdlerRun(&size, 64);
        size_t steps = size_t(runSteps);
        __m256i sum = zero, before = zero, weighted = zero;
        do {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
            put(x, 0);
            put(y, 32);
            if (kAdd) addend += 64;
            if (kCopy) dest += 64;
            before = _mm256_add_epi32(before, sum);
            sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_sad_epu8(x, zero), _mm256_sad_epu8(y, zero)));
            // Pairs of bytes times weights of at most 64, and two such sums
            // added: at most 2 * 2 * 255 * 64 = 65280, over 16 bits signed,
            // so the pairs are summed to 32 bits first.
            const __m256i px = _mm256_madd_epi16(_mm256_maddubs_epi16(x, weightsHigh), ones);
            const __m256i py = _mm256_madd_epi16(_mm256_maddubs_epi16(y, weightsLow), ones);
            weighted = _mm256_add_epi32(weighted, _mm256_add_epi32(px, py));
            data += 64;
        } while (--steps != 0);
        FoldAdlerRunSse2(runSteps, 64, AddHalvesAvx2(sum), AddHalvesAvx2(before), AddHalvesAvx2(weighted), &a, &b);
    }
    if (size >= 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        put(x, 0);
        if (kAdd) addend += 32;
        if (kCopy) dest += 32;
        const __m256i weighted = _mm256_madd_epi16(_mm256_maddubs_epi16(x, weightsLow), ones);
        FoldAdlerRunSse2(1, 32, AddHalvesAvx2(_mm256_sad_epu8(x, zero)), _mm_setzero_si128(),
                         AddHalvesAvx2(weighted), &a, &b);
        data += 32;
        size -= 32;
    }
    // The upper halves of the vector registers cleared before any other
    // code runs: left set, every SSE instruction after it (unfiltering,
    // conversion, the match copies; built without AVX) ran slower, by
    // half on RGB photographs. clang clears them on its own; gcc, for a
    // function with an AVX2 target of its own, did not.
    _mm256_zeroupper();
    if (kAdd) {
        AddBytes(dest, data, addend, size);
    } else if (kCopy) {
        memcpy(dest, data, size);
    }
    return Adler32Scalar((b << 16) | a, data, size);
}
#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
    uint32_t c = ~crc;
#if QWPNG_X86
    if (size >= 64 && HaveClmul()) {
        const size_t folded = size & ~size_t(15);
        c = Crc32Clmul(c, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return ~Crc32Slicing(c, data, size);
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
#if QWPNG_X86
    if (size >= 64 && HaveAvx2()) return Adler32Avx2<false>(adler, data, size, nullptr);
    if (size >= 64 && HaveSsse3()) return Adler32Ssse3(adler, data, size);
#endif
    return Adler32WithoutSsse3(adler, data, size);
}

uint32_t Adler32Copy(uint32_t adler, uint8_t* dest, const uint8_t* data, size_t size) {
#if QWPNG_X86
    if (size >= 64 && HaveAvx2()) return Adler32Avx2<true>(adler, data, size, dest);
#endif
    memcpy(dest, data, size);
    return Adler32(adler, data, size);
}

uint32_t Adler32CopyAdding(uint32_t adler, uint8_t* dest, const uint8_t* data, size_t size, const uint8_t* addend) {
#if QWPNG_X86
    if (size >= 64 && HaveAvx2()) return Adler32Avx2<true, true>(adler, data, size, dest, addend);
#endif
    AddBytes(dest, data, addend, size);
    return Adler32(adler, data, size);
}

uint32_t Adler32WithoutSsse3(uint32_t adler, const uint8_t* data, size_t size) {
#if QWPNG_X86
    if (size >= 64 && HaveSse2()) return Adler32Sse2(adler, data, size);
#endif
    return Adler32Scalar(adler, data, size);
}

}  // namespace qwpng
