// The row layer: pulls filtered rows out of the inflater as they are needed,
// undoes the filters and hands each row to the pixel writer. Only two rows
// are held at a time (the one being decoded and the one above it).
#include "inflate.h"
#include "pixel_formats.h"
#include "png_internal.h"
#include "unfilter.h"

namespace qwpng {

namespace {

struct Pass {
    uint32_t xStart, yStart, xStep, yStep;
};

// Adam7: seven passes over an 8x8 grid. A non-interlaced image is one pass.
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass kWholeImage = {0, 0, 1, 1};

Error RowReadError(InflateStatus status) {
    switch (status) {
    case InflateStatus::Ok: return Error::Ok;
    case InflateStatus::StreamEnd:
    case InflateStatus::Truncated: return Error::MissingImageData;
    case InflateStatus::BadHeader: return Error::BadZlibHeader;
    case InflateStatus::BadData: return Error::BadDeflate;
    case InflateStatus::BadAdler: return Error::BadAdler;
    case InflateStatus::SourceError: return Error::BadCrc;  // the IDAT reader fails only on a CRC
    case InflateStatus::OutOfMemory: return Error::OutOfMemory;
    }
    return Error::BadDeflate;
}

Error DecodePass(const PngImage* png, const Pass& pass, Inflater* inflater, const PixelWriter* writer,
                 uint8_t* out, size_t stride, uint8_t* rowBuffers) {
    const uint32_t width = png->info.width, height = png->info.height;
    // Format note: a pass with no pixels (a small image) has no rows in the
    // data, not even filter bytes.
    if (width <= pass.xStart || height <= pass.yStart) return Error::Ok;
    const uint32_t cols = (width - pass.xStart + pass.xStep - 1) / pass.xStep;
    const uint32_t rows = (height - pass.yStart + pass.yStep - 1) / pass.yStep;
    const size_t bytes = size_t((uint64_t(cols) * png->bitsPerPixel + 7) / 8);
    const size_t bpp = png->bitsPerPixel < 8 ? 1 : png->bitsPerPixel / 8;

    // Each row is read together with the filter byte in front of it.
    uint8_t* row = rowBuffers + 1;
    uint8_t* prev = rowBuffers + png->rowBytes + 2;
    for (size_t i = 0; i < bytes; i++) prev[i] = 0;
    for (uint32_t r = 0; r < rows; r++) {
        const InflateStatus status = InflateRead(inflater, row - 1, bytes + 1);
        if (status != InflateStatus::Ok) return RowReadError(status);
        if (!UnfilterRow(row[-1], row, prev, bytes, bpp)) return Error::BadFilter;

        const size_t y = pass.yStart + size_t(r) * pass.yStep;
        WritePixels(writer, row, cols, out + y * stride + size_t(pass.xStart) * kOutputBytesPerPixel,
                    size_t(pass.xStep) * kOutputBytesPerPixel);
        uint8_t* t = row;
        row = prev;
        prev = t;
    }
    return Error::Ok;
}

}  // namespace

Error DecodeRows(const PngImage* png, Inflater* inflater, const PixelWriter* writer, uint8_t* out,
                 size_t stride, uint8_t* rowBuffers) {
    if (!png->info.interlaced) return DecodePass(png, kWholeImage, inflater, writer, out, stride, rowBuffers);
    for (const Pass& pass : kAdam7) {
        Error e = DecodePass(png, pass, inflater, writer, out, stride, rowBuffers);
        if (e != Error::Ok) return e;
    }
    return Error::Ok;
}

}  // namespace qwpng
