// Small helpers shared by the qwPNG.dll tests, on top of tests/common:
// the suite's files as Windows paths, reading and writing files, and the
// expected pixels libspng gave in the native build.
#ifndef QWPNG_TESTS_DLL_TEST_SUPPORT_H
#define QWPNG_TESTS_DLL_TEST_SUPPORT_H

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "dib_pixels.h"
#include "expected_pixels.h"
#include "pixel_diff.h"
#include "png_bytes.h"
#include "test_files.h"

using qwtest::Format;
using qwtest::TestResult;

using qwtest::SuitePath;

// The folder holding the running test program, without a trailing backslash.
inline std::string ProgramDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/"));
}

// Every *.png of the suite, sorted by name.
inline std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(SuitePath("*.png").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

using qwtest::ReadBytes;
using qwtest::WriteBytes;

// Width and height straight from the IHDR bytes, not through any decoder.
inline bool IhdrSize(const std::vector<uint8_t>& png, LONG* width, LONG* height) {
    if (png.size() < 24 || std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return false;
    *width = LONG(qwtest::Be32(&png[16]));
    *height = LONG(qwtest::Be32(&png[20]));
    return true;
}

// The expected pixels of a test image (by its file name), written by the
// native build with libspng.
inline std::string ExpectedPixelsPath(const std::string& file) {
    return std::string(QW_EXPECTED_PIXELS_DIR) + "\\" + file + ".px";
}

// Composited pixels (0x00RRGGBB as GDI reads a 32-bit DIB, top row first)
// of a test image, from its expected pixels. False when they are missing:
// libspng refused the file, or the native build has not written them.
inline bool ExpectedDibPixels(const std::string& file, std::vector<uint32_t>* pixels, LONG* width, LONG* height) {
    qwtest::ExpectedPixels expected;
    if (!qwtest::ReadExpectedPixels(ExpectedPixelsPath(file), &expected)) return false;
    *pixels = qwtest::CompositedDibPixels(expected);
    *width = LONG(expected.width);
    *height = LONG(expected.height);
    return true;
}

using qwtest::BitmapPixels;
using qwtest::TopDownRgb32Info;

// A copy of `png` whose zlib checksum (the last four bytes of the last IDAT)
// is wrong while every chunk CRC stays right: only a full decode finds out.
inline std::vector<uint8_t> WithBadAdler(const std::vector<uint8_t>& png) {
    std::vector<qwtest::PngPart> parts;
    if (!qwtest::SplitPng(png, &parts)) return {};
    for (size_t i = parts.size(); i-- > 0;) {
        if (parts[i].type == "IDAT" && !parts[i].data.empty()) {
            parts[i].data.back() ^= 0x55;
            return qwtest::JoinPng(parts);
        }
    }
    return {};
}

#endif
