/* The wuffs PNG decoder for the benchmarks (never linked into what ships):
 * the single-file library compiled here with only the modules a PNG decode
 * needs, behind one plain C call that both benchmarks use. */
#include "wuffs_decode.h"

#include <stdlib.h>

#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__STATIC_FUNCTIONS
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__ADLER32
#define WUFFS_CONFIG__MODULE__CRC32
#define WUFFS_CONFIG__MODULE__DEFLATE
#define WUFFS_CONFIG__MODULE__ZLIB
#define WUFFS_CONFIG__MODULE__PNG
#include "wuffs-v0.4.c"

/* Reads the header first, because the image's size decides the output layout and the work buffer,
   then decodes one frame straight into the caller's pixels. A failed step skips the rest and falls
   through to the shared frees with ok still 0. */
int BenchWuffsDecode(const unsigned char* file, size_t size, int bgra, unsigned char* pixels, size_t capacity,
                     uint32_t* width, uint32_t* height) {
    wuffs_png__decoder* decoder = wuffs_png__decoder__alloc();
    if (!decoder) return 0;
    /* The final true marks the input as complete, so no further bytes are awaited. Both decode
       calls share src, the second continuing where the header read stopped. */
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)file, size, true);
    wuffs_base__image_config config;
    int ok = 0;
    void* work = NULL;
    /* A null repr is the only plain success; errors and suspensions both carry a message and count
       as failure. */
    if (wuffs_png__decoder__decode_image_config(decoder, &config, &src).repr == NULL) {
        uint32_t w = wuffs_base__pixel_config__width(&config.pixcfg);
        uint32_t h = wuffs_base__pixel_config__height(&config.pixcfg);
        *width = w;
        *height = h;
        wuffs_base__pixel_config__set(&config.pixcfg,
                                      bgra ? WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL
                                           : WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL,
                                      WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
        /* Its work buffer holds the whole image's filtered rows. */
        uint64_t workSize = wuffs_png__decoder__workbuf_len(decoder).max_incl;
        /* malloc(0) may return NULL, which here means failure, so an empty work buffer still asks
           for one byte. */
        work = workSize <= SIZE_MAX ? malloc(workSize ? (size_t)workSize : 1) : NULL;
        wuffs_base__pixel_buffer buffer;
        /* Computed in 64 bits and tested before the slice is made: 3 x 2 pixels need 24 bytes. */
        if (work && (uint64_t)w * h * 4 <= capacity &&
            wuffs_base__pixel_buffer__set_from_slice(&buffer, &config.pixcfg,
                                                     wuffs_base__make_slice_u8(pixels, (size_t)w * h * 4))
                    .repr == NULL) {
            ok = wuffs_png__decoder__decode_frame(decoder, &buffer, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                                  wuffs_base__make_slice_u8((uint8_t*)work, (size_t)workSize),
                                                  NULL)
                     .repr == NULL;
        }
    }
    free(work);
    free(decoder);
    return ok;
}
