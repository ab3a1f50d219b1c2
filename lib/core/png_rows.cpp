// The row layer: pulls filtered rows out of the inflater as they are needed,
// undoes the filters and hands each row to the pixel writer. At most three
// rows are held at a time: the one being decoded, the one above it, and
// the one below when both are Paeth rows, which are unfiltered together.
#include <cstring>

#include "inflate.h"
#include "pixel_formats.h"
#include "png_internal.h"
#include "unfilter.h"

namespace qwpng {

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

namespace {

Error DecodePass(const PngImage* png, const ImagePass& pass, Inflater* inflater, const PixelWriter* writer,
                 uint8_t* out, size_t stride, uint8_t* rowBuffers) {
    const size_t bytes = size_t(pass.rowBytes);
    const size_t bpp = png->bitsPerPixel < 8 ? 1 : png->bitsPerPixel / 8;
    constexpr unsigned kPaeth = 4;

    // Each row is read together with the filter byte in front of it.
    uint8_t* row = rowBuffers + 1;
    uint8_t* prev = row + png->widestRow + 1;
    uint8_t* next = RowBufferCount(png) == 3 ? prev + png->widestRow + 1 : nullptr;
    auto writeRow = [&](const uint8_t* pixels, uint32_t r) {
        const size_t y = pass.yStart + size_t(r) * pass.yStep;
        WritePixels(writer, pixels, pass.cols, out + y * stride + size_t(pass.xStart) * kOutputBytesPerPixel,
                    size_t(pass.xStep) * kOutputBytesPerPixel);
    };
    bool haveRow = false;  // `row` already holds the next row, read ahead
    for (uint32_t r = 0; r < pass.rows; r++) {
        if (!haveRow) {
            const InflateStatus status = InflateRead(inflater, row - 1, bytes + 1);
            if (status != InflateStatus::Ok) return RowReadError(status);
        }
        haveRow = false;
        const unsigned filter = r == 0 ? FirstRowFilter(row[-1], prev, bytes) : row[-1];
        // A Paeth row followed by another: read the second and unfilter both
        // in one pass, where there is a loop for that.
        InflateStatus aheadStatus = InflateStatus::Ok;
        bool ahead = false;
        if (filter == kPaeth && next != nullptr && r + 1 < pass.rows && bytes >= bpp) {
            aheadStatus = InflateRead(inflater, next - 1, bytes + 1);
            ahead = aheadStatus == InflateStatus::Ok;
            if (ahead && next[-1] == kPaeth && UnfilterTwoPaethRows(row, next, prev, bytes, bpp)) {
                writeRow(row, r);
                writeRow(next, r + 1);
                r++;
                uint8_t* t = prev;
                prev = next;
                next = t;
                continue;
            }
        }
        if (!UnfilterRow(filter, row, prev, bytes, bpp)) return Error::BadFilter;
        writeRow(row, r);
        // A row that failed to come in is reported after the one before it
        // is written, as without reading ahead.
        if (aheadStatus != InflateStatus::Ok) return RowReadError(aheadStatus);
        uint8_t* t = prev;
        prev = row;
        if (ahead) {
            row = next;
            next = t;
            haveRow = true;
        } else {
            row = t;
        }
    }
    return Error::Ok;
}

}  // namespace

Error DecodeRows(const PngImage* png, Inflater* inflater, const PixelWriter* writer, uint8_t* out,
                 size_t stride, uint8_t* rowBuffers) {
    for (unsigned i = 0; i < png->passCount; i++) {
        Error e = DecodePass(png, png->passes[i], inflater, writer, out, stride, rowBuffers);
        if (e != Error::Ok) return e;
    }
    return Error::Ok;
}

}  // namespace qwpng
