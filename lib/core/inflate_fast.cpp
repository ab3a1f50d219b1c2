#include "inflate_fast.h"

#include <cstring>

namespace qwpng {

namespace {

void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

void Copy16(uint8_t* to, const uint8_t* from) {
    uint64_t v[2];
    memcpy(v, from, 16);
    memcpy(to, v, 16);
}

// For a distance d below 8: the smallest multiple of d that is at least 8.
// Once the first 8 bytes are written, the bytes that far back repeat the
// pattern in phase and are far enough back for an 8-byte copy.
const uint8_t kPatternStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Writes `length` bytes from `distance` back, which may overlap what is
// being written (a run). Writes at most kCopySlack bytes past the end.
inline void CopyMatch(uint8_t* out, size_t distance, size_t length) {
    uint8_t* const end = out + length;
    const uint8_t* from = out - distance;
    if (distance >= 16) {
        do {
            Copy16(out, from);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (distance >= 8) {
        do {
            Copy8(out, from);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (distance == 1) {
        const uint64_t v = from[0] * 0x0101010101010101ull;
        do {
            memcpy(out, &v, 8);
            out += 8;
        } while (out < end);
    } else {
        for (int i = 0; i < 8; i++) out[i] = from[i];
        const size_t step = kPatternStep[distance];
        for (out += 8; out < end; out += 8) Copy8(out, out - step);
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
    constexpr BitBuffer kLitMask = (BitBuffer(1) << kLitLenRootBits) - 1;
    constexpr BitBuffer kDistMask = (BitBuffer(1) << kDistRootBits) - 1;

    // Bits above `count` may already hold part of the next byte; ORing the
    // same bits in again leaves them unchanged.
#define QWPNG_REFILL()                                     \
    do {                                                   \
        bits |= LoadBitWord(in) << count;                  \
        in += (kBitBufferBits - 1 - count) >> 3;           \
        count |= kRefillBits;                              \
    } while (0)
    // The literal/length entry for the next bits, through its link if any.
#define QWPNG_LOOKUP(e)                                                                                   \
    do {                                                                                                  \
        e = litLen[bits & kLitMask];                                                                      \
        if (e & kLink) e = litLen[EntryValue(e) + ((bits >> kLitLenRootBits) & ((1u << EntryCodeBits(e)) - 1))]; \
    } while (0)
#define QWPNG_CONSUME(e)             \
    do {                             \
        bits >>= EntryTotalBits(e);  \
        count -= EntryTotalBits(e);  \
    } while (0)

    FastStop stop = FastStop::Margin;
    if (in > inLimit || out > outLimit) {
        *pos = size_t(out - window);
        return stop;
    }
    QWPNG_REFILL();
    HuffEntry e;
    QWPNG_LOOKUP(e);
    do {
        if (e & kLiteral) {
            QWPNG_CONSUME(e);
            *out++ = uint8_t(EntryValue(e));
            if (kWide) {
                QWPNG_LOOKUP(e);
                if (e & kLiteral) {
                    QWPNG_CONSUME(e);
                    *out++ = uint8_t(EntryValue(e));
                    QWPNG_LOOKUP(e);
                    if (e & kLiteral) {
                        QWPNG_CONSUME(e);
                        *out++ = uint8_t(EntryValue(e));
                    }
                }
            } else {
                // A second literal when its code is among the bits left
                // (then every bit of it is real input; links are left to
                // the next iteration).
                e = litLen[bits & kLitMask];
                if ((e & kLiteral) && EntryTotalBits(e) <= count) {
                    QWPNG_CONSUME(e);
                    *out++ = uint8_t(EntryValue(e));
                }
            }
        } else if (e & kLength) {
            unsigned total = EntryTotalBits(e);
            const size_t length = EntryValue(e) + ((uint32_t(bits) & ((1u << total) - 1)) >> EntryCodeBits(e));
            bits >>= total;
            count -= total;
            if (!kWide) QWPNG_REFILL();
            HuffEntry d = dist[bits & kDistMask];
            if (d & kLink) d = dist[EntryValue(d) + ((bits >> kDistRootBits) & ((1u << EntryCodeBits(d)) - 1))];
            if ((d & kDistance) == 0) {
                stop = FastStop::BadData;
                break;
            }
            total = EntryTotalBits(d);
            size_t distance;
            if (!kWide && total > count) {
                const unsigned code = EntryCodeBits(d), extra = total - code;
                bits >>= code;
                count -= code;
                QWPNG_REFILL();
                distance = EntryValue(d) + (uint32_t(bits) & ((1u << extra) - 1));
                bits >>= extra;
                count -= extra;
            } else {
                distance = EntryValue(d) + ((uint32_t(bits) & ((1u << total) - 1)) >> EntryCodeBits(d));
                bits >>= total;
                count -= total;
            }
            // The window holds all output so far, or at least the last
            // 32 KiB: this rejects exactly the distances reaching before
            // the start.
            if (distance > size_t(out - window)) {
                stop = FastStop::BadData;
                break;
            }
            // The next iteration's bounds check, refill and entry come
            // before the copy, which they do not depend on. In the narrow
            // case they wait for the copy, as after a literal.
            if (kWide && in <= inLimit && out + length <= outLimit) {
                QWPNG_REFILL();
                QWPNG_LOOKUP(e);
                CopyMatch(out, distance, length);
                out += length;
                continue;
            }
            CopyMatch(out, distance, length);
            out += length;
        } else if (e & kEndOfBlock) {
            QWPNG_CONSUME(e);
            stop = FastStop::EndOfBlock;
            break;
        } else {
            stop = FastStop::BadData;
            break;
        }
        if (in > inLimit || out > outLimit) break;
        QWPNG_REFILL();
        QWPNG_LOOKUP(e);
    } while (true);
#undef QWPNG_CONSUME
#undef QWPNG_LOOKUP
#undef QWPNG_REFILL
    s->in = in;
    s->bitBuf = bits;
    s->bitCount = count;
    *pos = size_t(out - window);
    return stop;
}

}  // namespace qwpng
