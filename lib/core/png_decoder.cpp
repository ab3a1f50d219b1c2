#include "png_decoder.h"

namespace qwpng {

const char* ErrorText(Error) { return "not implemented"; }

Error ReadImageInfo(const uint8_t*, size_t, ImageInfo*) { return Error::BadSignature; }

Error DecodeImage(const uint8_t*, size_t, PixelFormat, uint8_t*, size_t) { return Error::BadSignature; }

}  // namespace qwpng
