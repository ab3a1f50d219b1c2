// CRC-32 (PNG chunks) and Adler-32 (zlib streams), both incremental: pass
// the previous result to continue a checksum over more data.
#ifndef QWPNG_CHECKSUMS_H
#define QWPNG_CHECKSUMS_H

#include <cstddef>
#include <cstdint>

namespace qwpng {

// Start with 0. Polynomial 0xEDB88320 (reflected), as PNG and zlib use.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

// Start with 1.
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

// Adler32 of `size` bytes at `data` that are also copied to `dest` (the two
// do not overlap), in one pass where the processor has AVX2.
uint32_t Adler32Copy(uint32_t adler, uint8_t* dest, const uint8_t* data, size_t size);

// Adler32 of `size` bytes at `data`, each stored to `dest` plus the byte at
// the same place in `addend` (modulo 256); `dest` overlaps neither. In one
// pass where the processor has AVX2: a PNG row's Up filter undone as the
// inflater hands the row out.
uint32_t Adler32CopyAdding(uint32_t adler, uint8_t* dest, const uint8_t* data, size_t size, const uint8_t* addend);

// Adler32 without its SSSE3 loop: the SSE2 one where the processor has SSE2,
// the plain one elsewhere. So that the tests run the SSE2 loop on processors
// where Adler32 picks the SSSE3 one.
uint32_t Adler32WithoutSsse3(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace qwpng

#endif
