// What the hostile-input tests share: a watch on every allocation the
// decoder makes, the decode of a file as a caller does it, and makers of
// streams no ordinary encoder writes.
#ifndef QWPNG_HOSTILE_SUPPORT_H
#define QWPNG_HOSTILE_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "png_edit.h"
#include "test_support.h"

namespace hostile {

using qwpng::Error;
using qwtest::Bytes;

// ---------------------------------------------------------------------------
// Allocation watch. Every allocation of the process, the core's malloc and
// new included, passes the sanitizer allocator's hooks; while a watch is on
// they count it. A decoder that sizes anything by what a hostile file
// claims shows here, long before it would run out of memory.

bool AllocationHooksInstalled();

struct Allocations {
    size_t count = 0, largest = 0, total = 0;
};

class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    Allocations Stop();
};

// All the decoder may allocate, summed over a call, for the small images
// of these tests: a few rows, the inflate tables and window. The files
// claim up to exabytes.
constexpr size_t kSmallTotal = size_t(1) << 20;

testing::AssertionResult Small(const Allocations& a);

// What both entry points made of a file, used the way a caller uses them:
// the header first, then the image into a buffer of the size the header
// gives. Without a header the buffer is one pixel, so that DecodeImage's
// own checks are reached as well.
struct Outcome {
    Error info = Error::Ok;
    Error decode = Error::Ok;
    qwpng::ImageInfo header;
    Bytes pixels;  // RGBA8, width * 4 bytes per row
    Allocations allocations;  // both calls together, the output buffer not counted
};

Outcome Decode(const Bytes& png);

testing::AssertionResult SamePixels(const Bytes& got, const Bytes& want);

std::string ParamName(std::string name);

Bytes Iend();

// A small image of random pixels from a fixed seed; palette images index
// the first `paletteSize` entries.
qwtest::RawImage RandomImage(uint32_t width, uint32_t height, int depth, int colourType, int paletteSize,
                             uint64_t seed);

// ---------------------------------------------------------------------------
// Deflate streams written bit by bit.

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

// The dynamic Huffman codes of a ZeroBomb block, written after the block's
// three header bits: literal 0 -> 10, end of block -> 11, length 258 (symbol
// 285) -> 0, distance 1 -> 0, each code sent most significant bit first.
void WriteZeroBombCodes(BitWriter& w);

// The bytes a ZeroBomb stream inflates to.
uint64_t BombSize(uint64_t matches, unsigned tail = 0);

// A zlib stream of one literal zero, `matches` copies of 258 zeros at
// distance 1 and `tail` more literal zeros, with its right Adler-32 or a
// wrong one. One dynamic Huffman block whose codes give the length-258
// match and distance 1 one bit each makes every input byte 1,032 output
// bytes (the format's maximum); the literal takes two bits.
Bytes ZeroBomb(uint64_t matches, bool rightAdler, unsigned tail = 0);

}  // namespace hostile

#endif
