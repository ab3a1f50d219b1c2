/*
 * Breaks a PNG into typed chunks and builds it up again around changed image data. SplitPng keeps
 * only type and data, since JoinPng has Chunk work out each length and CRC anew. Between the two,
 * IdatStream yields the zlib stream, Pieces cuts an edited copy, and WithIdat puts the pieces
 * where the old data was. FilesIn stands apart and lists a folder's files.
 */
#include "png_edit.h"

#include <dirent.h>

#include <algorithm>

namespace qwtest {

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool SplitPng(const Bytes& png, std::vector<PngPart>* parts) {
    parts->clear();
    const Bytes signature = Signature();
    if (png.size() < signature.size() || !std::equal(signature.begin(), signature.end(), png.begin())) return false;
    size_t pos = signature.size();
    while (png.size() - pos >= 12) {
        const uint32_t length = Be32(&png[pos]);
        // The loop condition leaves at least 12 bytes, so this subtraction cannot wrap. Adding 12
        // to the length could: 0xFFFFFFF4 + 12 is 0 in 32 bits.
        if (length > png.size() - pos - 12) return false;
        PngPart part;
        part.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        part.data.assign(png.begin() + pos + 8, png.begin() + pos + 8 + length);
        parts->push_back(part);
        pos += size_t(length) + 12;
        if (part.type == "IEND") return true;
    }
    // Chunks read before the failure stay in `parts`.
    return false;
}

Bytes JoinPng(const std::vector<PngPart>& parts) {
    Bytes out = Signature();
    for (const PngPart& part : parts) {
        const Bytes chunk = Chunk(part.type.c_str(), part.data);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

Bytes IdatStream(const std::vector<PngPart>& parts) {
    Bytes stream;
    for (const PngPart& part : parts) {
        if (part.type == "IDAT") stream.insert(stream.end(), part.data.begin(), part.data.end());
    }
    return stream;
}

std::vector<PngPart> WithIdat(const std::vector<PngPart>& parts, const std::vector<Bytes>& pieces) {
    std::vector<PngPart> out;
    bool placed = false;
    for (const PngPart& part : parts) {
        if (part.type != "IDAT") {
            out.push_back(part);
            continue;
        }
        // Later IDAT chunks are dropped, as the first was already replaced by all the pieces.
        // Without an IDAT in `parts`, no piece is placed.
        if (placed) continue;
        for (const Bytes& piece : pieces) out.push_back(PngPart{"IDAT", piece});
        placed = true;
    }
    return out;
}

std::vector<Bytes> Pieces(const Bytes& stream, size_t pieceSize) {
    std::vector<Bytes> pieces;
    // `pieceSize` must not be zero, or `at` would never advance. Ten bytes in pieces of 4 give 4,
    // 4 and 2; an empty stream gives none.
    for (size_t at = 0; at < stream.size(); at += pieceSize) {
        const size_t n = std::min(pieceSize, stream.size() - at);
        pieces.emplace_back(stream.begin() + at, stream.begin() + at + n);
    }
    return pieces;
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
    // readdir promises no order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace qwtest
