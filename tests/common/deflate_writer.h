// Writing deflate streams bit by bit, for streams no compressor makes: a
// hand-made dynamic block whose one match expands each input byte into
// 1,032 output bytes (the format's maximum). Plain C++: any toolchain.
#ifndef QWTEST_DEFLATE_WRITER_H
#define QWTEST_DEFLATE_WRITER_H

#include <cstdint>

#include "png_bytes.h"

namespace qwtest {

class BitWriter {
public:
    void Bits(uint32_t value, int count) {  // fields: least significant bit first
        for (int i = 0; i < count; i++) Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int length) {  // Huffman codes: most significant bit first
        for (int i = length - 1; i >= 0; i--) Bit((code >> i) & 1);
    }
    void Zeros(uint64_t count) {
        bits_ += count;
        bytes_.resize(size_t((bits_ + 7) / 8), 0);
    }
    void PadToByte() { Zeros((8 - bits_ % 8) % 8); }
    size_t Size() const { return bytes_.size(); }
    Bytes Finish() const { return bytes_; }  // padded with zero bits

private:
    void Bit(unsigned bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= uint8_t(1u << (bits_ % 8));
        bits_++;
    }
    Bytes bytes_;
    uint64_t bits_ = 0;
};

// The bytes a ZeroBomb stream inflates to.
inline uint64_t BombSize(uint64_t matches, unsigned tail = 0) {
    return 1 + 258 * matches + tail;
}

// The dynamic Huffman codes of a ZeroBomb block, written after the block's
// three header bits: literal 0 -> 10, end of block -> 11, length 258 (symbol
// 285) -> 0, distance 1 -> 0, each code sent most significant bit first.
inline void WriteZeroBombCodes(BitWriter& w) {
    w.Bits(29, 5);   // 286 literal/length codes
    w.Bits(1, 5);    // 2 distance codes
    w.Bits(14, 4);   // 18 code length code lengths
    // Code length code: 18 (a run of zeros) 1 bit, lengths 1 and 2 two bits
    // each; sent in the format's order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    static const int kOrder[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int symbol : kOrder) w.Bits(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    // Its canonical codes: 18 -> 0, 1 -> 10, 2 -> 11.
    const auto length1 = [&] { w.Code(2, 2); };
    const auto length2 = [&] { w.Code(3, 2); };
    const auto zeros = [&](int n) {  // 11..138 zero lengths
        w.Code(0, 1);
        w.Bits(uint32_t(n - 11), 7);
    };
    // Literal/length lengths: 0 -> 2, 256 (end of block) -> 2, 285 (length
    // 258) -> 1; distance lengths: 0 and 1 -> 1.
    length2();       // 0
    zeros(138);      // 1..138
    zeros(117);      // 139..255
    length2();       // 256
    zeros(28);       // 257..284
    length1();       // 285
    length1();       // distance 0
    length1();       // distance 1
}

// A zlib stream of one literal zero, `matches` copies of 258 zeros at
// distance 1 and `tail` more literal zeros, with its right Adler-32 or a
// wrong one. One dynamic Huffman block whose codes give the length-258
// match and distance 1 one bit each makes every input byte 1,032 output
// bytes (the format's maximum); the literal takes two bits.
inline Bytes ZeroBomb(uint64_t matches, bool rightAdler, unsigned tail = 0) {
    BitWriter w;
    w.Bits(0x78, 8);  // zlib header: deflate, 32K window
    w.Bits(0x01, 8);
    w.Bits(1, 1);    // last block
    w.Bits(2, 2);    // dynamic Huffman codes
    WriteZeroBombCodes(w);
    // Canonical literal/length codes: 285 -> 0, 0 -> 10, 256 -> 11;
    // distance codes 0 -> 0 (distance 1), 1 -> 1.
    w.Code(2, 2);               // literal 0
    w.Zeros(2 * matches);       // each match: length code 0, distance code 0
    for (unsigned i = 0; i < tail; i++) w.Code(2, 2);  // literal 0
    w.Code(3, 2);               // end of block
    Bytes out = w.Finish();
    // The Adler-32 of n zero bytes: its sum of bytes stays 1, and the sum
    // of sums is n.
    uint32_t adler = uint32_t(BombSize(matches, tail) % 65521) << 16 | 1;
    if (!rightAdler) adler ^= 0x00010000;
    PutBe32(&out, adler);
    return out;
}

}  // namespace qwtest

#endif
