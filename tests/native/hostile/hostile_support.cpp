/*
 * Runs the decoder on a PNG while sanitizer hooks tally what it allocates, and supplies the images
 * and checks that tests judge it by. Decode reads the header, sizes the pixel buffer from it, then
 * decodes, with a separate AllocationWatch around each library call so that the buffer is not
 * counted. The tallies are shared by the whole process, so watches must not overlap: starting one
 * zeroes the counts of another.
 */
#include "hostile_support.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "pixel_diff.h"

namespace hostile {

namespace {

std::atomic<bool> gWatching{false};
std::atomic<size_t> gCount{0}, gLargest{0}, gTotal{0};

void OnAllocate(const volatile void*, size_t size) {
    if (!gWatching.load(std::memory_order_relaxed)) return;
    gCount++;
    gTotal += size;
    size_t largest = gLargest.load();
    // A failed exchange reloads largest: with size 500 over 300, if another thread stores 800
    // first, the loop ends and 800 stays.
    while (size > largest && !gLargest.compare_exchange_weak(largest, size)) {
    }
}

void OnFree(const volatile void*) {}

// If this fails, every tally stays zero and Small passes whatever was allocated.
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
    // Past 2^24 pixels (64 MiB of RGBA), or without a valid header, the buffer stays 1x1, so the
    // decode must fail before it writes a row.
    if (o.info == Error::Ok && uint64_t(o.header.width) * o.header.height <= (uint64_t(1) << 24)) {
        width = o.header.width;
        height = o.header.height;
    }
    // The filler is not zero, so pixels left unwritten show up even where black or transparent
    // ones are expected.
    o.pixels.assign(size_t(width * height * 4), 0xCD);
    {
        AllocationWatch watch;
        o.decode = qwpng::DecodeImage(png.data(), png.size(), qwpng::PixelFormat::Rgba8, o.pixels.data(),
                                      size_t(width) * 4, qwtest::TestThreads());
        second = watch.Stop();
    }
    o.allocations.count = first.count + second.count;
    o.allocations.largest = std::max(first.largest, second.largest);
    o.allocations.total = first.total + second.total;
    return o;
}

testing::AssertionResult SamePixels(const Bytes& got, const Bytes& want) {
    const std::string difference = qwtest::FirstByteDifference(got, want);
    if (difference.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

std::string ParamName(std::string name) {
    for (char& c : name) {
        // isalnum is undefined for negative values, which a plain char can hold.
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
            // paletteSize must not be 0 here; with 4 entries, byte 203 becomes index 3.
            for (uint8_t& b : row) b = uint8_t(b % paletteSize);  // 8-bit indexes only
        }
        raw.rows.push_back(row);
    }
    return raw;
}

}  // namespace hostile
