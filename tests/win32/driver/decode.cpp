// Kept apart from driver.cpp: only the programs that call it need qwPNG.dll.
#include "driver.h"
#include "qwpng.h"

namespace qwdrv {

bool DecodeWithDll(const std::string& path, Image* out) {
    HBITMAP bitmap = qwLoadPNGA(nullptr, path.c_str(), PNGLOAD_FROMFILE);
    if (!bitmap) return false;
    bool ok = BitmapPixels(bitmap, out);
    DeleteObject(bitmap);
    return ok;
}

}  // namespace qwdrv
