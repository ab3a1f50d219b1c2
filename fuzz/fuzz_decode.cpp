// libFuzzer target: any bytes through ReadImageInfo and DecodeImage, in
// both output formats, with a row stride wider than the row so that a write
// past a row's end shows up in the padding. Each input also goes through a
// second time with every chunk CRC made right: a random change almost always
// breaks a CRC, and without the repair hardly any would reach inflate, the
// filters or the pixel conversions.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "checksums.h"
#include "png_decoder.h"

namespace {

// Large enough for every real test image; bigger ones decode along the same
// paths and would only slow the fuzzer down.
constexpr uint64_t kMaxFuzzOutput = uint64_t(8) << 20;
constexpr size_t kPadding = 12;
constexpr uint8_t kPadByte = 0xA5;

void Decode(const uint8_t* data, size_t size, const qwpng::ImageInfo& info, qwpng::PixelFormat format) {
    const size_t stride = size_t(info.width) * 4 + kPadding;
    const size_t total = stride * info.height;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(total));
    if (out == nullptr) return;
    memset(out, kPadByte, total);
    qwpng::Error e = qwpng::DecodeImage(data, size, format, out, stride);
    for (uint32_t y = 0; y < info.height; y++) {
        for (size_t i = stride - kPadding; i < stride; i++) {
            if (out[y * stride + i] != kPadByte) abort();  // written outside the image
        }
    }
    if (qwpng::ErrorText(e) == nullptr) abort();
    std::free(out);
}

void DecodeBoth(const uint8_t* data, size_t size) {
    qwpng::ImageInfo info;
    if (qwpng::ReadImageInfo(data, size, &info) != qwpng::Error::Ok) return;
    if (uint64_t(info.width) * info.height * 4 > kMaxFuzzOutput) return;
    Decode(data, size, info, qwpng::PixelFormat::Rgba8);
    Decode(data, size, info, qwpng::PixelFormat::Bgrx8Composited);
    Decode(data, size, info, qwpng::PixelFormat::Bgra8Premultiplied);
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Rewrites the CRC of every whole chunk; returns false if none changed.
bool RepairCrcs(uint8_t* data, size_t size) {
    bool changed = false;
    for (size_t pos = 8; size - pos >= 12 && pos < size;) {
        const uint32_t length = Be32(data + pos);
        if (length > size - pos - 12) break;
        uint8_t* crc = data + pos + 8 + length;
        const uint32_t right = qwpng::Crc32(0, data + pos + 4, size_t(length) + 4);
        if (Be32(crc) != right) {
            crc[0] = uint8_t(right >> 24);
            crc[1] = uint8_t(right >> 16);
            crc[2] = uint8_t(right >> 8);
            crc[3] = uint8_t(right);
            changed = true;
        }
        pos += size_t(length) + 12;
    }
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodeBoth(data, size);
    if (size < 8) return 0;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (copy == nullptr) return 0;
    memcpy(copy, data, size);
    if (RepairCrcs(copy, size)) DecodeBoth(copy, size);
    std::free(copy);
    return 0;
}
