/*
 * Lists files on disk, runs the core decoder and builds the parts of crafted PNG images in memory.
 * Packed raw rows go through FilterImage, which splits them into Adam7 passes if interlaced and
 * filters each row; the stream it returns is ready for Zlib, and Ihdr makes the header chunk.
 * CoreDecode goes the other way, with its threading chosen by TestThreads.
 */
#include "test_support.h"

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "std_threads.h"

namespace qwtest {

std::string SuiteDir() {
    return QW_SUITE_DIR;
}

std::string SourceDir() {
    return QW_SOURCE_DIR;
}

std::vector<std::string> ListPngFiles(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened gives an empty list, not an error, so callers have to check
    // the count.
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The size test keeps the subtraction from wrapping on short names and drops a file called
        // just ".png".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> paths;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return paths;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name.compare(0, 6, "README") == 0) continue;
        paths.push_back(dir + "/" + name);
    }
    closedir(d);
    std::sort(paths.begin(), paths.end());
    return paths;
}

const qwpng::ThreadSupport* TestThreads() {
#ifdef QWTEST_FORCE_PIPELINE
    // Static, so the returned pointer stays valid for the rest of the program.
    static const qwpng::ThreadSupport threads = [] {
        qwpng::ThreadSupport t = qwpng::StdThreadSupport();
        t.minWork = 0;
        return t;
    }();
    return &threads;
#else
    return nullptr;
#endif
}

qwpng::Error CoreDecode(const Bytes& png, qwpng::PixelFormat format, Rgba8Image* image,
                        qwpng::ImageInfo* infoOut) {
    qwpng::ImageInfo info;
    qwpng::Error e = qwpng::ReadImageInfo(png.data(), png.size(), &info);
    if (e != qwpng::Error::Ok) return e;
    // Filled before the pixels are decoded, so the caller has the header even when DecodeImage
    // fails.
    if (infoOut != nullptr) *infoOut = info;
    image->width = info.width;
    image->height = info.height;
    // A non-zero fill, so that pixels the decoder never writes do not pass for black or
    // transparent ones.
    image->pixels.assign(size_t(info.width) * info.height * 4, 0xCD);
    return qwpng::DecodeImage(png.data(), png.size(), format, image->pixels.data(), size_t(info.width) * 4,
                              TestThreads());
}

Bytes Ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace) {
    Bytes d;
    PutBe32(&d, width);
    PutBe32(&d, height);
    d.push_back(uint8_t(depth));
    d.push_back(uint8_t(colourType));
    // Compression method and filter method, both 0 in PNG.
    d.push_back(0);
    d.push_back(0);
    d.push_back(uint8_t(interlace));
    return Chunk("IHDR", d);
}

Bytes Zlib(const Bytes& data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    // compress2 reads size as the room available and sets it to the bytes written, hence the
    // resize below.
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK) abort();
    out.resize(size);
    return out;
}

int BitsPerPixel(int depth, int colourType) {
    // Indexed by colour type, which must be 0 to 6; the undefined types 1 and 5 give 0. Type 6 at
    // depth 16 gives 64.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    return depth * kChannels[colourType];
}

namespace {

// Reads or writes pixel x of a packed row, `bits` wide (bits < 8 packed from
// the high bits down; wider pixels are whole bytes).
void CopyPixel(const Bytes& from, uint32_t fx, Bytes* to, uint32_t tx, int bits) {
    if (bits >= 8) {
        const int n = bits / 8;
        std::copy(from.begin() + size_t(fx) * n, from.begin() + size_t(fx + 1) * n, to->begin() + size_t(tx) * n);
        return;
    }
    const unsigned mask = (1u << bits) - 1;
    const size_t fbit = size_t(fx) * bits, tbit = size_t(tx) * bits;
    // With 2 bits, pixel 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
    const unsigned v = (from[fbit / 8] >> (8 - bits - fbit % 8)) & mask;
    const int shift = int(8 - bits - tbit % 8);
    (*to)[tbit / 8] = uint8_t(((*to)[tbit / 8] & ~(mask << shift)) | (v << shift));
}

// Each filter followed by each (the last by the first on wrapping round).
constexpr int kEveryFilterPair[25] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 1, 1, 2, 1, 3, 1, 4, 2, 2, 3, 2, 4, 3, 3, 4, 4};

int RowFilter(int filter, size_t r) {
    if (filter == 5) return int(r % 5);
    if (filter == 6) return kEveryFilterPair[r % 25];
    return filter;
}

void AppendFiltered(const std::vector<Bytes>& rows, int bpp, int filter, Bytes* out) {
    Bytes prev(rows.empty() ? 0 : rows[0].size(), 0);
    for (size_t r = 0; r < rows.size(); r++) {
        AppendFilteredRow(rows[r], prev, size_t(bpp), RowFilter(filter, r), out);
        // Filters predict from the unfiltered row above, so the raw row is kept, not the filtered
        // one.
        prev = rows[r];
    }
}

}  // namespace

Bytes FilterImage(const RawImage& raw, int filter) {
    const int bits = BitsPerPixel(raw.depth, raw.colourType);
    const int bpp = bits < 8 ? 1 : bits / 8;
    Bytes out;
    if (!raw.interlaced) {
        AppendFiltered(raw.rows, bpp, filter, &out);
        return out;
    }
    for (const auto& p : kAdam7) {
        // A pass without pixels must add nothing, not even filter bytes; this also keeps the
        // subtraction below from going under zero.
        if (raw.width <= p[0] || raw.height <= p[1]) continue;
        // Rounded up: width 10 with start 0 and step 8 gives 17 / 8 = 2 columns, x = 0 and 8.
        const uint32_t cols = (raw.width - p[0] + p[2] - 1) / p[2];
        std::vector<Bytes> rows;
        for (uint32_t y = p[1]; y < raw.height; y += p[3]) {
            Bytes row((size_t(cols) * bits + 7) / 8, 0);
            for (uint32_t i = 0; i < cols; i++) CopyPixel(raw.rows[y], p[0] + i * p[2], &row, i, bits);
            rows.push_back(row);
        }
        // One call for each pass, so that its first row is filtered against zeros and the filter
        // cycle restarts.
        AppendFiltered(rows, bpp, filter, &out);
    }
    return out;
}

}  // namespace qwtest
