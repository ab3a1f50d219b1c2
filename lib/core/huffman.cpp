#include "huffman.h"

#include <cstring>

namespace qwpng {

namespace {

// Symbols 257-285: length base and extra bits. Format note: 285 means 258
// with no extra bits, not 227 plus 5 bits (which would overlap 284).
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr HuffEntry MakeEntry(unsigned value, unsigned codeBits, unsigned extraBits, HuffEntry kind) {
    return HuffEntry(value) << 16 | kind | HuffEntry(codeBits) << 8 | HuffEntry(codeBits + extraBits);
}

constexpr unsigned kMaxSymbols = 288;

// Every symbol's entry less its code length, which SymbolEntry adds: the
// fill then takes one load per code instead of a switch on the kind and
// two lookups. A literal's middle field says how many bytes it writes
// (one), as the table of literal pairs has it, so that a literal entry
// serves there unchanged; its code length is its total bits.
struct SymbolEntries {
    HuffEntry litLen[kMaxSymbols];
    HuffEntry dist[32];
    HuffEntry codeLen[19];
};

constexpr SymbolEntries MakeSymbolEntries() {
    SymbolEntries t{};
    for (unsigned symbol = 0; symbol < kMaxSymbols; symbol++) {
        // 286 and 287 are part of the fixed code, never valid data: no kind.
        t.litLen[symbol] = symbol < 256    ? MakeEntry(symbol, 0, 0, kLiteral) | HuffEntry(1) << 8
                           : symbol == 256 ? MakeEntry(0, 0, 0, kEndOfBlock)
                           : symbol < 286  ? MakeEntry(kLengthBase[symbol - 257], 0, kLengthExtra[symbol - 257], kLength)
                                           : 0;
    }
    for (unsigned symbol = 0; symbol < 32; symbol++) {
        t.dist[symbol] = symbol < 30 ? MakeEntry(kDistBase[symbol], 0, kDistExtra[symbol], kDistance) : 0;  // 30, 31 likewise
    }
    for (unsigned symbol = 0; symbol < 19; symbol++) t.codeLen[symbol] = MakeEntry(symbol, 0, 0, kLiteral) | HuffEntry(1) << 8;
    return t;
}

constexpr SymbolEntries kSymbolEntries = MakeSymbolEntries();

// The entry for `symbol` with a code of `bits` bits. Without a branch on
// the kind: the i486 has no conditional move, and the kinds of neighbouring
// symbols in canonical order follow no pattern a predictor would learn.
inline HuffEntry SymbolEntry(const HuffEntry* entries, unsigned symbol, unsigned bits) {
    const HuffEntry e = entries[symbol];
    const HuffEntry notLiteral = ((e & kLiteral) >> 12) - 1;  // all ones unless a literal
    return e + bits + (notLiteral & (bits << 8));
}

unsigned RootBits(CodeKind kind) {
    switch (kind) {
    case CodeKind::LitLen: return kLitLenRootBits;
    case CodeKind::Dist: return kDistRootBits;
    case CodeKind::CodeLen: return kCodeLenRootBits;
    }
    return kCodeLenRootBits;
}

const HuffEntry* SymbolEntriesOf(CodeKind kind) {
    switch (kind) {
    case CodeKind::LitLen: return kSymbolEntries.litLen;
    case CodeKind::Dist: return kSymbolEntries.dist;
    case CodeKind::CodeLen: return kSymbolEntries.codeLen;
    }
    return kSymbolEntries.codeLen;
}

// The next code of the same length in canonical order, bit-reversed as the
// tables index it: adding one to the code is, reversed, setting its highest
// clear bit below `length` and clearing the set bits above that one. (The
// next longer length's first code is this one with zeros appended, which
// reversed changes nothing.) At the last code of a length, all ones, it
// gives 2^length.
inline unsigned NextReversedCode(unsigned reversed, unsigned length) {
    const unsigned flipped = reversed ^ ((1u << length) - 1);
    if (flipped == 0) return 1u << length;
    const unsigned bit = 1u << (31 - __builtin_clz(flipped));
    return (reversed & (bit - 1)) | bit;
}

}  // namespace

bool BuildHuffTable(const uint8_t* lengths, unsigned count, CodeKind kind, HuffEntry* table,
                    size_t tableSize) {
    const unsigned rootBits = RootBits(kind);
    const size_t rootSize = size_t(1) << rootBits;
    if (tableSize < rootSize || count > kMaxSymbols) return false;

    // Two sets of counts, one for each half of the symbols, so that runs of
    // equal lengths do not wait on one counter; the symbols are sorted in
    // the same two halves below.
    const unsigned half = count / 2;
    unsigned countA[kMaxCodeBits + 1] = {0}, countB[kMaxCodeBits + 1] = {0};
    unsigned any = 0;
    for (unsigned i = 0; i < half; i++) {
        any |= unsigned(lengths[i]) | lengths[half + i];
        countA[lengths[i] & kMaxCodeBits]++;
        countB[lengths[half + i] & kMaxCodeBits]++;
    }
    if (count & 1) {
        any |= lengths[count - 1];
        countB[lengths[count - 1] & kMaxCodeBits]++;
    }
    if (any > kMaxCodeBits) return false;  // some length above 15
    unsigned lengthCount[kMaxCodeBits + 1];
    for (unsigned len = 0; len <= kMaxCodeBits; len++) lengthCount[len] = countA[len] + countB[len];
    lengthCount[0] = 0;
    int left = 1;  // code space not yet used, in units of the current length
    unsigned maxLength = 0, minLength = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; len++) {
        left = left * 2 - int(lengthCount[len]);
        if (left < 0) return false;  // over-subscribed
        if (lengthCount[len] != 0) {
            maxLength = len;
            if (minLength == 0) minLength = len;
        }
    }
    if (maxLength == 0) {  // no symbols: every pattern is invalid
        for (size_t k = 0; k < rootSize; k++) table[k] = 0;
        return true;
    }
    if (left > 0 && (kind == CodeKind::CodeLen || maxLength != 1)) return false;  // incomplete
    // A complete code with no code as short as the root would need more
    // symbols than there are (2^11 for the literal/length root, 2^9 for the
    // distance root); checked all the same, as the root is built from them.
    if (minLength > rootBits) return false;

