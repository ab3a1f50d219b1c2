// Hostile files through qwPNG.dll itself, in the 32-bit process where
// sizes and offsets are 32 bits wide: headers claiming 2^31-1 x 2^31-1, a
// 1x1 image whose stream then expands past 4 GiB, files cut short, chunk
// lengths past the end (one of which brings a 32-bit offset back to where it
// was), a million empty chunks, image data in one-byte chunks, a few bytes
// claiming a huge image, runs of empty deflate blocks, a resource claiming
// more than its module maps. Each load must come back, with NULL or with
// the image; the ones whose image is whole must show the pixels the DLL
// gives for the plain file, or the pixels known from how it was made.
//
// The files are made from suite images with a CRC-32 of our own, so that
// every chunk but the one damaged on purpose passes its check.
#include <stdint.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <string>
#include <vector>

#include "check.h"
#include "deflate_writer.h"
#include "driver.h"
#include "png_bytes.h"
#include "qwpng.h"
#include "resources.h"
#include "test_files.h"

using namespace qwdrv;

namespace {

using qwtest::Adler32;
using qwtest::Bytes;
using qwtest::JoinPng;
using qwtest::PngPart;
using qwtest::PutBe32;
using qwtest::SplitPng;
using qwtest::SuitePath;

// The IDAT run replaced by one chunk per piece of `pieceSize` bytes, with
// `extra` chunks put in right before it or right after it.
std::vector<PngPart> Rechunk(const std::vector<PngPart>& parts, size_t pieceSize,
                             const std::vector<PngPart>& before, const std::vector<PngPart>& after) {
    std::vector<PngPart> out;
    for (const PngPart& part : qwtest::WithIdat(parts, {Bytes()})) {
        if (part.type != "IDAT") {
            out.push_back(part);
            continue;
        }
        out.insert(out.end(), before.begin(), before.end());
        for (const Bytes& piece : qwtest::Pieces(qwtest::IdatStream(parts), pieceSize))
            out.push_back(PngPart{"IDAT", piece});
        out.insert(out.end(), after.begin(), after.end());
    }
    return out;
}

// Both calls on the file; true when both loaded. A loaded image is
// returned through `image` when asked for.
bool Load(const Bytes& png, const char* what, Image* image = nullptr) {
    std::string path = WriteTempFile(png, ".png");
    if (path.empty()) {
        CHECK(!"a temporary file could be written");
        return false;
    }
    qwtest::Note note("%s (%lu bytes)", what, static_cast<unsigned long>(png.size()));
    HBITMAP plain = qwLoadPNGA(nullptr, path.c_str(), PNGLOAD_FROMFILE);
    int index = 12345;
    COLORREF colour = 0x12345678;
    HBITMAP trans = qwLoadPNGTransA(nullptr, path.c_str(), &index, &colour, PNGLOAD_FROMFILE);
    CHECK_EQ(plain != nullptr, trans != nullptr);
    if (image && plain) CHECK(BitmapPixels(plain, image));
    if (plain) DeleteObject(plain);
    if (trans) DeleteObject(trans);
    CHECK(DeleteFileA(path.c_str()));
    return plain && trans;
}

bool SamePixels(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

Bytes SuiteFile(const char* name) {
    Bytes png;
    if (!qwtest::ReadBytes(SuitePath(name), &png)) printf("cannot read %s\n", SuitePath(name).c_str());
    return png;
}

// ---------------------------------------------------------------------------

void HugeHeadersRefused() {
    const struct {
        uint32_t width, height;
    } sizes[] = {
        {0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}, {16384, 16385},
        {0x80000000u, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu},
        // Sizes whose 32-bit row and image byte counts wrap to small numbers.
        {0x40000000, 4}, {0x40000001, 0x40000001},
    };
    // An RGBA image and a palette one, interlaced: the widest rows and the
    // pass arithmetic.
    for (const char* file : {"basn6a16.png", "basi3p08.png"}) {
        std::vector<PngPart> parts;
        REQUIRE(SplitPng(SuiteFile(file), &parts));
        for (const auto& s : sizes) {
            qwtest::Note note("%s as %lux%lu", file, static_cast<unsigned long>(s.width),
                              static_cast<unsigned long>(s.height));
            std::vector<PngPart> edited = parts;
            Bytes& ihdr = edited[0].data;
            ihdr.erase(ihdr.begin(), ihdr.begin() + 8);
            Bytes dims;
            PutBe32(&dims, s.width);
            PutBe32(&dims, s.height);
            ihdr.insert(ihdr.begin(), dims.begin(), dims.end());
            CHECK(!Load(JoinPng(edited), "huge header"));
        }
    }
}

// The DLL may load the 1x1 image or refuse the file; it must come back
// either way, and an image it returns is the one black pixel.
void OverlongStreamComesBack() {
    for (bool rightAdler : {true, false}) {
        qwtest::Note note("%s Adler-32", rightAdler ? "right" : "wrong");
        Bytes ihdr;
        PutBe32(&ihdr, 1);
        PutBe32(&ihdr, 1);
        const BYTE rest[5] = {8, 0, 0, 0, 0};
        ihdr.insert(ihdr.end(), rest, rest + 5);
        std::vector<PngPart> parts = {{"IHDR", ihdr}, {"IDAT", qwtest::ZeroBomb(16800000, rightAdler)}, {"IEND", {}}};
        Image image;
        const bool loaded = Load(JoinPng(Rechunk(parts, 65536, {}, {})), "1x1 image, 4 GiB stream", &image);
        printf("    %s Adler-32: %s\n", rightAdler ? "right" : "wrong", loaded ? "loaded" : "refused");
        if (loaded) {
            CHECK_EQ(image.width, 1);
            CHECK_EQ(image.height, 1);
            if (image.width == 1 && image.height == 1) CHECK_EQ(image.At(0, 0), 0ul);
        }
    }
}

// Cut anywhere up to the end of the image data, the file is refused; cut
// in IEND, the image is whole and loads.
void CutShortRefused() {
    const Bytes png = SuiteFile("tbbn3p08.png");  // IHDR, gAMA, PLTE, tRNS, IDAT, IEND
    std::vector<PngPart> parts;
    REQUIRE(SplitPng(png, &parts));
    Image whole;
    REQUIRE(Load(png, "the whole file", &whole));
    const std::vector<size_t> starts = qwtest::ChunkStarts(parts);
    for (size_t c = 0; c < parts.size(); ++c) {
        const size_t length = parts[c].data.size();
        const size_t cuts[] = {starts[c], starts[c] + 2, starts[c] + 6, starts[c] + 8 + length / 2,
                               starts[c] + 8 + length + 2};
        for (size_t cut : cuts) {
            qwtest::Note note("cut at %lu, in %s", static_cast<unsigned long>(cut), parts[c].type.c_str());
            const Bytes cutFile(png.begin(), png.begin() + cut);
            if (parts[c].type != "IEND") {
                CHECK(!Load(cutFile, "file cut short"));
                continue;
            }
            Image image;
            if (CHECK(Load(cutFile, "file cut in IEND", &image))) CHECK(SamePixels(image, whole));
        }
    }
}

void LengthPastTheEndRefused() {
    const Bytes png = SuiteFile("tbbn3p08.png");
    std::vector<PngPart> parts;
    REQUIRE(SplitPng(png, &parts));
    const std::vector<size_t> starts = qwtest::ChunkStarts(parts);
    for (size_t c = 0; c < parts.size(); ++c) {
        const uint32_t pastEnd = uint32_t(png.size() - starts[c] - 12 + 1);
        // 2^32-12 plus the 12 bytes around the data is 0 in 32 bits: an
        // offset moved past this chunk would land on it again.
        const uint32_t lengths[] = {pastEnd, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF4u, 0xFFFFFFFFu};
        for (uint32_t length : lengths) {
            qwtest::Note note("%s length %lu", parts[c].type.c_str(), static_cast<unsigned long>(length));
            Bytes edited = png;
            Bytes field;
            PutBe32(&field, length);
            std::copy(field.begin(), field.end(), edited.begin() + starts[c]);
            // Past the image data nothing is read any more.
            if (parts[c].type == "IEND") {
                CHECK(Load(edited, "IEND length past the end"));
            } else {
                CHECK(!Load(edited, "chunk length past the end"));
            }
        }
    }
}

void ChunkFloodLoads() {
    const Bytes png = SuiteFile("basn2c08.png");
    std::vector<PngPart> parts;
    REQUIRE(SplitPng(png, &parts));
    Image whole;
    REQUIRE(Load(png, "the plain file", &whole));
    const std::vector<PngPart> flood(1000000, PngPart{"paDd", {}});
    for (bool before : {true, false}) {
        qwtest::Note note("a million empty chunks %s the image data", before ? "before" : "after");
        Image image;
        const std::vector<PngPart> edited = before ? Rechunk(parts, 1 << 20, flood, {}) : Rechunk(parts, 1 << 20, {}, flood);
        if (CHECK(Load(JoinPng(edited), "chunk flood", &image))) CHECK(SamePixels(image, whole));
    }
}

void OneByteIdatLoads() {
    const char* files[] = {"basn0g01.png", "basi0g16.png", "basn3p04.png", "basi3p08.png", "basn6a16.png",
                           "tbbn3p08.png", "basi4a08.png"};
    for (const char* file : files) {
        qwtest::Note note("%s", file);
        const Bytes png = SuiteFile(file);
        std::vector<PngPart> parts;
        REQUIRE(SplitPng(png, &parts));
        Image whole, split;
        REQUIRE(Load(png, "the plain file", &whole));
        if (CHECK(Load(JoinPng(Rechunk(parts, 1, {}, {})), "one-byte IDAT chunks", &split)))
            CHECK(SamePixels(split, whole));
    }
}

// A copy of the test resource module whose "PNG" 104 claims 0x7FFF0000
// bytes, far more than the module maps, loaded as an image and as a data
// file. The whole PNG under the lying size still loads, with the pixels of
// the honest module; a PNG start whose next chunk claims to reach past the
// end is refused, not read past the mapping.
void LyingResourceSize() {
    const std::string original = WinePath(QW_TEST_RES_DLL);
    HMODULE honest = LoadLibraryA(original.c_str());
    REQUIRE(honest);
    Image expected;
    HBITMAP reference = qwLoadPNGA(honest, MAKEINTRESOURCEA(104), 0);
    REQUIRE(reference);
    CHECK(BitmapPixels(reference, &expected));
    DeleteObject(reference);
    std::vector<BYTE> start;
    {
        HRSRC info = FindResourceA(honest, MAKEINTRESOURCEA(104), "PNG");
        REQUIRE(info);
        const BYTE* png = static_cast<const BYTE*>(LockResource(LoadResource(honest, info)));
        REQUIRE(png);
        // Signature and IHDR as they are, then a chunk of 0x7FF00000 bytes.
        start.assign(png, png + 33);
        const BYTE pastTheEnd[8] = {0x7F, 0xF0, 0x00, 0x00, 't', 'E', 'X', 't'};
        start.insert(start.end(), pastTheEnd, pastTheEnd + 8);
    }
    FreeLibrary(honest);

    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string copy = std::string(dir) + "qwpng_lying_res.dll";
    for (bool whole : {true, false}) {
        REQUIRE(CopyWithLyingResource(original, copy, TextName("PNG"), IdName(104),
                                      whole ? std::vector<BYTE>() : start, 0x7FFF0000));
        for (bool asData : {false, true}) {
            qwtest::Note note("%s, loaded as %s", whole ? "the whole PNG" : "a chunk past the end",
                              asData ? "a data file" : "an image");
            HMODULE module = asData ? LoadLibraryExA(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)
                                    : LoadLibraryA(copy.c_str());
            REQUIRE(module);
            HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(104), "PNG");
            CHECK_EQ(SizeofResource(module, info), 0x7FFF0000ul);
            HBITMAP plain = qwLoadPNGA(module, MAKEINTRESOURCEA(104), 0);
            int index = 0;
            COLORREF colour = 0;
            HBITMAP trans = qwLoadPNGTransA(module, MAKEINTRESOURCEA(104), &index, &colour, 0);
            CHECK_EQ(plain != nullptr, whole);
            CHECK_EQ(trans != nullptr, whole);
            Image image;
            if (plain && CHECK(BitmapPixels(plain, &image))) CHECK(SamePixels(image, expected));
            if (plain) DeleteObject(plain);
            if (trans) DeleteObject(trans);
            // The test driver's own reader reads what is there, and says
            // the resource is cut short.
            if (asData) {
                DataFile file(copy);
                std::vector<BYTE> read;
                CHECK(!file.Read(TextName("PNG"), IdName(104), 0x0411, &read));
                CHECK(read.size() > 41 && read.size() < 0x7FFF0000ul);
            }
            FreeLibrary(module);
        }
        CHECK(DeleteFileA(copy.c_str()));
    }
}

// ---------------------------------------------------------------------------
// Small files that would cost far more than their size.

// The most memory the process has had in use at once: its peak working
// set, the pages it has touched (Wine keeps no peak of the memory
// committed, and counts commit only once touched). A load that zeroed rows
// or wrote a bitmap sized by what a header claims shows here, even when it
// fails and frees them.
SIZE_T PeakMemory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

const SIZE_T kMiB = 1 << 20;

// Stored blocks holding `size` bytes; the last of them ends the stream
// when `last`.
void PutStored(Bytes* out, const BYTE* data, size_t size, bool last) {
    do {
        const size_t n = size < 65535 ? size : 65535;
        out->push_back(last && n == size ? 1 : 0);
        const BYTE lengths[4] = {BYTE(n), BYTE(n >> 8), BYTE(~n), BYTE(~n >> 8)};
        out->insert(out->end(), lengths, lengths + 4);
        out->insert(out->end(), data, data + n);
        data += n;
        size -= n;
    } while (size > 0);
}

// At least `bytes` bytes of empty stored blocks, none of them the last.
Bytes EmptyBlocks(size_t bytes) {
    Bytes out;
    while (out.size() < bytes) PutStored(&out, nullptr, 0, false);
    return out;
}

const BYTE kReservedBlock = 0x06;  // not the last block, type 3: invalid

// A zlib stream of stored blocks holding `data`, with `middle` put in
// after its first `split` bytes.
Bytes StoredStream(const Bytes& data, size_t split, const Bytes& middle) {
    Bytes out = {0x78, 0x01};
    if (split > 0) PutStored(&out, data.data(), split, false);
    out.insert(out.end(), middle.begin(), middle.end());
    PutStored(&out, data.data() + split, data.size() - split, true);
    PutBe32(&out, Adler32(data));
    return out;
}

Bytes MakePng(uint32_t width, uint32_t height, BYTE depth, BYTE colourType, BYTE interlace,
              const Bytes& stream) {
    Bytes ihdr;
    PutBe32(&ihdr, width);
    PutBe32(&ihdr, height);
    const BYTE rest[5] = {depth, colourType, 0, 0, interlace};
    ihdr.insert(ihdr.end(), rest, rest + 5);
    return JoinPng({{"IHDR", ihdr}, {"IDAT", stream}, {"IEND", {}}});
}

// 68 bytes claiming a 384 MiB RGBA16 image with 512 MiB rows, and 1 GiB
// bitmaps: refused before anything is sized by the header, so the
// process's peak memory does not move.
void SmallFileClaimsHugeImage() {
    const struct {
        uint32_t width, height;
        BYTE depth, colourType, interlace;
    } claims[] = {
        {33554432, 3, 16, 6, 0},
        {16384, 16384, 1, 0, 0},
        {16384, 16384, 1, 0, 1},
    };
    for (const auto& c : claims) {
        qwtest::Note note("%lux%lu, %u-bit, colour type %u%s", static_cast<unsigned long>(c.width),
                          static_cast<unsigned long>(c.height), c.depth, c.colourType,
                          c.interlace ? ", interlaced" : "");
        const Bytes png = MakePng(c.width, c.height, c.depth, c.colourType, c.interlace,
                                  StoredStream(Bytes(), 0, {}));
        CHECK(png.size() <= 68);
        const SIZE_T before = PeakMemory();
        CHECK(!Load(png, "small file, huge image"));
        const SIZE_T growth = PeakMemory() - before;
        printf("    %lux%lu from %lu bytes: peak memory in use grew %lu KiB\n", static_cast<unsigned long>(c.width),
               static_cast<unsigned long>(c.height), static_cast<unsigned long>(png.size()),
               static_cast<unsigned long>(growth / 1024));
        CHECK(before != 0);
        CHECK(growth < 16 * kMiB);
    }
}

// The filtered rows of all passes of a width x height image of `bits`
// bits per pixel.
size_t RawSize(uint32_t width, uint32_t height, unsigned bits, bool interlaced) {
    static const uint32_t kWhole[4] = {0, 0, 1, 1};
    size_t size = 0;
    for (int i = 0; i < (interlaced ? 7 : 1); ++i) {
        const uint32_t* p = interlaced ? qwtest::kAdam7[i] : kWhole;
        if (width <= p[0] || height <= p[1]) continue;
        const size_t cols = (width - p[0] + p[2] - 1) / p[2], rows = (height - p[1] + p[3] - 1) / p[3];
        size += rows * (1 + (cols * bits + 7) / 8);
    }
    return size;
}

// All-black 1-bit images in the densest stream deflate has (some 900
// bytes of image per byte of data at this size, 1,032 at most): they load.
// With a fifth more rows the same data cannot hold the image: refused.
void DensestImageData() {
    for (BYTE interlace : {0, 1}) {
        qwtest::Note note("2048x2048 1-bit%s", interlace ? ", interlaced" : "");
        const size_t raw = RawSize(2048, 2048, 1, interlace);
        const Bytes stream = qwtest::ZeroBomb((raw - 1) / 258, true, unsigned((raw - 1) % 258));
        printf("    %lu bytes of rows in %lu bytes of data\n", static_cast<unsigned long>(raw),
               static_cast<unsigned long>(stream.size()));
        Image image;
        if (CHECK(Load(MakePng(2048, 2048, 1, 0, interlace, stream), "densest data", &image))) {
            CHECK_EQ(image.width, 2048);
            CHECK_EQ(image.height, 2048);
            size_t black = 0;
            for (DWORD pixel : image.pixels) black += pixel == 0;
            CHECK_EQ(black, image.pixels.size());
        }
        CHECK(!Load(MakePng(2048, 2048 + 2048 / 5, 1, 0, interlace, stream), "densest data, taller image"));
    }
}

// A 32x32 RGB image whose pixels are known, in stored blocks, with runs of
// empty blocks. A run within the image is cut off: refused. After the last
// row a long run is left unread (the reserved block after it is never
// reached) and the image loads; a short one is read and its damage found.
// An empty block after every row, as a writer flushing per row makes, loads.
void EmptyBlockRuns() {
    Bytes rows;
    Image expected;
    expected.width = expected.height = 32;
    for (int y = 0; y < 32; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < 32; ++x) {
            const BYTE r = BYTE(x * 8), g = BYTE(y * 8), b = BYTE((x + y) * 4);
            rows.push_back(r), rows.push_back(g), rows.push_back(b);
            expected.pixels.push_back(DWORD(r) << 16 | DWORD(g) << 8 | b);
        }
    }
    Bytes longRunDamaged = EmptyBlocks(16 * kMiB);
    longRunDamaged.push_back(kReservedBlock);
    Bytes shortRunDamaged = EmptyBlocks(100);
    shortRunDamaged.push_back(kReservedBlock);
    Bytes flushedEveryRow = {0x78, 0x01};
    for (size_t at = 0; at < rows.size(); at += 97) {
        PutStored(&flushedEveryRow, &rows[at], 97, false);
        PutStored(&flushedEveryRow, nullptr, 0, false);
    }
    PutStored(&flushedEveryRow, nullptr, 0, true);
    PutBe32(&flushedEveryRow, Adler32(rows));

