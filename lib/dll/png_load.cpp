/*
 * Turns PNG bytes in memory into a DIB section and a Win32 error code. DecodePngBytes picks the
 * pixel format from the flags and runs the decoder, which calls back ProvideDib for the memory to
 * fill. ErrorCodeOf translates a failure, and FinishLoad publishes the outcome.
 */
#include "png_load.h"

#include "dib.h"
#include "system_features.h"
#include "system_threads.h"

namespace {

// The decoder's output goes straight into a new DIB section, made once the
// header has given the size.
uint8_t* ProvideDib(const qwpng::ImageInfo& info, void* user, size_t* stride) {
    uint8_t* bits = NULL;
    // `user` is the address of `made` in DecodePngBytes, which can so delete the bitmap if
    // decoding fails later.
    HBITMAP* bitmap = static_cast<HBITMAP*>(user);
    *bitmap = CreateTopDownDib(info.width, info.height, &bits);
    *stride = size_t(info.width) * 4;
    return *bitmap != NULL ? bits : NULL;
}

}  // namespace

DWORD CheckLoadFlags(DWORD flags) {
    return (flags & ~kKnownLoadFlags) != 0 ? DWORD(ERROR_INVALID_FLAGS) : DWORD(ERROR_SUCCESS);
}

DWORD ErrorCodeOf(qwpng::Error error) {
    switch (error) {
    case qwpng::Error::Ok: return ERROR_SUCCESS;
    case qwpng::Error::TooLarge:
    case qwpng::Error::OutOfMemory: return ERROR_NOT_ENOUGH_MEMORY;
    case qwpng::Error::BadArgument: return ERROR_INVALID_PARAMETER;
    default: return ERROR_INVALID_DATA;
    }
}

DWORD DecodePngBytes(const uint8_t* data, size_t size, DWORD flags, HBITMAP* bitmap,
                     qwpng::TransparencyInfo* transparency) {
    UseSystemCpuFeatures();
    const qwpng::PixelFormat format = (flags & PNGLOAD_ALPHA) != 0 ? qwpng::PixelFormat::Bgra8Premultiplied
                                                                   : qwpng::PixelFormat::Bgrx8Composited;
    HBITMAP made = NULL;
    qwpng::ImageInfo info;
    const qwpng::ThreadSupport threads = SystemThreadSupport();
    const qwpng::Error error = qwpng::DecodeImageInto(data, size, format, ProvideDib, &made, &info, &threads);
    if (error != qwpng::Error::Ok) {
        // Decoding can fail before or after ProvideDib ran; `made` is still null if it did not.
        if (made != NULL) DeleteObject(made);
        return ErrorCodeOf(error);
    }
    *bitmap = made;
    if (transparency != NULL) *transparency = info.transparency;
    return ERROR_SUCCESS;
}

HBITMAP FinishLoad(HBITMAP bitmap, DWORD error) {
    // Comes after all cleanup, whose system calls may change the last error; success overwrites a
    // stale code with 0.
    SetLastError(error);
    return error == ERROR_SUCCESS ? bitmap : NULL;
}
