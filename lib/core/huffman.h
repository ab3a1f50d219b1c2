// Canonical Huffman decoding tables for inflate. One table per code,
// indexed by the next input bits (stream order, so bit-reversed codes):
// a root table of kLitLenRootBits / kDistRootBits / kCodeLenRootBits bits,
// and second-level tables for the codes longer than that.
#ifndef QWPNG_HUFFMAN_H
#define QWPNG_HUFFMAN_H

#include <cstddef>
#include <cstdint>

namespace qwpng {

// One table entry. For a code of at most the root length, the entry sits at
// every index whose low `bits` bits are the code (read in stream order);
// longer codes go through a link entry to a second-level table, indexed by
// the bits that follow the root bits.
struct HuffEntry {
    uint16_t value;  // literal byte, length or distance base, code-length symbol, or link target
    uint8_t bits;    // input bits this entry consumes (for a link: the root bits)
    uint8_t op;      // kind in the top 3 bits, extra bits (or a link's table bits) in the low 5
};
static_assert(sizeof(HuffEntry) == 4, "table entries are 4 bytes");

constexpr unsigned kLitLenRootBits = 10;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLenRootBits = 7;  // code-length codes are at most 7 bits: no second level
constexpr unsigned kMaxCodeBits = 15;

// Each second-level table serves a distinct root prefix of at least one long
// code, so there are at most as many as symbols, each of 2^(15 - root) entries.
constexpr size_t TableCapacity(unsigned rootBits, unsigned symbols) {
    return (size_t(1) << rootBits) + size_t(symbols) * (size_t(1) << (kMaxCodeBits - rootBits));
}
constexpr size_t kLitLenTableSize = TableCapacity(kLitLenRootBits, 288);
constexpr size_t kDistTableSize = TableCapacity(kDistRootBits, 32);

// Entry kinds, in the top 3 bits of HuffEntry::op.
constexpr uint8_t kLiteral = 0 << 5;     // value: the byte (or code-length symbol)
constexpr uint8_t kLength = 1 << 5;      // value: length base; low bits: extra bits
constexpr uint8_t kDistance = 2 << 5;    // value: distance base; low bits: extra bits
constexpr uint8_t kEndOfBlock = 3 << 5;
constexpr uint8_t kLink = 4 << 5;        // value: second-level table start; low bits: its index bits
constexpr uint8_t kInvalid = 5 << 5;     // a bit pattern no symbol has, or a symbol that never occurs
constexpr uint8_t kKindMask = 7 << 5;
constexpr uint8_t kLowMask = 31;

static_assert(kLitLenTableSize <= 65536 && kDistTableSize <= 65536, "links fit in 16 bits");
static_assert(kMaxCodeBits - kLitLenRootBits <= kLowMask, "link bits fit in the op field");

// Builds a decoding table for the code with `count` lengths `lengths`
// (0 = symbol unused). `kind` picks the symbol meanings. Follows zlib's rule
// for imperfect codes: over-subscribed is an error; incomplete is an error
// except for a lone code of length 1 in the literal/length or distance code
// (format note: RFC 1951 allows one distance code, coded with one bit; the
// unused bit pattern is invalid data); no codes at all gives a table that
// only rejects.
enum class CodeKind { LitLen, Dist, CodeLen };
bool BuildHuffTable(const uint8_t* lengths, unsigned count, CodeKind kind, HuffEntry* table,
                    size_t tableSize);

}  // namespace qwpng

#endif
