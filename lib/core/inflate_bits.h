// The steps both Huffman decoding loops are made of, written once: the
// careful loop in inflate.cpp and the fast loop in inflate_fast.cpp differ
// only in how often they check their bounds, not in how they read bits.
// Internal to the inflater.
#ifndef QWPNG_INFLATE_BITS_H
#define QWPNG_INFLATE_BITS_H

#include <cstddef>
#include <cstdint>

#include "huffman.h"
#include "inflate.h"

namespace qwpng {

// Tops the buffer up to at least kRefillBits with one word load from `in`,
// which must have sizeof(BitBuffer) bytes left, and returns where the input
// now stands. Bits above `count` may already hold part of the next byte;
// ORing the same bits in again leaves them unchanged.
inline const uint8_t* RefillWord(const uint8_t* in, BitBuffer* bits, unsigned* count) {
    *bits |= LoadBitWord(in) << *count;
    in += (kBitBufferBits - 1 - *count) >> 3;
    *count |= kRefillBits;
    return in;
}

inline void DropBits(BitBuffer* bits, unsigned* count, unsigned n) {
    *bits >>= n;
    *count -= n;
}

// The root table entry for the next input bits.
inline HuffEntry RootEntry(const HuffEntry* table, unsigned rootBits, BitBuffer bits) {
    return table[bits & ((BitBuffer(1) << rootBits) - 1)];
}

// The entry a link points at: in its second-level table, indexed by the
// bits after the root's.
inline HuffEntry LinkedEntry(const HuffEntry* table, unsigned rootBits, HuffEntry link, BitBuffer bits) {
    return table[EntryValue(link) + unsigned((bits >> rootBits) & ((1u << EntryCodeBits(link)) - 1))];
}

// The entry for the next input bits, through its link if it has one.
inline HuffEntry LookupEntry(const HuffEntry* table, unsigned rootBits, BitBuffer bits) {
    const HuffEntry e = RootEntry(table, rootBits, bits);
    return (e & kLink) ? LinkedEntry(table, rootBits, e, bits) : e;
}

// A length or distance whose code and extra bits are both at the bottom of
// `bits`: its base plus the extra bits, in one step.
inline size_t LengthOrDistance(HuffEntry e, BitBuffer bits) {
    return EntryValue(e) + ((uint32_t(bits) & ((1u << EntryTotalBits(e)) - 1)) >> EntryCodeBits(e));
}

// The same once the code has been dropped, with the extra bits at the
// bottom of `bits`.
inline unsigned ExtraBits(HuffEntry e) {
    return EntryTotalBits(e) - EntryCodeBits(e);
}
inline size_t BasePlusExtra(HuffEntry e, BitBuffer bits) {
    return EntryValue(e) + (uint32_t(bits) & ((1u << ExtraBits(e)) - 1));
}

// The window holds all output so far, or at least the last 32 KiB, so this
// rejects exactly the distances reaching before the start of the data.
inline bool DistanceInWindow(size_t distance, size_t written) {
    return distance <= written;
}

}  // namespace qwpng

#endif