    // Canonical codes: shorter codes first, and within one length in symbol
    // order; `sorted` lists the symbols in that order.
    // Each half of the symbols goes to its own place in each length's run,
    // the first half's before the second's, so the two chains of
    // increments do not wait on each other. Unused symbols are sorted too,
    // without a branch, into a part of `sorted` past the codes'.
    unsigned runEnd[kMaxCodeBits + 1] = {0};  // where each length's run ends (and the next begins)
    for (unsigned len = 1; len <= kMaxCodeBits; len++) runEnd[len] = runEnd[len - 1] + lengthCount[len];
    unsigned nextA[kMaxCodeBits + 1], nextB[kMaxCodeBits + 1];
    for (unsigned len = 1; len <= kMaxCodeBits; len++) {
        nextA[len] = runEnd[len - 1];
        nextB[len] = runEnd[len - 1] + countA[len];
    }
    nextA[0] = kMaxSymbols;
    nextB[0] = kMaxSymbols + countA[0];
    uint16_t sorted[2 * kMaxSymbols];
    for (unsigned i = 0; i < half; i++) {
        sorted[nextA[lengths[i]]++] = uint16_t(i);
        sorted[nextB[lengths[half + i]]++] = uint16_t(half + i);
    }
    if (count & 1) sorted[nextB[lengths[count - 1]]++] = uint16_t(count - 1);
    const HuffEntry* const entries = SymbolEntriesOf(kind);

    // The root table grows a length at a time: each code's entry is written
    // once, at its own pattern among the first 2^len, then the table is
    // doubled, as the next bit may be either. Every pattern ends up with the
    // code it starts with, or a link; only the lone one-bit code leaves
    // patterns without one, which stay invalid.
    unsigned at = 0, reversed = 0;
    size_t filled = size_t(1) << minLength;
    const unsigned rootEnd = maxLength < rootBits ? maxLength : rootBits;
    if (left > 0) {
        for (size_t k = 0; k < filled; k++) table[k] = 0;
    }
    for (unsigned len = minLength; len <= rootEnd; len++) {
        for (; at < runEnd[len]; at++) {
            table[reversed] = SymbolEntry(entries, sorted[at], len);
            reversed = NextReversedCode(reversed, len);
        }
        if (len < rootBits) {
            memcpy(table + filled, table, filled * sizeof(HuffEntry));
            filled *= 2;
        }
    }
    for (; filled < rootSize; filled *= 2) memcpy(table + filled, table, filled * sizeof(HuffEntry));
    if (maxLength <= rootBits) return true;

    // The longer codes, in canonical order, so that those under one root
    // prefix come one after another. Each prefix gets a second-level table
    // just big enough for its codes: from the first code's length it grows
    // until the codes left (counted at the table's length) fill it, which
    // they do exactly, as the code is complete. The entries keep the whole
    // code's length: the root bits are dropped together with the rest.
    // (Once a code is longer than the root, `reversed` has run past the
    // root's patterns: its low root bits are the prefix.)
    unsigned codesLeft[kMaxCodeBits + 1];
    for (unsigned len = rootBits + 1; len <= kMaxCodeBits; len++) codesLeft[len] = lengthCount[len];
    const size_t prefixMask = rootSize - 1;
    size_t nextSub = rootSize, prefix = rootSize;
    HuffEntry* sub = nullptr;
    size_t subSize = 0;
    for (unsigned len = rootBits + 1; len <= maxLength; len++) {
        for (; at < runEnd[len]; at++) {
            if ((reversed & prefixMask) != prefix) {
                prefix = reversed & prefixMask;
                unsigned subBits = len - rootBits;
                unsigned used = codesLeft[len];
                while (used < (1u << subBits)) {
                    subBits++;
                    used = used * 2 + codesLeft[rootBits + subBits];
                }
                subSize = size_t(1) << subBits;
                if (nextSub + subSize > tableSize) return false;
                table[prefix] = MakeEntry(unsigned(nextSub), subBits, 0, kLink);
                sub = table + nextSub;
                nextSub += subSize;
            }
            const HuffEntry e = SymbolEntry(entries, sorted[at], len);
            const size_t step = size_t(1) << (len - rootBits);
            for (size_t k = reversed >> rootBits; k < subSize; k += step) sub[k] = e;
            codesLeft[len]--;
            reversed = NextReversedCode(reversed, len);
        }
    }
    return true;
}

}  // namespace qwpng
