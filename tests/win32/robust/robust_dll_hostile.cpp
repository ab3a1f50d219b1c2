// Hostile files through qwPNG.dll itself, in the 32-bit process where
// sizes and offsets are 32 bits wide: headers claiming 2^31-1 x 2^31-1, a
// 1x1 image whose stream then expands past 4 GiB, files cut short, chunk
// lengths past the end (one of which brings a 32-bit offset back to where it
// was), a million empty chunks, image data in one-byte chunks. Each load
// must come back, with NULL or with the image; the ones whose image is whole
// must show the pixels the DLL gives for the plain file.
//
// The files are made from suite images with a CRC-32 of our own, so that
// every chunk but the one damaged on purpose passes its check.
#include <stdint.h>

#include <string>
#include <vector>

#include "check.h"
#include "driver.h"
#include "qwpng.h"
#include "resources.h"

using namespace qwdrv;

namespace {

typedef std::vector<BYTE> Bytes;

std::string SuitePath(const char* name) {
    return WinePath(std::string(QW_SHARED_DIR) + "/pngsuite/" + name);
}

bool ReadAll(const std::string& path, Bytes* out) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr), read = 0;
    out->assign(size, 0);
    bool ok = size == 0 || (ReadFile(file, out->data(), size, &read, nullptr) && read == size);
    CloseHandle(file);
    return ok;
}

