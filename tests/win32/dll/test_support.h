// Small helpers shared by the qwPNG.dll tests: the checks of check.h,
// reading files, the expected pixels libspng gave in the native
// build, and reading a bitmap's pixels back through GDI.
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
#include "expected_pixels.h"

using qwtest::Format;
using qwtest::TestResult;

// The test images, as a Windows path (Wine's Z: is the Unix root).
inline std::string SuitePath(const std::string& file) { return std::string(QW_SUITE_DIR) + "\\" + file; }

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

inline bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == NULL) return false;
    bytes->clear();
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == NULL) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Width and height straight from the IHDR bytes, not through any decoder.
inline bool IhdrSize(const std::vector<uint8_t>& png, LONG* width, LONG* height) {
    if (png.size() < 24 || std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return false;
    auto be32 = [&](size_t at) {
        return LONG(uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3]);
    };
    *width = be32(16);
    *height = be32(20);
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

// The layout the library promises and the tests read back: 32 bits per
// pixel, rows from the top.
inline BITMAPINFO TopDownRgb32Info(LONG width, LONG height) {
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Reads a bitmap back as a 32-bit top-down DIB through GetDIBits, with the
// unused fourth byte cleared.
inline std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, LONG width, LONG height) {
    std::vector<uint32_t> pixels(size_t(width) * height, 0xDEADBEEF);
    BITMAPINFO info = TopDownRgb32Info(width, height);
    HDC dc = CreateCompatibleDC(NULL);
    int rows = GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (rows != height) pixels.clear();
    for (uint32_t& p : pixels) p &= 0x00FFFFFF;
    return pixels;
}

// First differing pixel as text, or "" when equal.
inline std::string FirstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, LONG width) {
    if (got.size() != want.size()) return Format("%u pixels, expected %u", unsigned(got.size()), unsigned(want.size()));
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return Format("pixel (%ld,%ld) is %06X, expected %06X", long(i % width), long(i / width),
                          unsigned(got[i]), unsigned(want[i]));
    return "";
}

// CRC-32 as PNG chunks use it, for test files built by hand.
inline uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFF;
}

// A copy of `png` whose zlib checksum (the last four bytes of the last IDAT)
// is wrong while every chunk CRC stays right: only a full decode finds out.
inline std::vector<uint8_t> WithBadAdler(std::vector<uint8_t> png) {
    size_t lastIdat = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") lastIdat = at;
        at += 12 + length;
    }
    if (lastIdat == 0) return {};
    size_t length = size_t(png[lastIdat]) << 24 | size_t(png[lastIdat + 1]) << 16 | size_t(png[lastIdat + 2]) << 8 |
                    png[lastIdat + 3];
    png[lastIdat + 8 + length - 1] ^= 0x55;
    uint32_t crc = Crc32(&png[lastIdat + 4], 4 + length);
    for (int i = 0; i < 4; ++i) png[lastIdat + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

#endif
