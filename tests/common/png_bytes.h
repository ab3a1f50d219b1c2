// PNG files as bytes, for tests that build files or change one part of a
// file and keep the rest: big-endian fields, CRC-32, chunks, and taking a
// file apart into its chunks and putting it back together; little-endian
// fields too, for the Windows files (icons, bitmaps) beside the PNGs. Chunks are
// written with a CRC of our own, independent of the code under test, so
// only the change made on purpose is wrong. Plain C++: any toolchain.
#ifndef QWTEST_PNG_BYTES_H
#define QWTEST_PNG_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qwtest {

using Bytes = std::vector<uint8_t>;

inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[1] << 8 | p[0]);
}

inline void PutBe32(Bytes* out, uint32_t v) {
    out->push_back(uint8_t(v >> 24));
    out->push_back(uint8_t(v >> 16));
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

struct Crc32Table {
    uint32_t entry[256];
};

constexpr Crc32Table MakeCrc32Table() {
    Crc32Table t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[n] = c;
    }
    return t;
}

// Made by the compiler, so nothing is set up at run time on any thread.
inline constexpr Crc32Table kCrc32Table = MakeCrc32Table();

// CRC-32 as PNG chunks and zlib use it; `crc` continues an earlier one.
inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = kCrc32Table.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The seven passes of an interlaced image, each as its first column, its
// first row, its column step and its row step.
inline constexpr uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Adler-32 as zlib streams end with it.
inline uint32_t Adler32(const Bytes& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

inline Bytes Signature() {
    return Bytes{137, 80, 78, 71, 13, 10, 26, 10};
}

// One chunk: length, type, data and its right CRC.
inline Bytes Chunk(const char* type, const Bytes& data) {
    Bytes out;
    PutBe32(&out, uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(&out, Crc32(out.data() + 4, out.size() - 4));
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The Paeth predictor from the left (a), above (b) and above-left (c)
// bytes, written out as the format defines it.
inline int PaethPredictor(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// `row` filtered as an encoder would with filter type `filter` (0-4), its
// filter byte first, against `above`: the row before it unfiltered, zeros
// for a first row. Pixels of `bpp` bytes.
inline void AppendFilteredRow(const Bytes& row, const Bytes& above, size_t bpp, int filter, Bytes* out) {
    out->push_back(uint8_t(filter));
    for (size_t i = 0; i < row.size(); i++) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above[i];
        const int c = i >= bpp ? above[i - bpp] : 0;
        int predicted = 0;
        switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = PaethPredictor(a, b, c); break;
        }
        out->push_back(uint8_t(row[i] - predicted));
    }
}

// A zlib stream of stored blocks: no compressor needed.
inline Bytes StoredZlib(const Bytes& data) {
    Bytes z = {0x78, 0x01};
    size_t pos = 0;
    do {
        const size_t n = data.size() - pos < 65535 ? data.size() - pos : 65535;
        z.push_back(pos + n == data.size() ? 1 : 0);
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), data.begin() + long(pos), data.begin() + long(pos + n));
        pos += n;
    } while (pos < data.size());
    PutBe32(&z, Adler32(data));
    return z;
}

struct PngPart {
    std::string type;
    Bytes data;
};

// The chunks after the signature, up to and including IEND. False when the
// file is not a whole, well-formed chunk sequence (CRCs are not checked).
inline bool SplitPng(const Bytes& png, std::vector<PngPart>* parts) {
    parts->clear();
    const Bytes signature = Signature();
    if (png.size() < signature.size() || !std::equal(signature.begin(), signature.end(), png.begin())) return false;
    size_t pos = signature.size();
    while (png.size() - pos >= 12) {
        const uint32_t length = Be32(&png[pos]);
        if (length > png.size() - pos - 12) return false;
        PngPart part;
        part.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        part.data.assign(png.begin() + pos + 8, png.begin() + pos + 8 + length);
        parts->push_back(part);
        pos += size_t(length) + 12;
        if (part.type == "IEND") return true;
    }
    return false;
}

// Signature and chunks, each with its right CRC.
inline Bytes JoinPng(const std::vector<PngPart>& parts) {
    Bytes out = Signature();
    for (const PngPart& part : parts) {
        const Bytes chunk = Chunk(part.type.c_str(), part.data);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// Where each chunk's length field is in the file JoinPng makes of `parts`.
inline std::vector<size_t> ChunkStarts(const std::vector<PngPart>& parts) {
    std::vector<size_t> starts;
    size_t pos = Signature().size();
    for (const PngPart& part : parts) {
        starts.push_back(pos);
        pos += part.data.size() + 12;
    }
    return starts;
}

// The zlib stream: every IDAT chunk's data, in order.
inline Bytes IdatStream(const std::vector<PngPart>& parts) {
    Bytes stream;
    for (const PngPart& part : parts) {
        if (part.type == "IDAT") stream.insert(stream.end(), part.data.begin(), part.data.end());
    }
    return stream;
}

// The same chunks with the IDAT run replaced by one IDAT per piece, at the
// place of the first IDAT.
inline std::vector<PngPart> WithIdat(const std::vector<PngPart>& parts, const std::vector<Bytes>& pieces) {
    std::vector<PngPart> out;
    bool placed = false;
    for (const PngPart& part : parts) {
        if (part.type != "IDAT") {
            out.push_back(part);
            continue;
        }
        if (placed) continue;
        for (const Bytes& piece : pieces) out.push_back(PngPart{"IDAT", piece});
        placed = true;
    }
    return out;
}

// `stream` cut into pieces of `pieceSize` bytes (the last may be shorter).
inline std::vector<Bytes> Pieces(const Bytes& stream, size_t pieceSize) {
    std::vector<Bytes> pieces;
    for (size_t at = 0; at < stream.size(); at += pieceSize) {
        const size_t n = stream.size() - at < pieceSize ? stream.size() - at : pieceSize;
        pieces.emplace_back(stream.begin() + at, stream.begin() + at + n);
    }
    return pieces;
}

}  // namespace qwtest

#endif
