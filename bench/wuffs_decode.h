/* One call into the wuffs PNG decoder, shared by the native and the Win32
 * benchmark. */
#ifndef QWPNG_BENCH_WUFFS_DECODE_H
#define QWPNG_BENCH_WUFFS_DECODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes a whole PNG file to 8-bit R,G,B,A (bgra: B,G,R,A) rows of width * 4
 * bytes at `pixels`, which holds `capacity` bytes, with wuffs' default checks
 * (CRC-32 and Adler-32 verified). The image's size is stored in *width and
 * *height once the header is read. Returns 1 on success, 0 on any failure
 * (including an image larger than the buffer). */
int BenchWuffsDecode(const unsigned char* file, size_t size, int bgra, unsigned char* pixels, size_t capacity,
                     uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif

#endif
