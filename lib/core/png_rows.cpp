// The row layer: pulls filtered rows out of the inflater as they are needed,
// undoes the filters and hands each row to the pixel writer (or, where the
// pixels go out as they are, undoes them in the output itself). At most three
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
        if (filter == kFilterPaeth && next != nullptr && r + 1 < pass.rows && bytes >= bpp) {
            aheadStatus = InflateRead(inflater, next - 1, bytes + 1);
            ahead = aheadStatus == InflateStatus::Ok;
            if (ahead && next[-1] == kFilterPaeth && UnfilterTwoPaethRows(row, next, prev, bytes, bpp)) {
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

// Rows whose pixels go out as they are (RGBA 8-bit to RGBA, not
// interlaced): each row is read into its place in the output and unfiltered
// there, against the row above it in the output, instead of in a row buffer
// that is then copied out. A row is put there only once it has been read
// whole with a valid filter byte, so that the rows after a failure are left
// as they were, as on the buffered path; one that is not yet whole in the
// inflater's window comes through `staging` (a few per cent of the rows).
// Paeth rows in pairs as above. An Up row whose row above is complete is
// undone as it is copied out of the window, in the same pass as its
// Adler-32: most rows of a screenshot are Up rows. On an RGBA screenshot of
// 2 MiB the decode took 0.85-0.89 times as long as through the row buffer.
Error DecodeRowsInOutput(const PngImage* png, Inflater* inflater, uint8_t* out, size_t stride,
                         uint8_t* rowBuffers) {
    const ImagePass& pass = png->passes[0];
    const size_t bytes = size_t(pass.rowBytes);
    const size_t bpp = png->bitsPerPixel / 8;
    uint8_t* staging = rowBuffers + 1;
    uint8_t* zeros = staging + png->widestRow + 1;  // above the first row; see FirstRowFilter

    // Row r's bytes into the output row and its filter byte into *filter;
    // on failure the output row is untouched. With `above` (row r - 1,
    // complete) an Up row is undone as it is copied: *filter is then None.
    auto readRow = [&](uint32_t r, unsigned* filter, const uint8_t* above) -> Error {
        uint8_t* dest = out + size_t(r) * stride;
        if (InflateBuffered(inflater) > bytes && InflatePeek(inflater)[0] <= kFilterPaeth) {
            uint8_t filterByte = 0;
            InflateRead(inflater, &filterByte, 1);  // both buffered: cannot fail
            if (filterByte == kFilterUp && above != nullptr) {
                InflateReadBufferedAdding(inflater, dest, bytes, above);
                filterByte = kFilterNone;
            } else {
                InflateRead(inflater, dest, bytes);
            }
            *filter = filterByte;
            return Error::Ok;
        }
        const InflateStatus status = InflateRead(inflater, staging - 1, bytes + 1);
        if (status != InflateStatus::Ok) return RowReadError(status);
        if (staging[-1] > kFilterPaeth) return Error::BadFilter;
        memcpy(dest, staging, bytes);
        *filter = staging[-1];
        return Error::Ok;
    };

    const uint8_t* prev = zeros;
    unsigned filter = 0;
    bool haveRow = false;  // row r is already in the output, read ahead, with `filter`
    for (uint32_t r = 0; r < pass.rows; r++) {
        uint8_t* row = out + size_t(r) * stride;
        if (!haveRow) {
            const Error e = readRow(r, &filter, r > 0 ? prev : nullptr);
            if (e != Error::Ok) return e;
        }
        haveRow = false;
        if (r == 0) filter = FirstRowFilter(filter, zeros, bytes);
        Error aheadError = Error::Ok;
        unsigned aheadFilter = 0;
        if (filter == kFilterPaeth && r + 1 < pass.rows) {
            aheadError = readRow(r + 1, &aheadFilter, nullptr);  // row r is not undone yet
            if (aheadError == Error::Ok) {
                if (aheadFilter == kFilterPaeth && UnfilterTwoPaethRows(row, row + stride, prev, bytes, bpp)) {
                    prev = row + stride;
                    r++;
                    continue;
                }
                haveRow = true;
            }
        }
        if (!UnfilterRow(filter, row, prev, bytes, bpp)) return Error::BadFilter;
        // A row that failed to come in is reported after the one before it
        // is complete, as on the buffered path.
        if (aheadError != Error::Ok) return aheadError;
        prev = row;
        filter = aheadFilter;
    }
    return Error::Ok;
}

}  // namespace

Error DecodeRows(const PngImage* png, Inflater* inflater, const PixelWriter* writer, uint8_t* out,
                 size_t stride, uint8_t* rowBuffers) {
    if (writer->rowsAsTheyAre && png->passCount == 1) {
        return DecodeRowsInOutput(png, inflater, out, stride, rowBuffers);
    }
    for (unsigned i = 0; i < png->passCount; i++) {
        Error e = DecodePass(png, png->passes[i], inflater, writer, out, stride, rowBuffers);
        if (e != Error::Ok) return e;
    }
    return Error::Ok;
}

}  // namespace qwpng
