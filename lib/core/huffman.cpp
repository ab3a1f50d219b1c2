#include "huffman.h"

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
    if (tableSize < rootSize) return false;
    for (size_t i = 0; i < rootSize; i++) table[i] = 0;

    unsigned lengthCount[kMaxCodeBits + 1] = {0};
    for (unsigned i = 0; i < count; i++) {
        if (lengths[i] > kMaxCodeBits) return false;
        lengthCount[lengths[i]]++;
    }
    lengthCount[0] = 0;
    int left = 1;  // code space not yet used, in units of the current length
    unsigned maxLength = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; len++) {
        left = left * 2 - int(lengthCount[len]);
        if (left < 0) return false;  // over-subscribed
        if (lengthCount[len] != 0) maxLength = len;
    }
    if (maxLength == 0) return true;  // no symbols: every pattern is invalid
    if (left > 0 && (kind == CodeKind::CodeLen || maxLength != 1)) return false;  // incomplete

    // Canonical codes: shorter codes first, and within one length in symbol
    // order, so walking the symbols in order hands out each length's codes
    // in sequence.
    unsigned nextCode[kMaxCodeBits + 1] = {0};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; len++) {
        code = (code + lengthCount[len - 1]) << 1;
        nextCode[len] = code;
    }

    const unsigned subBits = maxLength > rootBits ? maxLength - rootBits : 0;
    const size_t subSize = size_t(1) << subBits;
    size_t nextSub = rootSize;
    for (unsigned symbol = 0; symbol < count; symbol++) {
        const unsigned len = lengths[symbol];
        if (len == 0) continue;
        const unsigned reversed = ReverseBits(nextCode[len]++, len);
        const HuffEntry e = SymbolEntry(kind, symbol, len);
        if (len <= rootBits) {
            for (size_t i = reversed; i < rootSize; i += size_t(1) << len) table[i] = e;
            continue;
        }
        const size_t prefix = reversed & (rootSize - 1);
        if ((table[prefix] & kLink) == 0) {
            if (nextSub + subSize > tableSize) return false;
            table[prefix] = MakeEntry(unsigned(nextSub), subBits, 0, kLink);
            for (size_t i = 0; i < subSize; i++) table[nextSub + i] = 0;
            nextSub += subSize;
        }
        // The entry keeps the whole code's length: the root bits are
        // dropped together with the rest.
        HuffEntry* sub = table + EntryValue(table[prefix]);
        for (size_t i = reversed >> rootBits; i < subSize; i += size_t(1) << (len - rootBits)) sub[i] = e;
    }
    return true;
}

}  // namespace qwpng