uint32_t Crc32(const BYTE* data, size_t size, uint32_t crc = 0) {
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBe32(Bytes* out, uint32_t v) {
    out->push_back(BYTE(v >> 24));
    out->push_back(BYTE(v >> 16));
    out->push_back(BYTE(v >> 8));
    out->push_back(BYTE(v));
}

uint32_t Be32(const BYTE* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Part {
    std::string type;
    Bytes data;
};

const BYTE kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

void AppendChunk(Bytes* out, const std::string& type, const Bytes& data) {
    PutBe32(out, uint32_t(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    out->insert(out->end(), typed.begin(), typed.end());
    PutBe32(out, Crc32(typed.data(), typed.size()));
}

bool Split(const Bytes& png, std::vector<Part>* parts) {
    parts->clear();
    if (png.size() < 8 || memcmp(png.data(), kSignature, 8) != 0) return false;
    size_t pos = 8;
    while (png.size() - pos >= 12) {
        uint32_t length = Be32(&png[pos]);
        if (length > png.size() - pos - 12) return false;
        Part part;
        part.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        part.data.assign(png.begin() + pos + 8, png.begin() + pos + 8 + length);
        parts->push_back(part);
        pos += size_t(length) + 12;
        if (part.type == "IEND") return true;
    }
    return false;
}

Bytes Join(const std::vector<Part>& parts) {
    Bytes out(kSignature, kSignature + 8);
    for (const Part& part : parts) AppendChunk(&out, part.type, part.data);
    return out;
}

// Chunk offsets of a joined file: where each length field is.
std::vector<size_t> Starts(const std::vector<Part>& parts) {
    std::vector<size_t> starts;
    size_t pos = 8;
    for (const Part& part : parts) {
        starts.push_back(pos);
        pos += part.data.size() + 12;
    }
    return starts;
}

// The IDAT run replaced by one chunk per piece of `pieceSize` bytes, with
// `extra` chunks put in right before it or right after it.
std::vector<Part> Rechunk(const std::vector<Part>& parts, size_t pieceSize, const std::vector<Part>& before,
                          const std::vector<Part>& after) {
    Bytes stream;
    for (const Part& part : parts)
        if (part.type == "IDAT") stream.insert(stream.end(), part.data.begin(), part.data.end());
    std::vector<Part> out;
    bool placed = false;
    for (const Part& part : parts) {
        if (part.type != "IDAT") {
            out.push_back(part);
            continue;
        }
        if (placed) continue;
        placed = true;
        out.insert(out.end(), before.begin(), before.end());
        for (size_t at = 0; at < stream.size(); at += pieceSize) {
            size_t n = stream.size() - at < pieceSize ? stream.size() - at : pieceSize;
            out.push_back(Part{"IDAT", Bytes(stream.begin() + at, stream.begin() + at + n)});
        }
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
    if (!ReadAll(SuitePath(name), &png)) printf("cannot read %s\n", SuitePath(name).c_str());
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
        std::vector<Part> parts;
        REQUIRE(Split(SuiteFile(file), &parts));
        for (const auto& s : sizes) {
            qwtest::Note note("%s as %lux%lu", file, static_cast<unsigned long>(s.width),
                              static_cast<unsigned long>(s.height));
            std::vector<Part> edited = parts;
            Bytes& ihdr = edited[0].data;
            ihdr.erase(ihdr.begin(), ihdr.begin() + 8);
            Bytes dims;
            PutBe32(&dims, s.width);
            PutBe32(&dims, s.height);
            ihdr.insert(ihdr.begin(), dims.begin(), dims.end());
            CHECK(!Load(Join(edited), "huge header"));
        }
    }
}

class BitWriter {
public:
    void Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    void Zeros(uint64_t count) {
        bits_ += count;
        bytes_.resize(size_t((bits_ + 7) / 8), 0);
    }
    const Bytes& Data() const { return bytes_; }

private:
    void Bit(unsigned bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= BYTE(1u << (bits_ % 8));
        ++bits_;
    }
    Bytes bytes_;
    uint64_t bits_ = 0;
};

// One literal zero and `matches` copies of 258 zeros at distance 1 in a
// dynamic block whose match takes two bits: 1,032 bytes per input byte.
Bytes ZeroBomb(uint64_t matches, bool rightAdler) {
    BitWriter w;
    w.Bits(0x78, 8);
    w.Bits(0x01, 8);
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(29, 5);
    w.Bits(1, 5);
    w.Bits(14, 4);
    static const int kOrder[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int symbol : kOrder) w.Bits(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    // Code length codes 18 -> 0, 1 -> 10, 2 -> 11.
    w.Code(3, 2);                  // literal 0: length 2
    w.Code(0, 1), w.Bits(127, 7);  // 138 zero lengths
    w.Code(0, 1), w.Bits(106, 7);  // 117 more
    w.Code(3, 2);                  // 256: length 2
    w.Code(0, 1), w.Bits(17, 7);   // 28 zero lengths
    w.Code(2, 2);                  // 285: length 1
    w.Code(2, 2), w.Code(2, 2);    // distances 0 and 1: length 1
    w.Code(2, 2);                  // literal 0 (codes: 285 -> 0, 0 -> 10, 256 -> 11)
    w.Zeros(2 * matches);          // matches: length code 0, distance code 0
    w.Code(3, 2);                  // end of block
    Bytes out = w.Data();
    uint32_t adler = uint32_t((1 + 258 * matches) % 65521) << 16 | 1;
    PutBe32(&out, rightAdler ? adler : adler ^ 0x10000);
    return out;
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
        std::vector<Part> parts = {{"IHDR", ihdr}, {"IDAT", ZeroBomb(16800000, rightAdler)}, {"IEND", {}}};
        Image image;
        const bool loaded = Load(Join(Rechunk(parts, 65536, {}, {})), "1x1 image, 4 GiB stream", &image);
        printf("    %s Adler-32: %s\n", rightAdler ? "right" : "wrong", loaded ? "loaded" : "refused");
        if (loaded) {
            CHECK_EQ(image.width, 1);
            CHECK_EQ(image.height, 1);
            if (image.width == 1 && image.height == 1) CHECK_EQ(image.At(0, 0), 0ul);
        }
    }
}

void CutShortRefused() {
    const Bytes png = SuiteFile("tbbn3p08.png");  // IHDR, gAMA, PLTE, tRNS, IDAT, IEND
    std::vector<Part> parts;
    REQUIRE(Split(png, &parts));
    const std::vector<size_t> starts = Starts(parts);
    for (size_t c = 0; c < parts.size(); ++c) {
        const size_t length = parts[c].data.size();
        const size_t cuts[] = {starts[c], starts[c] + 2, starts[c] + 6, starts[c] + 8 + length / 2,
                               starts[c] + 8 + length + 2};
        for (size_t cut : cuts) {
            qwtest::Note note("cut at %lu, in %s", static_cast<unsigned long>(cut), parts[c].type.c_str());
            CHECK(!Load(Bytes(png.begin(), png.begin() + cut), "file cut short"));
        }
    }
}

void LengthPastTheEndRefused() {
    const Bytes png = SuiteFile("tbbn3p08.png");
    std::vector<Part> parts;
    REQUIRE(Split(png, &parts));
    const std::vector<size_t> starts = Starts(parts);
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
            CHECK(!Load(edited, "chunk length past the end"));
        }
    }
}

void ChunkFloodLoads() {
    const Bytes png = SuiteFile("basn2c08.png");
    std::vector<Part> parts;
    REQUIRE(Split(png, &parts));
    Image whole;
    REQUIRE(Load(png, "the plain file", &whole));
    const std::vector<Part> flood(1000000, Part{"paDd", {}});
    for (bool before : {true, false}) {
        qwtest::Note note("a million empty chunks %s the image data", before ? "before" : "after");
        Image image;
        const std::vector<Part> edited = before ? Rechunk(parts, 1 << 20, flood, {}) : Rechunk(parts, 1 << 20, {}, flood);
        if (CHECK(Load(Join(edited), "chunk flood", &image))) CHECK(SamePixels(image, whole));
    }
}

void OneByteIdatLoads() {
    const char* files[] = {"basn0g01.png", "basi0g16.png", "basn3p04.png", "basi3p08.png", "basn6a16.png",
                           "tbbn3p08.png", "basi4a08.png"};
    for (const char* file : files) {
        qwtest::Note note("%s", file);
        const Bytes png = SuiteFile(file);
        std::vector<Part> parts;
        REQUIRE(Split(png, &parts));
        Image whole, split;
        REQUIRE(Load(png, "the plain file", &whole));
        if (CHECK(Load(Join(Rechunk(parts, 1, {}, {})), "one-byte IDAT chunks", &split)))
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

const qwtest::Case cases[] = {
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
