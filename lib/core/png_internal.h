// What the decoder knows about one PNG file after walking its chunks, and
// the steps that turn it into pixels. Internal to the core.
#ifndef QWPNG_PNG_INTERNAL_H
#define QWPNG_PNG_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "png_decoder.h"
#include "unfilter.h"

namespace qwpng {

struct Inflater;
struct PixelWriter;
enum class InflateStatus;

// tRNS colour-key value meaning "no key": no sample can equal it.
constexpr uint32_t kNoKey = 0x10000;

// One pass of the image data: the pixels at (xStart + i * xStep,
// yStart + j * yStep), `rows` rows of `cols` pixels. A non-interlaced image
// is one pass of step 1.
struct ImagePass {
    uint32_t xStart, yStart, xStep, yStep;
    uint32_t cols, rows;  // both 0 for a pass a small image leaves empty
    uint64_t rowBytes;    // packed pixels of one row, without the filter byte
};

struct PngImage {
    const uint8_t* file = nullptr;
    size_t fileSize = 0;
    ImageInfo info;

    unsigned channels = 0;
    unsigned bitsPerPixel = 0;
    uint64_t rowBytes = 0;  // a full-width row without its filter byte
    uint64_t rawSize = 0;   // all filtered rows of all passes, filter bytes included
    ImagePass passes[7];    // in the order the data holds them
    unsigned passCount = 0;  // 7 for an interlaced image, else 1
    uint64_t widestRow = 0;  // the longest row of any pass, without its filter byte
    uint64_t idatBytes = 0;  // the data of the consecutive IDAT chunks: the compressed image

    // The palette with tRNS alpha applied. Entries past the palette are
    // opaque black, which is what an out-of-range index paints.
    uint8_t palette[256][4];
    unsigned paletteSize = 0;

    // tRNS for grey and RGB images: the raw sample values that are
    // transparent, kNoKey when there is none.
    uint32_t key[3] = {kNoKey, kNoKey, kNoKey};

    size_t firstIdat = 0;  // offset of the first IDAT chunk's length field
};

// Checks the signature and the chunks before the image data, keeps what
// they say (ignoring ancillary chunks that are damaged, misplaced or do not
// fit the image), and finds the first IDAT chunk. png_chunks.cpp.
Error ParsePng(const uint8_t* file, size_t fileSize, PngImage* png);

// Hands the data of the consecutive IDAT chunks to the inflater one chunk
// at a time, checking each chunk's CRC as it goes. The data ends at the
// first chunk of another type, or at the first IDAT chunk that is damaged
// or cut short. png_chunks.cpp.
struct IdatReader {
    const uint8_t* file;
    size_t fileSize;
    size_t next;  // offset of the next chunk
    bool done;    // no more data
    Error stop;   // Ok, or why the run ended early: BadCrc, Truncated, BadChunk
};
void IdatReaderInit(IdatReader* reader, const PngImage* png);
bool NextIdatPiece(void* reader, const uint8_t** data, size_t* size);  // an InflateSourceFn

// Why the image data ran out before the image was complete, once the reader
// is done: the damaged IDAT chunk, or else what is wrong with the chunks
// after the run (a later IDAT, an unknown critical chunk, a file cut short
// or without IEND); MissingImageData when nothing is. png_chunks.cpp.
Error ImageDataEndError(const PngImage* png, const IdatReader* reader);

// Reads the filtered rows of every pass from `inflater`, unfilters them and
// writes the pixels. `rowBuffers` holds RowBufferCount(png) *
// (png->widestRow + 1) bytes: rows, each with its filter byte.
// png_rows.cpp.
Error DecodeRows(const PngImage* png, Inflater* inflater, const PixelWriter* writer, uint8_t* out,
                 size_t stride, uint8_t* rowBuffers);

// The error for a row that could not be read in whole.
Error RowReadError(InflateStatus status);

// Format note: the first row of a pass has zeros above it. Up then adds
// nothing and Paeth always picks the byte on the left, as Sub does; only
// Average needs the zeros, so only then are they written (into `prev`),
// and a wide image's first row costs no second row of memory touched.
// Returns the filter to undo the row with.
inline unsigned FirstRowFilter(unsigned filter, uint8_t* prev, size_t bytes) {
    switch (filter) {
    case kFilterUp: return kFilterNone;
    case kFilterAverage: memset(prev, 0, bytes); return kFilterAverage;
    case kFilterPaeth: return kFilterSub;
    default: return filter;
    }
}

// The two-thread path for large images, png_pipeline.cpp: what
// ThreadSupport in png_decoder.h describes. StartRowPipeline returns null
// when it does not apply (small image, no thread support, a
// thread or an event that could not be made): the rows are then decoded
// with DecodeRows. Otherwise PipelineReadRows inflates every row into the
// pipeline and returns the first error in row order known so far (a row
// that could not be read, or a bad row before it), and FinishRowPipeline,
// called once whatever happened, waits for the last rows to be written,
// frees the pipeline and returns a bad row's error, if any.
// RowPipelineMayStart says whether StartRowPipeline would try: when it
// does not, the rows are certain to be decoded on one thread.
struct RowPipeline;
bool RowPipelineMayStart(const PngImage* png, const ThreadSupport* threads);
RowPipeline* StartRowPipeline(const PngImage* png, const PixelWriter* writer, uint8_t* out, size_t stride,
                              const ThreadSupport* threads);
Error PipelineReadRows(RowPipeline* pipeline, Inflater* inflater);
Error FinishRowPipeline(RowPipeline* pipeline);

// The rows DecodeRows holds: the one being decoded and the one above it,
// and with 3- and 4-byte pixels the one below, for two Paeth rows
// unfiltered together.
inline size_t RowBufferCount(const PngImage* png) {
    return png->bitsPerPixel == 24 || png->bitsPerPixel == 32 ? 3 : 2;
}

}  // namespace qwpng

#endif
