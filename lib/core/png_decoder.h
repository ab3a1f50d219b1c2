// The portable PNG decoder: reads a whole PNG file held in memory and writes
// its pixels row by row into a buffer the caller provides. No Win32, no
// globals, no exceptions; every call returns an Error.
#ifndef QWPNG_PNG_DECODER_H
#define QWPNG_PNG_DECODER_H

#include <cstddef>
#include <cstdint>

namespace qwpng {

enum class Error {
    Ok = 0,
    BadArgument,        // null pointer, stride too small
    BadSignature,       // not a PNG file
    Truncated,          // the file ends before the image data is complete
    BadCrc,             // CRC mismatch in IHDR, PLTE or IDAT, or another critical chunk before IDAT
    BadHeader,          // IHDR missing, misplaced or invalid
    BadChunkOrder,      // a second PLTE in a palette image; the image data split by other chunks
    BadPalette,         // PLTE invalid, or missing for a palette image
    BadChunk,           // a chunk's type or length invalid before the image data is complete
    UnknownCriticalChunk,
    MissingImageData,   // no IDAT, or the image data ends before the last row
    BadZlibHeader,
    BadDeflate,         // invalid deflate stream
    BadAdler,           // Adler-32 mismatch
    BadFilter,          // filter type byte above 4
    TooLarge,           // output would exceed the size limit
    OutOfMemory,
};

// A short English text for each error, never null.
const char* ErrorText(Error error);

enum class ColourType : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct Rgb8 {
    uint8_t r, g, b;
};

// What the image marks as transparent, for callers that report it.
struct TransparencyInfo {
    enum class Kind { None, PaletteIndex, Colour };
    Kind kind = Kind::None;
    int paletteIndex = -1;  // for PaletteIndex: the entry with the lowest alpha below 255
    Rgb8 colour{0, 0, 0};   // for PaletteIndex and Colour, 8 bits per channel
};

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    ColourType colourType = ColourType::Grey;
    bool interlaced = false;
    TransparencyInfo transparency;
    bool hasBackground = false;  // a valid bKGD chunk was found
    Rgb8 background{255, 255, 255};  // bKGD scaled to 8 bits, else white
};

enum class PixelFormat {
    Rgba8,            // R,G,B,A; 16-bit samples by their high byte; tRNS as alpha 0
    Bgrx8Composited,  // B,G,R,0 blended over ImageInfo::background
    // B,G,R,A with each colour premultiplied by the alpha, Premultiply() in
    // pixel_formats.h, from the same 8-bit values Rgba8 gives (16-bit
    // samples by their high byte, tRNS as alpha 0); the background plays
    // no part.
    Bgra8Premultiplied,
};

// Bytes per output pixel: 4 for every format.
constexpr size_t kOutputBytesPerPixel = 4;

// Images whose 32-bit output would need more than this are refused.
constexpr uint64_t kMaxOutputBytes = uint64_t(1) << 30;

// Checks the signature and the chunks up to the first IDAT (and that the
// first IDAT chunk is whole), and fills `info`. Cheap: no inflate, and so
// it cannot tell whether the image data is complete; the decode does.
Error ReadImageInfo(const uint8_t* file, size_t fileSize, ImageInfo* info);

// The size of an image's decode, as ThreadSupport::minWork counts it: the
// filtered data (rows with their filter bytes) plus eight times the
// compressed data, since inflating costs about eight times as much per
// compressed byte as the rest of the work per filtered byte. Below this a
// second thread costs more than it saves: it takes a tenth of a
// millisecond or more to start running.
constexpr uint64_t kMinWorkForThreads = uint64_t(4) << 20;

// How the decoder may run part of a large image's work on a second thread.
// The core has no threads of its own: the platform hands these over (a
// null ThreadSupport, or null functions, mean one thread). With it, an
// image of at least `minWork` (kMinWorkForThreads), interlaced or not,
// decodes in two parts side by side: the calling thread reads the chunks
// and inflates the rows into a small ring of row buffers, a second thread
// unfilters them and writes the pixels (the calling thread writes some of
// them out itself where the second thread is behind). An 8-bit RGB or
// RGBA image whose compressed data is less than a sixteenth of its rows (a
// screenshot, say) gets the second thread only once a filtered row has
// come in: for rows stored as they are the split does not pay. The calling thread never
// waits for a thread that has not started running (a caller may hold a lock the new
// thread needs first, as a DLL's loader lock): if the ring fills before the
// second thread has begun, the calling thread does that part itself, and
// finishes the image alone if it is still on its own at the end. A
// started thread whose work was taken over that way returns at once
// without touching the caller's memory. The result is the same Error, and
// the same pixels, as with one thread.
struct ThreadSupport {
    // Starts `run(job)` on a new thread. Returns a handle, or null when no
    // thread can be started (the image is then decoded on one thread).
    void* (*startThread)(void (*run)(void* job), void* job) = nullptr;
    // Releases the handle of a thread without waiting for it: one that may
    // not have begun yet, or one that is on its way out of `run` (it then
    // touches nothing the call was given).
    void (*detachThread)(void* thread) = nullptr;
    // An auto-reset event: set wakes one waiter (or the next one to wait)
    // and unsets itself. Null when none can be made.
    void* (*createEvent)() = nullptr;
    void (*setEvent)(void* event) = nullptr;
    void (*waitEvent)(void* event) = nullptr;
    void (*destroyEvent)(void* event) = nullptr;
    // Smaller images are decoded on the calling thread alone. 0 puts every
    // image through the two-thread path, whatever its
    // compressed size and rows, the thread started at once (for tests).
    uint64_t minWork = kMinWorkForThreads;
};

// Decodes the whole image into `out`, row y starting at out + y * stride.
// `stride` must be at least width * 4. On failure the buffer content is
// unspecified. Allocates only the working memory the image needs. With
// `threads`, may use a second thread for a large image, as described
// there; safe to call from several threads at once either way.
Error DecodeImage(const uint8_t* file, size_t fileSize, PixelFormat format,
                  uint8_t* out, size_t stride, const ThreadSupport* threads = nullptr);

// For callers that can make the output buffer only once the size is known
// (a bitmap, say): parses the file once, hands its header to `provide`,
// which returns the buffer and its row stride (or null to give up, which
// fails with OutOfMemory), then decodes into it as DecodeImage does. `info`
// may be null. On failure after `provide` succeeded the buffer is the
// caller's to release.
using OutputProvider = uint8_t* (*)(const ImageInfo& info, void* user, size_t* stride);
Error DecodeImageInto(const uint8_t* file, size_t fileSize, PixelFormat format,
                      OutputProvider provide, void* user, ImageInfo* info,
                      const ThreadSupport* threads = nullptr);

}  // namespace qwpng

#endif
