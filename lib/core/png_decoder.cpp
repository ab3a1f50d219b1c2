// The public entry points: parse, then stream the image data through
// inflate, the row filters and the pixel writer into the caller's buffer.
#include "png_decoder.h"

#include <cstdlib>

#include "inflate.h"
#include "pixel_formats.h"
#include "png_internal.h"

namespace qwpng {

namespace {

// What inflating may still do once the last row is complete: finish the
// stream and check its Adler-32, unless what is left is implausibly long
// in output or in input, in which case it is ignored without being read to
// the end. A valid stream has a few bytes left: the end of the last block,
// perhaps an empty final block, the Adler-32.
uint64_t LeftoverLimit(const PngImage& png) {
    return png.rawSize + 65536;
}
constexpr uint64_t kLeftoverInputLimit = 65536;

// With the largest inflate window, the tables and this, the working block
// stays under 400 KiB.
constexpr size_t kMaxRowBytesInBlock = 64 * 1024;

Error FinishError(InflateStatus status) {
    switch (status) {
    case InflateStatus::Ok:
    case InflateStatus::StreamEnd: return Error::Ok;
    case InflateStatus::Truncated: return Error::BadDeflate;  // the stream never ends
    case InflateStatus::BadHeader: return Error::BadZlibHeader;
    case InflateStatus::BadData: return Error::BadDeflate;
    case InflateStatus::BadAdler: return Error::BadAdler;
    case InflateStatus::SourceError: return Error::BadCrc;
    case InflateStatus::OutOfMemory: return Error::OutOfMemory;
    }
    return Error::BadDeflate;
}

}  // namespace

const char* ErrorText(Error error) {
    switch (error) {
    case Error::Ok: return "no error";
    case Error::BadArgument: return "invalid argument";
    case Error::BadSignature: return "not a PNG file";
    case Error::Truncated: return "file is truncated";
    case Error::BadCrc: return "chunk CRC mismatch";
    case Error::BadHeader: return "missing or invalid IHDR";
    case Error::BadChunkOrder: return "chunks out of order";
    case Error::BadPalette: return "missing or invalid PLTE";
    case Error::BadChunk: return "malformed chunk";
    case Error::UnknownCriticalChunk: return "unknown critical chunk";
    case Error::MissingImageData: return "image data missing or incomplete";
    case Error::BadZlibHeader: return "invalid zlib header";
    case Error::BadDeflate: return "invalid compressed data";
    case Error::BadAdler: return "Adler-32 mismatch";
    case Error::BadFilter: return "invalid filter type";
    case Error::TooLarge: return "image too large";
    case Error::OutOfMemory: return "out of memory";
    }
    return "unknown error";
}

Error ReadImageInfo(const uint8_t* file, size_t fileSize, ImageInfo* info) {
    if (info == nullptr) return Error::BadArgument;
    PngImage png;
    Error e = ParsePng(file, fileSize, &png);
    if (e == Error::Ok) *info = png.info;
    return e;
}

namespace {

// `out` is not null: both callers have seen to that.
Error DecodeParsed(PngImage& png, PixelFormat format, uint8_t* out, size_t stride,
                   const ThreadSupport* threads) {
    // The caller's buffer must hold every row; its last row byte must be
    // addressable.
    const uint64_t rowOut = uint64_t(png.info.width) * kOutputBytesPerPixel;
    if (stride < rowOut) return Error::BadArgument;
    if ((uint64_t(png.info.height) - 1) * stride + rowOut > uint64_t(SIZE_MAX)) return Error::BadArgument;
    if (png.widestRow > (uint64_t(SIZE_MAX) - 64) / RowBufferCount(&png)) return Error::TooLarge;

    PixelWriter writer;
    SetupPixelWriter(&png, format, &writer);

    IdatReader reader;
    IdatReaderInit(&reader, &png);
    Inflater inflater;
    // The rows decoded on one thread share the inflater's block, unless they
    // are long enough to take it past what heaps hand out from memory they
    // keep (on 32-bit Windows a block above about 508 KiB is fresh from the
    // system every time).
    const size_t rowBytes = (size_t(png.widestRow) + 1) * RowBufferCount(&png);
    const bool rowsInBlock = rowBytes <= kMaxRowBytesInBlock && !RowPipelineMayStart(&png, threads);
    if (!InflateInit(&inflater, NextIdatPiece, &reader, png.rawSize, rowsInBlock ? rowBytes : 0)) {
        return Error::OutOfMemory;
    }
    // Once the last row is complete and the stream has ended with the right
    // Adler-32, the image is loaded: whatever follows is not looked at.
    Error e = Error::Ok;
    InflateStatus finish = InflateStatus::Ok;
    if (RowPipeline* pipeline = StartRowPipeline(&png, &writer, out, stride, threads)) {
        // The end of the stream is checked while the last rows are written.
        e = PipelineReadRows(pipeline, &inflater);
        if (e == Error::Ok) {
            finish = InflateFinish(&inflater, LeftoverLimit(png), kLeftoverInputLimit);
            e = FinishError(finish);
        }
        const Error rowError = FinishRowPipeline(pipeline);
        if (rowError != Error::Ok) {
            e = rowError;
            finish = InflateStatus::Ok;
        }
    } else {
        uint8_t* ownRows = rowsInBlock ? nullptr : static_cast<uint8_t*>(std::malloc(rowBytes));
        uint8_t* rows = rowsInBlock ? inflater.callerMemory : ownRows;
        if (rows == nullptr) return Error::OutOfMemory;
        e = DecodeRows(&png, &inflater, &writer, out, stride, rows);
        std::free(ownRows);
        if (e == Error::Ok) {
            finish = InflateFinish(&inflater, LeftoverLimit(png), kLeftoverInputLimit);
            e = FinishError(finish);
        }
    }
    // The input ran out before the image or its stream was complete: say
    // what ended it.
    if (reader.done && (e == Error::MissingImageData || finish == InflateStatus::Truncated)) {
        const Error why = ImageDataEndError(&png, &reader);
        if (why != Error::MissingImageData) e = why;
    }
    return e;
}

bool KnownFormat(PixelFormat format) {
    return format == PixelFormat::Rgba8 || format == PixelFormat::Bgrx8Composited ||
           format == PixelFormat::Bgra8Premultiplied;
}

}  // namespace

Error DecodeImage(const uint8_t* file, size_t fileSize, PixelFormat format, uint8_t* out, size_t stride,
                  const ThreadSupport* threads) {
    if (out == nullptr || !KnownFormat(format)) return Error::BadArgument;
    PngImage png;
    Error e = ParsePng(file, fileSize, &png);
    if (e != Error::Ok) return e;
    return DecodeParsed(png, format, out, stride, threads);
}

Error DecodeImageInto(const uint8_t* file, size_t fileSize, PixelFormat format,
                      OutputProvider provide, void* user, ImageInfo* info,
                      const ThreadSupport* threads) {
    if (provide == nullptr || !KnownFormat(format)) return Error::BadArgument;
    PngImage png;
    Error e = ParsePng(file, fileSize, &png);
    if (e != Error::Ok) return e;
    if (info != nullptr) *info = png.info;
    size_t stride = 0;
    uint8_t* out = provide(png.info, user, &stride);
    if (out == nullptr) return Error::OutOfMemory;
    return DecodeParsed(png, format, out, stride, threads);
}

}  // namespace qwpng
