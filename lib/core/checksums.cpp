#include "checksums.h"

namespace qwpng {

namespace {

struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable MakeCrcTable() {
    CrcTable t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[n] = c;
    }
    return t;
}

// Built by the compiler: read-only data, nothing to initialise at run time.
constexpr CrcTable kCrcTable = MakeCrcTable();
static_assert(kCrcTable.entry[1] == 0x77073096u, "CRC table");

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
    uint32_t c = ~crc;
    for (size_t i = 0; i < size; i++) c = kCrcTable.entry[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
    const uint32_t kBase = 65521;
    // The largest n such that 255n(n+1)/2 + (n+1)(kBase-1) fits in 32 bits:
    // that many bytes can be summed before the modulo is needed.
    const size_t kMaxRun = 5552;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (size > 0) {
        size_t run = size < kMaxRun ? size : kMaxRun;
        size -= run;
        for (size_t i = 0; i < run; i++) {
            a += data[i];
            b += a;
        }
        data += run;
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

}  // namespace qwpng
