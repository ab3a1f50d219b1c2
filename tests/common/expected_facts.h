// Facts about the program's committed images, written down once for every
// test that checks them: the native tests read the files in res/, the
// Win32 tests the resources built into the program. Plain C++.
#ifndef QWTEST_EXPECTED_FACTS_H
#define QWTEST_EXPECTED_FACTS_H

#include <cstdint>

namespace qwtest {

struct Rgb {
    uint8_t r, g, b;
};

// The standard 16-colour palette both icon images use.
inline constexpr Rgb kStandardPalette[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
enum StandardColour { kBlackIndex = 0, kRedIndex = 9, kGreenIndex = 10, kBlueIndex = 12, kWhiteIndex = 15 };

// The embedded logo, res/logo.png.
namespace logo {
inline constexpr uint32_t kWidth = 320, kHeight = 99;
inline constexpr int kBitDepth = 8, kColourType = 3;  // palette
inline constexpr bool kInterlaced = true;             // Adam7
inline constexpr unsigned kPaletteEntries = 256;
// White, fully transparent, the only entry that is not fully opaque (so
// tRNS has this entry's index + 1 values), and the bKGD: the ground.
inline constexpr int kTransparentIndex = 33;
inline constexpr int kHighestUsedIndex = 96;  // the pixels use entries 0 to this
inline constexpr const char* kChunkOrder[] = {"IHDR", "PLTE", "tRNS", "bKGD", "tEXt", "IDAT", "IEND"};
}  // namespace logo

}  // namespace qwtest

#endif
