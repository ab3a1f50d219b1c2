#include "image/trans_report_format.h"

#include <cstdarg>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

// The program formats with the system's wvsprintfA; elsewhere vsnprintf
// writes the same text for these formats (plain %d: no width, no padding).
static void FormatInto(char (&text)[TransReportSize], const char *format, ...) {
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    wvsprintfA(text, format, args);
#else
    std::vsnprintf(text, sizeof text, format, args);
#endif
    va_end(args);
}

bool FormatTransReport(std::int32_t index, std::uint32_t colour, char (&text)[TransReportSize]) {
    if (index == TransIndexNone) {
        return false;
    }
    // Bits 24-31 are not part of the colour.
    int red = static_cast<int>(colour & 0xFF);
    int green = static_cast<int>((colour >> 8) & 0xFF);
    int blue = static_cast<int>((colour >> 16) & 0xFF);
    if (index == TransIndexRgb) {
        FormatInto(text, "Transparent:\nR: %d, G: %d, B: %d", red, green, blue);
    } else {
        FormatInto(text, "Transparent: index %d\nR: %d, G: %d, B: %d",
                   static_cast<int>(index), red, green, blue);
    }
    return true;
}
