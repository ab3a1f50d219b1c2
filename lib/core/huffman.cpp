#include "huffman.h"

#include <cstring>

namespace qwpng {

namespace {

// Symbols 257-285: length base and extra bits. Format note: 285 means 258
// with no extra bits, not 227 plus 5 bits (which would overlap 284).
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

HuffEntry MakeEntry(unsigned value, unsigned codeBits, unsigned extraBits, HuffEntry kind) {
    return HuffEntry(value) << 16 | kind | HuffEntry(codeBits) << 8 | HuffEntry(codeBits + extraBits);
}

HuffEntry SymbolEntry(CodeKind kind, unsigned symbol, unsigned bits) {
    switch (kind) {
    case CodeKind::LitLen:
        if (symbol < 256) return MakeEntry(symbol, bits, 0, kLiteral);
        if (symbol == 256) return MakeEntry(0, bits, 0, kEndOfBlock);
        if (symbol < 286) return MakeEntry(kLengthBase[symbol - 257], bits, kLengthExtra[symbol - 257], kLength);
        break;  // 286 and 287: part of the fixed code, never valid data
    case CodeKind::Dist:
        if (symbol < 30) return MakeEntry(kDistBase[symbol], bits, kDistExtra[symbol], kDistance);
        break;  // 30 and 31: likewise
    case CodeKind::CodeLen:
        return MakeEntry(symbol, bits, 0, kLiteral);
    }
    return MakeEntry(0, bits, 0, 0);
}

constexpr unsigned kMaxSymbols = 288;

unsigned RootBits(CodeKind kind) {
    switch (kind) {
    case CodeKind::LitLen: return kLitLenRootBits;
    case CodeKind::Dist: return kDistRootBits;
    case CodeKind::CodeLen: return kCodeLenRootBits;
    }
    return kCodeLenRootBits;
}

struct ByteReversal {
    uint8_t entry[256];
};

constexpr ByteReversal MakeByteReversal() {
    ByteReversal t{};
    for (unsigned n = 0; n < 256; n++) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; bit++) r |= ((n >> bit) & 1) << (7 - bit);
        t.entry[n] = uint8_t(r);
    }
    return t;
}

constexpr ByteReversal kReversed = MakeByteReversal();

// The low `length` bits of `code` in reverse order (length at most 15).
unsigned ReverseBits(unsigned code, unsigned length) {
    const unsigned r16 = unsigned(kReversed.entry[code & 0xFF]) << 8 | kReversed.entry[(code >> 8) & 0xFF];
    return r16 >> (16 - length);
}

}  // namespace

bool BuildHuffTable(const uint8_t* lengths, unsigned count, CodeKind kind, HuffEntry* table,
                    size_t tableSize) {
    const unsigned rootBits = RootBits(kind);
    const size_t rootSize = size_t(1) << rootBits;
    if (tableSize < rootSize || count > kMaxSymbols) return false;

    // Two sets of counts, so that runs of equal lengths do not wait on one
    // counter.
    unsigned countA[kMaxCodeBits + 1] = {0}, countB[kMaxCodeBits + 1] = {0};
    unsigned any = 0;
    unsigned i = 0;
    for (; i + 1 < count; i += 2) {
        any |= unsigned(lengths[i]) | lengths[i + 1];
        countA[lengths[i] & kMaxCodeBits]++;
        countB[lengths[i + 1] & kMaxCodeBits]++;
    }
    if (i < count) {
        any |= lengths[i];
        countA[lengths[i] & kMaxCodeBits]++;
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
    unsigned nextCode[kMaxCodeBits + 1] = {0};
    unsigned start[kMaxCodeBits + 2] = {0};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; len++) {
        code = (code + lengthCount[len - 1]) << 1;
        nextCode[len] = code;
        start[len + 1] = start[len] + lengthCount[len];
    }
    uint16_t sorted[kMaxSymbols];
    for (unsigned symbol = 0; symbol < count; symbol++) {
        if (lengths[symbol] != 0) sorted[start[lengths[symbol]]++] = uint16_t(symbol);
    }

    // The root table grows a length at a time: the entries for the first
    // `len` bits are made, then copied up, as the next bit may be either.
    // Every pattern ends up with the code it starts with, or a link; only
    // the lone one-bit code leaves patterns without one, which stay invalid.
    unsigned at = 0;
    size_t filled = size_t(1) << minLength;
    const unsigned rootEnd = maxLength < rootBits ? maxLength : rootBits;
    if (left > 0) {
        for (size_t k = 0; k < filled; k++) table[k] = 0;
    }
    for (unsigned len = minLength; len <= rootEnd; len++) {
        for (; at < start[len]; at++) {
            const unsigned symbol = sorted[at];
            table[ReverseBits(nextCode[len]++, len)] = SymbolEntry(kind, symbol, len);
        }
        if (len < rootBits) {
            memcpy(table + filled, table, filled * sizeof(HuffEntry));
            filled *= 2;
        }
    }
    for (; filled < rootSize; filled *= 2) memcpy(table + filled, table, filled * sizeof(HuffEntry));

    const unsigned subBits = maxLength > rootBits ? maxLength - rootBits : 0;
    const size_t subSize = size_t(1) << subBits;
    // The longer codes, in canonical order, so that those under one root
    // prefix come one after another.
    size_t nextSub = rootSize, prefix = rootSize;
    HuffEntry* sub = nullptr;
    for (; at < start[maxLength]; at++) {
        const unsigned symbol = sorted[at], len = lengths[symbol];
        const unsigned reversed = ReverseBits(nextCode[len]++, len);
        if ((reversed & (rootSize - 1)) != prefix) {
            prefix = reversed & (rootSize - 1);
            if (nextSub + subSize > tableSize) return false;
            table[prefix] = MakeEntry(unsigned(nextSub), subBits, 0, kLink);
            sub = table + nextSub;
            for (size_t k = 0; k < subSize; k++) sub[k] = 0;
            nextSub += subSize;
        }
        // The entry keeps the whole code's length: the root bits are
        // dropped together with the rest.
        const HuffEntry e = SymbolEntry(kind, symbol, len);
        for (size_t k = reversed >> rootBits; k < subSize; k += size_t(1) << (len - rootBits)) sub[k] = e;
    }
    return true;
}

}  // namespace qwpng