    const struct {
        const char* what;
        Bytes stream;
        bool loads;
    } runs[] = {
        {"16 MiB of empty blocks within the image", StoredStream(rows, rows.size() / 2, EmptyBlocks(16 * kMiB)), false},
        {"16 MiB of empty blocks after the image, then damage", StoredStream(rows, rows.size(), longRunDamaged), true},
        {"100 bytes of empty blocks after the image, then damage", StoredStream(rows, rows.size(), shortRunDamaged),
         false},
        {"an empty block after every row", flushedEveryRow, true},
    };
    for (const auto& run : runs) {
        qwtest::Note note("%s", run.what);
        Image image;
        const Bytes png = MakePng(32, 32, 8, 2, 0, run.stream);
        CHECK_EQ(Load(png, run.what, &image), run.loads);
        if (run.loads) CHECK(SamePixels(image, expected));
    }
}

const qwtest::Case cases[] = {
    // First, while the process's peak memory is still its start-up's.
    {"small_file_claims_huge_image", SmallFileClaimsHugeImage},
    {"densest_image_data", DensestImageData},
    {"empty_block_runs", EmptyBlockRuns},
    {"lying_resource_size", LyingResourceSize},
    {"huge_headers_refused", HugeHeadersRefused},
    {"overlong_stream_comes_back", OverlongStreamComesBack},
    {"cut_short_refused", CutShortRefused},
    {"length_past_the_end_refused", LengthPastTheEndRefused},
    {"chunk_flood_loads", ChunkFloodLoads},
    {"one_byte_idat_loads", OneByteIdatLoads},
};

}  // namespace

int main(int argc, char** argv) {
    return qwtest::Run(cases, argc, argv);
}
