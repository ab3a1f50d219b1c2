// The text of the transparency report. Plain C++ without window calls, so it
// builds and is tested on any system.
#ifndef QW_IMAGE_TRANS_REPORT_FORMAT_H
#define QW_IMAGE_TRANS_REPORT_FORMAT_H

#include <cstdint>

// Well above the longest report, 53 characters and the NUL.
constexpr int TransReportSize = 128;

// The index values of qwLoadPNGTransA (TRANS_NONE and TRANS_RGB in qwpng.h),
// repeated here because that header needs the Windows headers.
constexpr std::int32_t TransIndexNone = -1;
constexpr std::int32_t TransIndexRgb = -2;

// Writes the report for a transparency index and a transparent colour
// (0x00BBGGRR) into text, as two lines split by one line feed, and returns
// true; returns false, writing nothing, when the index says the image has no
// transparent colour. Any other index is printed as it is, even one that no
// palette has.
bool FormatTransReport(std::int32_t index, std::uint32_t colour, char (&text)[TransReportSize]);

#endif
