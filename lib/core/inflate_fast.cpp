#include "inflate_fast.h"

#include <cstring>

#include "cpu_features.h"
#include "inflate_bits.h"
#include "little_endian.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qwpng {

namespace {

// The 16 bytes at `from` end at or before `to`, so a plain copy will do;
// going through a local buffer put it on the stack in the 32-bit build.
void Copy16(uint8_t* to, const uint8_t* from) {
    memcpy(to, from, 16);
}

// For a distance d of at most 8: the pattern's d bytes, and the factor that
// repeats them across a word (a 1 at every multiple of d bytes). Patterns
// are little-endian words (LoadLittle64): the first byte at the bottom.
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
// bytes past the end of the match (a step of two words of at most 8 bytes
// each, or one of 16).
//
// A short distance repeats a pattern that is built in registers once and
// then only stored. Copying it word by word instead would load each word
// partly from the store just before, which the processor cannot forward
// and makes every word wait for the store to reach the cache: measured, a
// screenshot whose runs of one colour are 3-byte matches spent three
// quarters of its inflate time there.
constexpr size_t kLargestCopyStep = 16;
static_assert(kLargestCopyStep - 1 <= kCopySlack, "a match copy stays inside the window's slack");
// A match 16 or more bytes back: only history is read.
inline void CopyFar(uint8_t* out, size_t distance, size_t length) {
    uint8_t* const end = out + length;
    const uint8_t* from = out - distance;
    do {
        Copy16(out, from);
        out += 16;
        from += 16;
    } while (out < end);
}

// A match less than 16 bytes back: a run of its pattern.
inline void CopyNear(uint8_t* out, size_t distance, size_t length) {
    uint8_t* const end = out + length;
    const uint8_t* from = out - distance;
    if (distance > 8) {
        // The first 8 bytes are all history; the next 8 then are too, partly
        // the bytes just written. Each step writes one period.
        const uint64_t low = LoadLittle64(from);
        StoreLittle64(out, low);
        const uint64_t high = LoadLittle64(from + 8);
        do {
            StoreLittle64(out, low);
            StoreLittle64(out + 8, high);
            out += distance;
        } while (out < end);
    } else {
        // The bytes after the pattern's are not the match's yet: masked off.
        const uint64_t pattern = (LoadLittle64(from) & kPatternMask[distance]) * kPatternRepeat[distance];
        const size_t step = kPatternStep[distance];
        do {
            StoreLittle64(out, pattern);
            StoreLittle64(out + step, pattern);
            out += 2 * step;
        } while (out < end);
    }
}

// The narrow loop's copy of a near match, kept out of the loop: inlined, its
// 8-byte patterns take four of the i486's seven registers, and gcc then kept
// the bit buffer, its count and the input pointer on the stack for the
// literals too. The far copy needs only two and stays inline. Measured on
// 32-bit photographs, the call costs less than those loads and stores did.
__attribute__((noinline)) void CopyNearOutOfLine(uint8_t* out, size_t distance, size_t length) {
    CopyNear(out, distance, length);
}

// The 64-bit loop's copy: the same cases with 16-byte stores where the
// target always has SSE2 (x86-64), so a long run takes half the stores.
// Measured on screenshots, whose matches average 70-110 bytes and a third
// of which are runs of one byte, the stores were most of the copy's time.
// Its last store ends less than kLargestWideStep bytes past the match.
#if defined(__SSE2__)
constexpr size_t kLargestWideStep = 32;
static_assert(kLargestWideStep - 1 <= kCopySlack, "a wide match copy stays inside the window's slack");

inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store128(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// For a distance d of at most 16: the largest multiple of d that is at
// most 16, where the next store of the 16-byte pattern starts in phase.
const uint8_t kWidePatternStep[17] = {0, 16, 16, 15, 16, 15, 12, 14, 16, 9, 10, 11, 12, 13, 14, 15, 16};

inline void CopyMatchWide(uint8_t* out, uint8_t* const end, size_t distance) {
    const uint8_t* from = out - distance;
    if (distance >= 16) {
        // Most matches of photographs are shorter than 16 bytes: one store.
        Store128(out, Load128(from));
        if (end <= out + 16) return;
        out += 16;
        from += 16;
        if (distance >= 32) {
            // Two loads then two stores: neither load reads what this step writes.
            do {
                const __m128i a = Load128(from), b = Load128(from + 16);
                Store128(out, a);
                Store128(out + 16, b);
                out += 32;
                from += 32;
            } while (out < end);
        } else {
            do {
                Store128(out, Load128(from));
                out += 16;
                from += 16;
            } while (out < end);
        }
    } else {
        // The pattern's first 16 bytes, built from history in registers: the
        // bytes after the first d would be the match's own, not yet written.
        uint64_t low, high;
        if (distance <= 8) {
            low = (LoadLittle64(from) & kPatternMask[distance]) * kPatternRepeat[distance];
            // Bytes 8-15 start at phase 8 mod d (from the table: the
            // compilers made a division of the modulo).
            const unsigned phase = 8u - kPatternStep[distance];
            high = ((low >> (8 * phase)) & kPatternMask[distance]) * kPatternRepeat[distance];
        } else {
            low = LoadLittle64(from);
            // Bytes 8 to d-1 are history, the rest repeat from byte 0.
            const unsigned rest = unsigned(distance - 8);
            high = (LoadLittle64(from + 8) & kPatternMask[rest]) | low << (8 * rest);
        }
        const __m128i pattern = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
        const size_t step = kWidePatternStep[distance];
        do {
            Store128(out, pattern);
            Store128(out + step, pattern);
            out += 2 * step;
        } while (out < end);
    }
}
#else
inline void CopyMatchWide(uint8_t* out, uint8_t* const end, size_t distance) {
    if (distance >= 16) {
        CopyFar(out, distance, size_t(end - out));
    } else {
        CopyNear(out, distance, size_t(end - out));
    }
}
#endif

// Bounds, checked at the top of every iteration: at least kFastInputBytes
// of input left in the piece, and the output position at most `limit`, so
// the longest match (258 bytes) plus the copy slack fits in the window.
// A refill leaves at least kRefillBits (56 or 24).
constexpr bool kWide = kRefillBits >= 48;
constexpr unsigned kMaxLengthBits = kMaxCodeBits + 5, kMaxDistanceBits = kMaxCodeBits + 13;
static_assert(kFastRefills * (sizeof(BitBuffer) - 1) + 1 <= kFastInputBytes, "the refills stay inside the piece");

// The narrow loop's table of pairs also holds matches whose length takes
// no extra bits (3 to 10) and whose distance code follows within the root
// bits, with a distance base below 2^13, in one entry:
//   bits 0-7    all the bits the match takes: both codes and the
//               distance's extra bits, which follow them
//   bits 8-11   the bits of both codes, where the extra bits start
//   bits 12-15  kLength | kEndOfBlock, which no other entry has
//   bits 16-28  the distance base
//   bits 29-31  the length less 3
// Level-1 photographs are almost all such matches (length 3 or 4, a row or
// two back): one lookup then does the work of two, and the extra bits (at
// most 11, after at most 10 bits of codes) need no refill. Laid out as a
// length or distance entry is, the whole match is dropped with one shift
// (measured: with a shift for the codes and one for the extra bits, the
// level-1 photograph's inflate took 2-4 % longer).
constexpr HuffEntry kMatchPair = kLength | kEndOfBlock;
constexpr unsigned kMatchPairBaseBits = 13;

constexpr HuffEntry MatchPairEntry(unsigned length, unsigned distanceBase, unsigned extraBits, unsigned codeBits) {
    return HuffEntry(length - 3) << 29 | HuffEntry(distanceBase) << 16 | kMatchPair | HuffEntry(codeBits) << 8 |
           HuffEntry(codeBits + extraBits);
}
inline size_t MatchPairLength(HuffEntry e) {
    return (e >> 29) + 3;
}
inline size_t MatchPairDistanceBase(HuffEntry e) {
    return (e >> 16) & ((1u << kMatchPairBaseBits) - 1);
}

// The loop's state: the inflater's, in locals the compiler can keep in
// registers, and the steps of inflate_bits.h on them.
struct FastState {
    const uint8_t* in;
    const uint8_t* inLimit;
    BitBuffer bits;
    unsigned count;
    uint8_t* window;
    uint8_t* out;
    uint8_t* outLimit;
    const HuffEntry* litLen;
    const HuffEntry* dist;
    const HuffEntry* pairs;  // the table of literal pairs
    const InflateTables* tables;  // the same, for the 64-bit loop (LookupWide)

    bool InBounds() const { return in <= inLimit && out <= outLimit; }
    void Refill() { in = RefillWord(in, &bits, &count); }
    HuffEntry Lookup() const { return LookupEntry(litLen, kLitLenRootBits, bits); }
    void Consume(HuffEntry e) { DropBits(&bits, &count, EntryTotalBits(e)); }
    void Literal(HuffEntry e) {
        Consume(e);
        *out++ = uint8_t(EntryValue(e));
    }

    // The narrow loop keeps the count in the low byte of `count` alone, and
    // drops a code by subtracting its whole table entry, whose low byte is
    // the bits the code takes: there are at least that many, so nothing is
    // borrowed from the bytes above, which hold whatever the subtractions
    // left. That saves taking the field out of every entry on the i486's
    // few registers (measured: 4-9 % less time inflating photographs, 1-3 %
    // more on screenshots and level-1 photographs, whose matches now mask
    // the count twice). The shifts use the count's low 5 bits only, as x86
    // shifts do.
    void RefillNarrow() {
        bits |= LoadBitWord(in) << (count & 31);
        in += sizeof(BitBuffer) - 1 - ((count >> 3) & 3);
        count |= kRefillBits;
    }
    void ConsumeNarrow(HuffEntry e) {
        bits >>= e & 31;
        count -= e;
    }
    bool FitsNarrow(HuffEntry e) const { return uint8_t(e) <= uint8_t(count); }
    void LiteralNarrow(HuffEntry e) {
        ConsumeNarrow(e);
        *out++ = uint8_t(EntryValue(e));
    }

    // The same from the table of literal pairs, whose literal entries hold
    // one or two bytes and say how many; a literal behind a link is a single
    // one, as every literal entry of the plain table says.
    HuffEntry LookupPairs() const {
        const HuffEntry e = RootEntry(pairs, kLitLenRootBits, bits);
        return (e & kLink) ? LinkedEntry(litLen, kLitLenRootBits, e, bits) : e;
    }
    void Literals(HuffEntry e) {
        ConsumeNarrow(e);
        PutLiteralsAsPair(e);
    }
    // Both bytes are stored; the output moves on by the one or two that count.
    void PutLiterals(HuffEntry e) {
        const unsigned bytes = EntryValue(e);
        out[0] = uint8_t(bytes);
        out[1] = uint8_t(bytes >> 8);
        out += EntryCodeBits(e);
    }
    // The same with one 16-bit store: on the i486's registers gcc kept the
    // two byte stores apart, and the narrow loop with one store took 1-3 %
    // less time on photographs at level 9 (1 % more at level 1).
    void PutLiteralsAsPair(HuffEntry e) {
        uint16_t bytes = uint16_t(EntryValue(e));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        bytes = __builtin_bswap16(bytes);
#endif
        memcpy(out, &bytes, 2);
        out += EntryCodeBits(e);
    }
    // The 64-bit loop's lookups index the one array of tables, the table's
    // offset a constant: written as pointers to each table, gcc kept the
    // three in registers of their own and spilled two of them to the stack.
    HuffEntry RootWide(size_t at, unsigned rootBits) const {
        return tables->entries[at + size_t(bits & ((BitBuffer(1) << rootBits) - 1))];
    }
    HuffEntry LinkedWide(size_t at, unsigned rootBits, HuffEntry link) const {
        const unsigned index = unsigned((bits >> rootBits) & ((1u << EntryCodeBits(link)) - 1));
        return tables->entries[at + EntryValue(link) + index];
    }
    HuffEntry LookupWide() const {
        const HuffEntry e = RootWide(InflateTables::kLitLenAt, kLitLenRootBits);
        return (e & kLink) ? LinkedWide(InflateTables::kLitLenAt, kLitLenRootBits, e) : e;
    }
    HuffEntry LookupDistWide() const {
        const HuffEntry e = RootWide(InflateTables::kDistAt, kDistRootBits);
        return (e & kLink) ? LinkedWide(InflateTables::kDistAt, kDistRootBits, e) : e;
    }
    HuffEntry LookupPairsWide() const {
        const HuffEntry e = RootWide(InflateTables::kPairsAt, kLitLenRootBits);
        return (e & kLink) ? LinkedWide(InflateTables::kLitLenAt, kLitLenRootBits, e) : e;
    }
    void LiteralsWide(HuffEntry e) {
        Consume(e);
        PutLiterals(e);
    }
};

// With 64 bits one refill per iteration is enough: an iteration uses at
// most 48 bits, three literals (3 x 15) or a length (15 + 5) and a distance
// (15 + 13). After a refill all 64 bits are input (those above `count` are
// the next bytes', which the next refill ORs in again unchanged), so at
// least 16 are left at the end of an iteration: enough to look up the next
// entry before the refill, so that the refill stays off the path from one
// table load to the next, and the next entry's load overlaps the bounds
// checks and the match copy.
static_assert(!kWide || (3 * kMaxCodeBits <= kRefillBits && kMaxLengthBits + kMaxDistanceBits <= kRefillBits),
              "three literals, or a length and its distance, per refill");
static_assert(!kWide || kBitBufferBits - (kMaxLengthBits + kMaxDistanceBits) >= kMaxCodeBits,
              "the next code is in the buffer after a length and its distance");
static_assert(!kWide || kBitBufferBits - 3 * kMaxCodeBits >= kMaxCodeBits,
              "the next code is in the buffer after three literals");

// kPairs: with literals from the table of pairs (BuildPairTable), one
// or two bytes an entry.
// Inlined into each of its callers (with and without BMI2), as the callers'
// instruction sets apply only to code inlined into them.
template <bool kPairs>
__attribute__((always_inline)) inline FastStop FastLoopWide(FastState& f) {
    f.Refill();
    HuffEntry e = (kPairs ? f.LookupPairsWide() : f.LookupWide());
    do {
        if (e & kLiteral) {
            kPairs ? f.LiteralsWide(e) : f.Literal(e);
            e = (kPairs ? f.LookupPairsWide() : f.LookupWide());
            if (e & kLiteral) {
                kPairs ? f.LiteralsWide(e) : f.Literal(e);
                e = (kPairs ? f.LookupPairsWide() : f.LookupWide());
                if (e & kLiteral) {
                    kPairs ? f.LiteralsWide(e) : f.Literal(e);
                    e = (kPairs ? f.LookupPairsWide() : f.LookupWide());
                }
            }
        } else if (e & kLength) {
            // The match's end rather than its length: one value fewer for
            // the registers (gcc kept the length twice, both on the stack).
            uint8_t* const end = f.out + LengthOrDistance(e, f.bits);
            f.Consume(e);
            const HuffEntry d = f.LookupDistWide();
            if ((d & kDistance) == 0) return FastStop::BadData;
            const size_t distance = LengthOrDistance(d, f.bits);
            f.Consume(d);
            if (!DistanceInWindow(distance, size_t(f.out - f.window))) return FastStop::BadData;
            e = (kPairs ? f.LookupPairsWide() : f.LookupWide());
            CopyMatchWide(f.out, end, distance);
            f.out = end;
        } else if (e & kEndOfBlock) {
            f.Consume(e);
            return FastStop::EndOfBlock;
        } else {
            return FastStop::BadData;
        }
        if (!f.InBounds()) return FastStop::Margin;
        f.Refill();
    } while (true);
}

// With 32 bits the buffer is refilled again before the distance, and once
// more between a distance code and its extra bits when the two take more
// than 24 bits. Each iteration ends with a refill and the next symbol's
// table entry, so that the table load overlaps the bounds checks and the
// match copy rather than waiting for them.
static_assert(kWide || (kMaxLengthBits <= kRefillBits && kMaxDistanceBits - kMaxCodeBits <= kRefillBits),
              "narrow buffer: a length, a distance code or a distance's extra bits per refill");

// The narrow loop's match copy, a near one out of line (CopyNearOutOfLine).
// A far one's first 16 bytes are copied before any test of the length: on
// photographs nearly every match is shorter, and as the body of a loop the
// copy took 2-9 % more of inflating them (measured, 16-bit grey the most).
__attribute__((always_inline)) inline void CopyMatchNarrow(FastState& f, size_t distance, size_t length) {
    if (distance >= 16) {
        Copy16(f.out, f.out - distance);
        if (length > 16) CopyFar(f.out + 16, distance, length - 16);
    } else {
        CopyNearOutOfLine(f.out, distance, length);
    }
    f.out += length;
}

// The same for a match from a MatchPairEntry, of at most 10 bytes: three
// words, read before any is written, once the distance is at least their
// 12 bytes. Measured on a level-1 photograph, whose matches nearly all are
// such: inflating took 5-12 % less time than with the 16-byte copy.
constexpr size_t kShortMatchCopy = 12;
static_assert(10 <= kShortMatchCopy && kShortMatchCopy - 3 <= kCopySlack, "a short match's copy stays in the slack");
__attribute__((always_inline)) inline void CopyShortMatchNarrow(FastState& f, size_t distance, size_t length) {
    if (distance >= kShortMatchCopy) {
        const uint8_t* const from = f.out - distance;
        uint32_t a, b, c;
        memcpy(&a, from, 4);
        memcpy(&b, from + 4, 4);
        memcpy(&c, from + 8, 4);
        memcpy(f.out, &a, 4);
        memcpy(f.out + 4, &b, 4);
        memcpy(f.out + 8, &c, 4);
    } else {
        CopyNearOutOfLine(f.out, distance, length);
    }
    f.out += length;
}

// kPairs: with literals from the table of pairs (BuildPairTable);
// kMatches: with short matches from it too. A loop of its own: the check
// for them cost the loop with literal pairs alone a few per cent, on the
// photographs that have few of them.
template <bool kPairs, bool kMatches>
FastStop FastLoopNarrow(FastState& f) {
    f.RefillNarrow();
    HuffEntry e = kPairs ? f.LookupPairs() : f.Lookup();
    do {
        if (kMatches && (e & kMatchPair) == kMatchPair) {
            // A short length and its distance code from one entry
            // (MatchPairEntry); the distance's extra bits were in the
            // buffer with them. Tested first: where the loop has these,
            // nearly every symbol is one.
            const size_t length = MatchPairLength(e);
            const size_t distance = MatchPairDistanceBase(e) + LengthOrDistance(e & 0xFFF, f.bits);
            f.ConsumeNarrow(e);
            if (!DistanceInWindow(distance, size_t(f.out - f.window))) return FastStop::BadData;
            CopyShortMatchNarrow(f, distance, length);
        } else if (e & kLiteral) {
            const HuffEntry* const root = kPairs ? f.pairs : f.litLen;
            kPairs ? f.Literals(e) : f.LiteralNarrow(e);
            // More entries of literals while their codes are among the bits
            // left (then every bit of them is real input; links are left to
            // the next iteration): one more from the table of pairs, two
            // more of single literals. After two entries of pairs whether a
            // third fits is a guess the processor mostly gets wrong:
            // measured, with a third the loop took 3-8 % longer on kodim02/23
            // and 3 % on a level-9 photograph; single literals (16-bit
            // grey) need it.
            e = RootEntry(root, kLitLenRootBits, f.bits);
            if ((e & kLiteral) && f.FitsNarrow(e)) {
                kPairs ? f.Literals(e) : f.LiteralNarrow(e);
                if (!kPairs) {
                    e = RootEntry(root, kLitLenRootBits, f.bits);
                    if ((e & kLiteral) && f.FitsNarrow(e)) f.LiteralNarrow(e);
                }
            }
        } else if (e & kLength) {
            const size_t length = LengthOrDistance(e, f.bits);
            f.ConsumeNarrow(e);
            f.RefillNarrow();
            const HuffEntry d = LookupEntry(f.dist, kDistRootBits, f.bits);
            if ((d & kDistance) == 0) return FastStop::BadData;
            size_t distance;
            if (!f.FitsNarrow(d)) {
                DropBits(&f.bits, &f.count, EntryCodeBits(d));
                f.RefillNarrow();
                distance = BasePlusExtra(d, f.bits);
                DropBits(&f.bits, &f.count, ExtraBits(d));
            } else {
                distance = LengthOrDistance(d, f.bits);
                f.ConsumeNarrow(d);
            }
            if (!DistanceInWindow(distance, size_t(f.out - f.window))) return FastStop::BadData;
            CopyMatchNarrow(f, distance, length);
        } else if (e & kEndOfBlock) {
            f.ConsumeNarrow(e);
            return FastStop::EndOfBlock;
        } else {
            return FastStop::BadData;
        }
        if (!f.InBounds()) return FastStop::Margin;
        f.RefillNarrow();
        e = kPairs ? f.LookupPairs() : f.Lookup();
    } while (true);
}

// Photographs compress to a few bits a byte, and most of their literal
// codes are short: at zlib level 9 two fit in the 10 root bits at most
// root indices. The narrow loop's time goes mostly to the chain from one
// table load to the shift that finds the next index, so there one entry
// that holds both literals (and drops both codes) takes a link out of the
// chain for every pair. Measured on 32-bit builds: inflating a 2000x1500
// photograph at level 9 took 16-19 % less time; with the 64-bit loop
// 20-27 %. Where pairs are rare the
// table costs more to build than it saves and the loop's extra work shows
// (16-bit grey, screenshots, and level 1, whose codes are longer), so a
// code gets the table only when at least half the root indices hold a
// pair, three eighths for the narrow loop (its table costs less to build
// than it did: measured, the blocks of kodim23 with 440-510 such indices,
// a fifth of them, then inflate 2-3 % faster, other files the same); the
// first 32 entries, which hold every code of up to 5 bits, show when there
// can be few.
constexpr unsigned kMinPairEntries = (1u << kLitLenRootBits) * (kWide ? 4 : 3) / 8;
constexpr unsigned kMinShortLiterals = 16;

// What BuildPairTable made: nothing (too few pairs), pairs of literals, or
// those and matches (MatchPairEntry).
enum class PairTable : uint8_t { None, Literals, LiteralsAndMatches };

// Fills `pairs` from the root of `litLen`: entries as they are, except
// literals, which get a second literal wherever its code fits in the root
// bits left after the first's; and, where `withMatches` and there are too
// few of those, short lengths, which get their distance code where it fits.
// Either is made when at least kMinPairEntries entries would hold two
// literals, or start with such a length.
//
// A literal entry of the plain table already is a single one here (its
// middle field says one byte), so the table starts as a copy, and only the
// entries that start with a code short enough to leave room for another
// are visited: a first code of `first` bits with a second one of at most
// 10 - first. On photographs, whose shortest literal codes take 4 or 5
// bits, that is a fifth to a half of the entries. These first literals
// are all the literal codes of at most 10 - shortest bits; each is found
// once, at its own pattern (the index's bits above the code clear), among
// the indices below 2^(10 - shortest). Of the indices below 2^room,
// sum(2^(room - n)) over the literal codes of n <= room bits hold one that
// fits: so the count is known before anything is written. The short
// lengths are found the same way, up to 7 bits (a 3-bit distance code
// fits after them).
PairTable BuildPairTable(const HuffEntry* litLen, const HuffEntry* dist, HuffEntry* pairs, bool withMatches) {
    constexpr unsigned kRoot = 1u << kLitLenRootBits;
    unsigned shortLiterals = 0, shortest = kLitLenRootBits;
    for (unsigned i = 0; i < 32; i++) {
        const HuffEntry e = litLen[i];
        if ((e & kLiteral) != 0 && EntryTotalBits(e) <= kLitLenRootBits / 2) {
            shortLiterals++;
            if (EntryTotalBits(e) < shortest) shortest = EntryTotalBits(e);
        }
    }
    // Too few short literals for pairs to pay: none are made.
    const unsigned longestFirst = shortLiterals < kMinShortLiterals ? 0 : kLitLenRootBits - shortest;
    unsigned firstAt[1u << (kLitLenRootBits - 1)];
    unsigned firsts = 0;
    unsigned codesOfLength[kLitLenRootBits + 1] = {0};
    for (unsigned i = 0; i < (1u << longestFirst); i++) {
        const HuffEntry e = litLen[i];
        const unsigned bits = EntryTotalBits(e);
        if ((e & kLiteral) == 0 || bits > longestFirst || (i >> bits) != 0) continue;
        firstAt[firsts++] = i;
        codesOfLength[bits]++;
    }
    unsigned fitting[kLitLenRootBits + 1];  // indices below 2^room whose code is a literal of at most room bits
    for (unsigned room = 0, sum = 0; room <= kLitLenRootBits; room++) {
        sum = 2 * sum + (room <= longestFirst ? codesOfLength[room] : 0);
        fitting[room] = sum;
    }
    unsigned twos = 0;
    for (unsigned k = 0; k < firsts; k++) twos += fitting[kLitLenRootBits - EntryTotalBits(litLen[firstAt[k]])];

    // Lengths 3-10 (no extra bits) short enough to leave room for the
    // shortest distance code, which if at most 5 bits is among the first 32
    // distance entries.
    unsigned lengthAt[8];
    unsigned lengths = 0, matchEntries = 0;
    unsigned longestLength = 0;
    const bool literalPairs = twos >= kMinPairEntries;
    if (withMatches && !literalPairs) {
        unsigned shortestDistance = 6;
        for (unsigned i = 0; i < 32; i++) {
            const HuffEntry d = dist[i];
            if ((d & kDistance) != 0 && EntryCodeBits(d) < shortestDistance) shortestDistance = EntryCodeBits(d);
        }
        longestLength = kLitLenRootBits - shortestDistance;
        if (longestLength > 7) longestLength = 7;
        for (unsigned i = 0; i < (1u << longestLength); i++) {
            const HuffEntry e = litLen[i];
            const unsigned bits = EntryTotalBits(e);
            if ((e & kLength) == 0 || EntryCodeBits(e) != bits || EntryValue(e) > 10 || bits > longestLength ||
                (i >> bits) != 0) {
                continue;
            }
            lengthAt[lengths++] = i;
            matchEntries += kRoot >> bits;
        }
    }
    const bool matchPairs = matchEntries >= kMinPairEntries;
    if (!literalPairs && !matchPairs) return PairTable::None;

    memcpy(pairs, litLen, kRoot * sizeof(HuffEntry));
    // What a first code of `first` bits gets added for each second code
    // depends on the room alone: made once for each length of first codes
    // (at most 2^9 entries, for the longest room), then added to each of
    // them. Which seconds fit varies from index to index: picked by a
    // mask, as a mispredicted branch costs more than the entry's work.
    HuffEntry second[1u << (kLitLenRootBits - 1)];
    for (unsigned first = shortest; first <= longestFirst; first++) {
        if (codesOfLength[first] == 0) continue;
        // The second code's bits start after the first's; those above the
        // root bits are not known here, so it must not need them.
        const unsigned room = kLitLenRootBits - first, seconds = 1u << room;
        for (unsigned j = 0; j < seconds; j++) {
            const HuffEntry next = litLen[j];
            const unsigned tooLong = (room - EntryTotalBits(next)) >> 31;
            const HuffEntry fits = 0u - ((next >> 12) & ~tooLong & 1);  // kLiteral is bit 12
            // The second byte above the first, a second byte counted, both codes' bits.
            second[j] = fits & ((next << 8 & 0xFF000000u) + (HuffEntry(1) << 8) + EntryTotalBits(next));
        }
        const size_t step = size_t(1) << first;
        for (unsigned k = 0; k < firsts; k++) {
            const HuffEntry e = litLen[firstAt[k]];
            if (EntryTotalBits(e) != first) continue;
            HuffEntry* to = pairs + firstAt[k];
            for (unsigned j = 0; j < seconds; j++, to += step) *to = e + second[j];
        }
    }
    // The same for the lengths, with the distance codes as the seconds:
    // those within the room and of a base below 2^13. `second` holds the
    // distance's part of the entry, 0 where it does not fit (a fitting one
    // has code bits), and `keep` the mask that keeps the plain length.
    if (!matchPairs) return PairTable::Literals;
    HuffEntry keep[1u << (kLitLenRootBits - 1)];
    for (unsigned first = 1; first <= longestLength; first++) {
        const unsigned room = kLitLenRootBits - first, seconds = 1u << room;
        bool any = false;
        for (unsigned k = 0; k < lengths; k++) any |= EntryTotalBits(litLen[lengthAt[k]]) == first;
        if (!any) continue;
        for (unsigned j = 0; j < seconds; j++) {
            const HuffEntry d = dist[j & ((1u << kDistRootBits) - 1)];
            const bool fits = (d & kDistance) != 0 && EntryCodeBits(d) <= room &&
                              EntryValue(d) < (1u << kMatchPairBaseBits);
            second[j] = fits ? MatchPairEntry(3, EntryValue(d), ExtraBits(d), EntryCodeBits(d)) & ~kMatchPair : 0;
            keep[j] = fits ? 0 : ~HuffEntry(0);
        }
        const size_t step = size_t(1) << first;
        for (unsigned k = 0; k < lengths; k++) {
            const HuffEntry e = litLen[lengthAt[k]];
            if (EntryTotalBits(e) != first) continue;
            const HuffEntry length = MatchPairEntry(EntryValue(e), 0, 0, first);
            HuffEntry* to = pairs + lengthAt[k];
            for (unsigned j = 0; j < seconds; j++, to += step) *to = (e & keep[j]) | ((length + second[j]) & ~keep[j]);
        }
    }
    return PairTable::LiteralsAndMatches;
}
static_assert(kLiteral == HuffEntry(1) << 12, "BuildPairTable takes the literal flag by its position");

// Each loop in a function of its own: the two narrow loops in one function
// took a register allocation that slowed both by a few per cent.
enum class Loop { WidePlain, WidePairs, NarrowPlain, NarrowPairs, NarrowMatches };
template <Loop kLoop>
__attribute__((always_inline)) inline FastStop RunFastLoopBody(Inflater* s, size_t* pos, size_t limit) {
    // The iteration bounds as pointers (the caller made sure the piece has
    // kFastInputBytes).
    FastState f{s->in,
                s->inEnd - kFastInputBytes,
                s->bitBuf,
                s->bitCount,
                s->window,
                s->window + *pos,
                s->window + limit,
                s->tables->litLen(),
                s->tables->dist(),
                s->tables->literalPairs(),
                s->tables};
    FastStop stop = FastStop::Margin;
    if (f.InBounds()) {
        stop = kLoop == Loop::WidePlain     ? FastLoopWide<false>(f)
               : kLoop == Loop::WidePairs   ? FastLoopWide<true>(f)
               : kLoop == Loop::NarrowPairs ? FastLoopNarrow<true, false>(f)
               : kLoop == Loop::NarrowMatches ? FastLoopNarrow<true, true>(f)
                                            : FastLoopNarrow<false, false>(f);
    }
    s->in = f.in;
    s->bitBuf = f.bits;
    s->bitCount = kWide ? f.count : f.count & 0xFF;
    *pos = size_t(f.out - f.window);
    return stop;
}

template <Loop kLoop>
__attribute__((noinline)) FastStop RunFastLoop(Inflater* s, size_t* pos, size_t limit) {
    return RunFastLoopBody<kLoop>(s, pos, limit);
}

// The 64-bit loop once more for processors with BMI2, whose shifts take
// their count from any register and whose BZHI masks in one instruction.
// The loop's every step shifts and masks by counts from its table
// entries, which otherwise all go through CL: measured, inflating took
// 2-6 % less time with clang and 4-13 % less with gcc (most on level-1
// photographs), and with it the two compilers' loops run as fast.
#if QWPNG_X86 && UINTPTR_MAX > 0xFFFFFFFFu && !defined(QWPNG_NARROW_BIT_BUFFER)
#define QWPNG_WIDE_BMI2 1
template <Loop kLoop>
__attribute__((noinline)) QWPNG_TARGET_BMI2 FastStop RunFastLoopBmi2(Inflater* s, size_t* pos, size_t limit) {
    return RunFastLoopBody<kLoop>(s, pos, limit);
}
#endif

// The 64-bit loop takes the pairs only for streams expected to make at
// least about this much (the window is sized to a smaller stream's output).
constexpr size_t kMinWidePairsWindow = 96 * 1024;

// Inflater::literalPairs once the code has been looked at: the
// PairTable, plus one (0 is not looked at yet).
constexpr uint8_t kPairsUsed = 1 + uint8_t(PairTable::Literals), kMatchesUsed = 1 + uint8_t(PairTable::LiteralsAndMatches);

}  // namespace

FastStop InflateFast(Inflater* s, size_t* pos, size_t limit) {
    if (s->literalPairs == 0) {
        // A small image does not make up for building the table in the
        // 64-bit loop (measured: a 128x128 icon 3-6 % slower to inflate).
        const bool small = kWide && s->windowSize < kMinWidePairsWindow;
        const PairTable made = small ? PairTable::None
                                     : BuildPairTable(s->tables->litLen(), s->tables->dist(),
                                                      s->tables->literalPairs(), !kWide);
        s->literalPairs = uint8_t(1 + uint8_t(made));
    }
    if (kWide) {
#if defined(QWPNG_WIDE_BMI2)
        if (HaveBmi2()) {
            return s->literalPairs == kPairsUsed ? RunFastLoopBmi2<Loop::WidePairs>(s, pos, limit)
                                                 : RunFastLoopBmi2<Loop::WidePlain>(s, pos, limit);
        }
#endif
        return s->literalPairs == kPairsUsed ? RunFastLoop<Loop::WidePairs>(s, pos, limit)
                                             : RunFastLoop<Loop::WidePlain>(s, pos, limit);
    }
    return s->literalPairs == kPairsUsed     ? RunFastLoop<Loop::NarrowPairs>(s, pos, limit)
           : s->literalPairs == kMatchesUsed ? RunFastLoop<Loop::NarrowMatches>(s, pos, limit)
                                             : RunFastLoop<Loop::NarrowPlain>(s, pos, limit);
}

}  // namespace qwpng
