// Where two images first differ, as text for a failure message ("" when
// they are the same). Plain C++: any toolchain.
#ifndef QWTEST_PIXEL_DIFF_H
#define QWTEST_PIXEL_DIFF_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qwtest {

// Pixels of 4 bytes each (RGBA, BGRX...), rows of `width` pixels (0: the
// pixels are counted, not placed in rows).
inline std::string FirstByteDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                       size_t width = 0) {
    char text[160];
    if (got.size() != want.size()) {
        std::snprintf(text, sizeof text, "%lu bytes, expected %lu", (unsigned long)got.size(),
                      (unsigned long)want.size());
        return text;
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        const unsigned long pixel = (unsigned long)(i / 4), channel = (unsigned long)(i % 4);
        if (width == 0) {
            std::snprintf(text, sizeof text, "first difference at pixel %lu channel %lu: %u instead of %u", pixel,
                          channel, unsigned(got[i]), unsigned(want[i]));
        } else {
            std::snprintf(text, sizeof text, "first difference at x=%lu y=%lu channel %lu: %u instead of %u",
                          (unsigned long)(pixel % width), (unsigned long)(pixel / width), channel, unsigned(got[i]),
                          unsigned(want[i]));
        }
        return text;
    }
    return "";
}

// Pixels as 32-bit values (0x00RRGGBB as GDI reads them), rows of `width`.
inline std::string FirstPixelDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                                        size_t width) {
    char text[160];
    if (got.size() != want.size()) {
        std::snprintf(text, sizeof text, "%lu pixels, expected %lu", (unsigned long)got.size(),
                      (unsigned long)want.size());
        return text;
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        std::snprintf(text, sizeof text, "pixel (%lu,%lu) is %06X, expected %06X",
                      (unsigned long)(width ? i % width : i), (unsigned long)(width ? i / width : 0),
                      unsigned(got[i]), unsigned(want[i]));
        return text;
    }
    return "";
}

}  // namespace qwtest

#endif
