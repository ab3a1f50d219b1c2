#include "inflate_fast.h"

#include <cstring>

#include "inflate_bits.h"

namespace qwpng {

namespace {

void Copy16(uint8_t* to, const uint8_t* from) {
    uint64_t v[2];
    memcpy(v, from, 16);
    memcpy(to, v, 16);
}

// Little-endian 8-byte words: a run's pattern is built with the first byte
// at the bottom.
uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

void StoreLe64(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, 8);
}

// For a distance d of at most 8: the pattern's d bytes, and the factor that
// repeats them across a word (a 1 at every multiple of d bytes).
const uint64_t kPatternMask[9] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF,
                                  0xFFFFFFFFFFFFFF, ~uint64_t(0)};
const uint64_t kPatternRepeat[9] = {0,
                                    0x0101010101010101ull,
                                    0x0001000100010001ull,
                                    0x0001000001000001ull,
                                    0x0000000100000001ull,
                                    0x0000010000000001ull,
                                    0x0001000000000001ull,
                                    0x0100000000000001ull,
                                    1};
// The largest multiple of d that is at most 8: how far a word of the
// pattern reaches in phase, so the next word starts there.
const uint8_t kPatternStep[9] = {0, 8, 8, 6, 8, 5, 6, 7, 8};

// Writes `length` bytes from `distance` back, which may overlap what is
// being written (a run). The last store ends less than kLargestCopyStep
// bytes past the end of the match.
//
// A short distance repeats a pattern that is built in registers once and
// then only stored. Copying it word by word instead would load each word
// partly from the store just before, which the processor cannot forward
// and makes every word wait for the store to reach the cache: measured, a
// screenshot whose runs of one colour are 3-byte matches spent three
// quarters of its inflate time there.
constexpr size_t kLargestCopyStep = 16;
static_assert(kLargestCopyStep - 1 <= kCopySlack, "a match copy stays inside the window's slack");
inline void CopyMatch(uint8_t* out, size_t distance, size_t length) {
    uint8_t* const end = out + length;
    const uint8_t* from = out - distance;
    if (distance >= 16) {
        do {
            Copy16(out, from);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (distance > 8) {
        // The first 8 bytes are all history; the next 8 then are too, partly
        // the bytes just written. Each step writes one period.
        const uint64_t low = LoadLe64(from);
        StoreLe64(out, low);
        const uint64_t high = LoadLe64(from + 8);
        do {
            StoreLe64(out, low);
            StoreLe64(out + 8, high);
            out += distance;
        } while (out < end);
    } else {
        // The bytes after the pattern's are not the match's yet: masked off.
        const uint64_t pattern = (LoadLe64(from) & kPatternMask[distance]) * kPatternRepeat[distance];
        const size_t step = kPatternStep[distance];
        do {
            StoreLe64(out, pattern);
            out += step;
        } while (out < end);
    }
}

}  // namespace

// Bounds, checked at the top of every iteration: at least kFastInputBytes
// of input left in the piece, and the output position at most `limit`, so
// the longest match (258 bytes) plus the copy slack fits in the window.
// A refill leaves at least kRefillBits (56 or 24).
//
// Each iteration ends with a refill and the next symbol's table entry, so
// that the table load overlaps the bounds checks and the match copy rather
// than waiting for them; the refills per iteration are the same as if each
// came first. With 64 bits that one refill is enough: an iteration uses at
// most 48 bits, three literals (3 x 15) or a length (15 + 5) and a distance
// (15 + 13). With 32 bits the buffer is refilled again before the distance,
// and once more between a distance code and its extra bits when the two
// take more than 24 bits.
constexpr bool kWide = kRefillBits >= 48;
constexpr unsigned kMaxLengthBits = kMaxCodeBits + 5, kMaxDistanceBits = kMaxCodeBits + 13;
static_assert(!kWide || 3 * kMaxCodeBits <= kRefillBits, "three literals per refill");
static_assert(!kWide || kMaxLengthBits + kMaxDistanceBits <= kRefillBits, "a length and its distance per refill");
static_assert(kWide || (kMaxLengthBits <= kRefillBits && kMaxDistanceBits - kMaxCodeBits <= kRefillBits),
              "narrow buffer: a length, a distance code or a distance's extra bits per refill");
static_assert(kFastRefills * (sizeof(BitBuffer) - 1) + 1 <= kFastInputBytes, "the refills stay inside the piece");

FastStop InflateFast(Inflater* s, size_t* pos, size_t limit) {
    const uint8_t* in = s->in;
    // The iteration bounds as pointers (the caller made sure the piece has
    // kFastInputBytes).
    const uint8_t* const inLimit = s->inEnd - kFastInputBytes;
    BitBuffer bits = s->bitBuf;
    unsigned count = s->bitCount;
    uint8_t* const window = s->window;
    uint8_t* out = window + *pos;
    uint8_t* const outLimit = window + limit;
    const HuffEntry* const litLen = s->tables->litLen;
    const HuffEntry* const dist = s->tables->dist;
    // The steps of inflate_bits.h on this loop's own copies of the state.
    const auto refill = [&] { in = RefillWord(in, &bits, &count); };
    const auto lookup = [&] { return LookupEntry(litLen, kLitLenRootBits, bits); };
    const auto consume = [&](HuffEntry entry) { DropBits(&bits, &count, EntryTotalBits(entry)); };

    FastStop stop = FastStop::Margin;
    if (in > inLimit || out > outLimit) {
        *pos = size_t(out - window);
        return stop;
    }
    refill();
    HuffEntry e = lookup();
    do {
        if (e & kLiteral) {
            consume(e);
            *out++ = uint8_t(EntryValue(e));
            if (kWide) {
                e = lookup();
                if (e & kLiteral) {
                    consume(e);
                    *out++ = uint8_t(EntryValue(e));
                    e = lookup();
                    if (e & kLiteral) {
                        consume(e);
                        *out++ = uint8_t(EntryValue(e));
                    }
                }
            } else {
                // A second literal when its code is among the bits left
                // (then every bit of it is real input; links are left to
                // the next iteration).
                e = RootEntry(litLen, kLitLenRootBits, bits);
                if ((e & kLiteral) && EntryTotalBits(e) <= count) {
                    consume(e);
                    *out++ = uint8_t(EntryValue(e));
                }
            }
        } else if (e & kLength) {
            const size_t length = LengthOrDistance(e, bits);
            consume(e);
            if (!kWide) refill();
            const HuffEntry d = LookupEntry(dist, kDistRootBits, bits);
            if ((d & kDistance) == 0) {
                stop = FastStop::BadData;
                break;
            }
            size_t distance;
            if (!kWide && EntryTotalBits(d) > count) {
                DropBits(&bits, &count, EntryCodeBits(d));
                refill();
                distance = BasePlusExtra(d, bits);
                DropBits(&bits, &count, ExtraBits(d));
            } else {
                distance = LengthOrDistance(d, bits);
                consume(d);
            }
            if (!DistanceInWindow(distance, size_t(out - window))) {
                stop = FastStop::BadData;
                break;
            }
            // The next iteration's bounds check, refill and entry come
            // before the copy, which they do not depend on. In the narrow
            // case they wait for the copy, as after a literal.
            if (kWide && in <= inLimit && out + length <= outLimit) {
                refill();
                e = lookup();
                CopyMatch(out, distance, length);
                out += length;
                continue;
            }
            CopyMatch(out, distance, length);
            out += length;
        } else if (e & kEndOfBlock) {
            consume(e);
            stop = FastStop::EndOfBlock;
            break;
        } else {
            stop = FastStop::BadData;
            break;
        }
        if (in > inLimit || out > outLimit) break;
        refill();
        e = lookup();
    } while (true);
    s->in = in;
    s->bitBuf = bits;
    s->bitCount = count;
    *pos = size_t(out - window);
    return stop;
}

}  // namespace qwpng
