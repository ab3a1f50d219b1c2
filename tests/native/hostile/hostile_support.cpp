#include "hostile_support.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace hostile {

namespace {

std::atomic<bool> gWatching{false};
std::atomic<size_t> gCount{0}, gLargest{0}, gTotal{0};

void OnAllocate(const volatile void*, size_t size) {
    if (!gWatching.load(std::memory_order_relaxed)) return;
    gCount++;
    gTotal += size;
    size_t largest = gLargest.load();
    while (size > largest && !gLargest.compare_exchange_weak(largest, size)) {
    }
}

void OnFree(const volatile void*) {}

const bool gHooked = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;

}  // namespace

bool AllocationHooksInstalled() {
    return gHooked;
}

AllocationWatch::AllocationWatch() {
    gCount = 0;
    gLargest = 0;
    gTotal = 0;
    gWatching = true;
}

AllocationWatch::~AllocationWatch() {
    gWatching = false;
}

Allocations AllocationWatch::Stop() {
    gWatching = false;
    return Allocations{gCount, gLargest, gTotal};
}

testing::AssertionResult Small(const Allocations& a) {
    if (a.total < kSmallTotal) return testing::AssertionSuccess();
    return testing::AssertionFailure() << a.count << " allocations of " << a.total << " bytes in all, the largest "
                                       << a.largest << " bytes";
}

Outcome Decode(const Bytes& png) {
    Outcome o;
    Allocations first, second;
    {
        AllocationWatch watch;
        o.info = qwpng::ReadImageInfo(png.data(), png.size(), &o.header);
        first = watch.Stop();
    }
    uint64_t width = 1, height = 1;
    if (o.info == Error::Ok && uint64_t(o.header.width) * o.header.height <= (uint64_t(1) << 24)) {
        width = o.header.width;
        height = o.header.height;
    }
    o.pixels.assign(size_t(width * height * 4), 0xCD);
    {
        AllocationWatch watch;
        o.decode = qwpng::DecodeImage(png.data(), png.size(), qwpng::PixelFormat::Rgba8, o.pixels.data(),
                                      size_t(width) * 4);
        second = watch.Stop();
    }
    o.allocations.count = first.count + second.count;
    o.allocations.largest = std::max(first.largest, second.largest);
    o.allocations.total = first.total + second.total;
    return o;
}

testing::AssertionResult SamePixels(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) {
        return testing::AssertionFailure() << got.size() << " bytes of pixels instead of " << want.size();
    }
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] != want[i]) {
            return testing::AssertionFailure() << "first difference at pixel " << i / 4 << " channel " << i % 4
                                               << ": " << int(got[i]) << " instead of " << int(want[i]);
        }
    }
    return testing::AssertionSuccess();
}

std::string ParamName(std::string name) {
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

Bytes Iend() {
    return qwtest::Chunk("IEND", {});
}

qwtest::RawImage RandomImage(uint32_t width, uint32_t height, int depth, int colourType, int paletteSize,
                             uint64_t seed) {
    qwtest::RawImage raw;
    raw.width = width;
    raw.height = height;
    raw.depth = depth;
    raw.colourType = colourType;
    const size_t rowBytes = (size_t(width) * qwtest::BitsPerPixel(depth, colourType) + 7) / 8;
    for (uint32_t y = 0; y < height; y++) {
        Bytes row(rowBytes);
        for (uint8_t& b : row) b = uint8_t(qwtest::Random32(&seed));
        if (colourType == 3) {
            for (uint8_t& b : row) b = uint8_t(b % paletteSize);  // 8-bit indexes only
        }
        raw.rows.push_back(row);
    }
    return raw;
}

uint64_t BombSize(uint64_t matches, unsigned tail) {
    return 1 + 258 * matches + tail;
}

void WriteZeroBombCodes(BitWriter& w) {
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

Bytes ZeroBomb(uint64_t matches, bool rightAdler, unsigned tail) {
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
    qwtest::PutBe32(&out, adler);
    return out;
}

}  // namespace hostile
