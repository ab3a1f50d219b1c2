// Taking PNG files apart and putting them back together, for tests that
// change one part of a file and keep the rest. Chunks are rebuilt with a
// CRC from zlib, so only the change made on purpose is wrong.
#ifndef QWPNG_HOSTILE_PNG_EDIT_H
#define QWPNG_HOSTILE_PNG_EDIT_H

#include <string>
#include <vector>

#include "test_support.h"

namespace qwtest {

struct PngPart {
    std::string type;
    Bytes data;
};

// The chunks after the signature, up to and including IEND. False when the
// file is not a whole, well-formed chunk sequence (CRCs are not checked).
bool SplitPng(const Bytes& png, std::vector<PngPart>* parts);

// Signature and chunks, each with its right CRC.
Bytes JoinPng(const std::vector<PngPart>& parts);

// The zlib stream: every IDAT chunk's data, in order.
Bytes IdatStream(const std::vector<PngPart>& parts);

// The same chunks with the IDAT run replaced by one IDAT per piece, at the
// place of the first IDAT.
std::vector<PngPart> WithIdat(const std::vector<PngPart>& parts, const std::vector<Bytes>& pieces);

// `stream` cut into IDAT pieces of `pieceSize` bytes (the last may be shorter).
std::vector<Bytes> Pieces(const Bytes& stream, size_t pieceSize);

// Every file in a folder but README files, sorted, as full paths.
std::vector<std::string> FilesIn(const std::string& dir);

}  // namespace qwtest

#endif
