// Canonical Huffman decoding tables for inflate. One table per code,
// indexed by the next input bits (stream order, so bit-reversed codes):
// a root table of kLitLenRootBits / kDistRootBits / kCodeLenRootBits bits,
// and second-level tables for the codes longer than that.
#ifndef QWPNG_HUFFMAN_H
#define QWPNG_HUFFMAN_H

#include <cstddef>
#include <cstdint>

namespace qwpng {

// One table entry, 32 bits:
//   bits 0-7    bits the symbol takes from the input: its code and, for a
//               length or distance, the extra bits that follow it
//   bits 8-11   code length: where the extra bits start; for a literal
//               (which has no extra bits) the bytes it writes, 1, so that
//               it serves unchanged in the table of literal pairs
//   bits 12-15  kind (flags below); none set: a bit pattern no symbol has
//   bits 16-31  literal byte, length or distance base, code-length symbol,
//               or for a link the start of the second-level table
// So a length or distance is one probe and one subtraction of fields:
// value + ((bits & mask(total)) >> codeLength), then drop `total` bits.
// A code of at most the root length sits at every root index whose low bits
// are the code. A longer one goes through a link entry, whose code-length
// field holds the second-level table's index bits; the entries there count
// the whole code (root bits included), so a symbol is dropped in one step.
typedef uint32_t HuffEntry;

constexpr HuffEntry kLiteral = 1u << 12;    // value: the byte (or code-length symbol)
constexpr HuffEntry kLength = 1u << 13;     // value: length base (distance base in the distance table)
constexpr HuffEntry kDistance = kLength;
constexpr HuffEntry kLink = 1u << 14;       // value: second-level table start
constexpr HuffEntry kEndOfBlock = 1u << 15;

inline unsigned EntryTotalBits(HuffEntry e) { return e & 0xFF; }
inline unsigned EntryCodeBits(HuffEntry e) { return (e >> 8) & 0xF; }
// The bits of the code alone, for an entry of any kind.
inline unsigned EntrySymbolBits(HuffEntry e) { return (e & kLiteral) ? EntryTotalBits(e) : EntryCodeBits(e); }
inline unsigned EntryValue(HuffEntry e) { return e >> 16; }

constexpr unsigned kLitLenRootBits = 10;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLenRootBits = 7;  // code-length codes are at most 7 bits: no second level
constexpr unsigned kMaxCodeBits = 15;

// Each second-level table serves a distinct root prefix of the long codes.
// The builder accepts only complete codes once any code is longer than one
// bit, and in a complete code the codes under such a prefix fill its subtree,
// which takes at least two of them: at most symbols / 2 second-level tables,
// each of at most 2^(15 - root) entries. (The builder still checks every
// table against this size.)
constexpr size_t TableCapacity(unsigned rootBits, unsigned symbols) {
    return (size_t(1) << rootBits) + size_t(symbols / 2) * (size_t(1) << (kMaxCodeBits - rootBits));
}
constexpr size_t kLitLenTableSize = TableCapacity(kLitLenRootBits, 288);
constexpr size_t kDistTableSize = TableCapacity(kDistRootBits, 32);

static_assert(kLitLenTableSize <= 65536 && kDistTableSize <= 65536, "links fit in 16 bits");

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
