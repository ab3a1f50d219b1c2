// Helpers shared by the core tests: files, the core's decode, and a small
// PNG writer for crafted images (CRCs by tests/common, compression by zlib,
// so the files do not depend on the code under test).
#ifndef QWPNG_TEST_SUPPORT_H
#define QWPNG_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "png_bytes.h"
#include "png_decoder.h"
#include "random.h"
#include "spng_oracle.h"
#include "test_files.h"

namespace qwtest {

std::string SuiteDir();  // the PngSuite folder (SuitePath: test_files.h)
std::string SourceDir();  // the repository
std::vector<std::string> ListPngFiles(const std::string& dir);  // names, sorted
// Every file in a folder but README files, sorted, as full paths.
std::vector<std::string> FilesIn(const std::string& dir);

// What the test programs hand the core for a second thread: none, or, in
// the programs built with QWTEST_FORCE_PIPELINE, std::thread with the
// size limit off, so that every image goes through the
// two-thread path.
const qwpng::ThreadSupport* TestThreads();

// Decodes with the core: ReadImageInfo, then DecodeImage (with
// TestThreads()) into a buffer of that size. Returns the first error.
qwpng::Error CoreDecode(const Bytes& png, qwpng::PixelFormat format, Rgba8Image* image,
                        qwpng::ImageInfo* info = nullptr);

// PNG writing (the chunks themselves: png_bytes.h).
Bytes Ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace = 0);
Bytes Zlib(const Bytes& data, int level = 6);

// Raw (unfiltered) image: full-width rows packed as PNG packs them.
struct RawImage {
    uint32_t width = 0, height = 0;
    int depth = 8, colourType = 0;
    bool interlaced = false;
    std::vector<Bytes> rows;
};
int BitsPerPixel(int depth, int colourType);
// The filtered data stream (all passes, each row with its filter byte) of
// `raw`. `filter` 0-4 uses that filter everywhere; 5 cycles through them;
// 6 puts every filter after every filter within 26 rows.
Bytes FilterImage(const RawImage& raw, int filter);

}  // namespace qwtest

#endif
