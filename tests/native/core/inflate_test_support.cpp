/*
 * Runs the inflater and zlib over in-memory streams so that tests can compare their results, and
 * builds the inputs for it. Plain bytes from the seeded generators go through Deflate to become
 * zlib streams. InflateAll then feeds such a stream to the inflater in chosen pieces through a
 * callback, while ZlibInflate decodes it in one call as the reference. The generators advance
 * their own copy of the seed, so equal arguments give equal bytes.
 */
#include "inflate_test_support.h"

#include <zlib.h>

#include <cstring>

#include <gtest/gtest.h>

using qwpng::InflateStatus;

namespace qwtest {

namespace {

// ---- Running the inflater --------------------------------------------------

struct PieceList {
    const Bytes* data;
    // Strictly ascending, with the stream's size last; empty for an empty stream.
    std::vector<size_t> ends;  // end offset of each piece
    size_t next = 0;
};

// With ends {3, 10} the calls hand out bytes 0 to 2, then 3 to 9, then size 0, which marks the end
// of input; the return value stays true throughout.
bool PieceSource(void* user, const uint8_t** data, size_t* size) {
    PieceList* p = static_cast<PieceList*>(user);
    *size = 0;
    if (p->next >= p->ends.size()) return true;
    const size_t start = p->next == 0 ? 0 : p->ends[p->next - 1];
    *data = p->data->data() + start;
    *size = p->ends[p->next] - start;
    p->next++;
    return true;
}

}  // namespace

InflateStatus InflateAll(const Bytes& stream, std::vector<size_t> cuts, size_t readSize, Bytes* out,
                         uint64_t sizeHint, size_t limit) {
    PieceList pieces;
    pieces.data = &stream;
    for (size_t c : cuts) {
        // Drops cuts that would make an empty piece, since size 0 would read as the end of input:
        // {0, 5, 5, 3} on 10 bytes leaves ends {5, 10}.
        if (c > 0 && c < stream.size() && (pieces.ends.empty() || c > pieces.ends.back())) pieces.ends.push_back(c);
    }
    if (!stream.empty()) pieces.ends.push_back(stream.size());
    qwpng::Inflater inf;
    if (!qwpng::InflateInit(&inf, PieceSource, &pieces, sizeHint)) return InflateStatus::OutOfMemory;
    out->clear();
    for (;;) {
        const size_t old = out->size();
        out->resize(old + readSize);
        size_t got = 0;
        InflateStatus st = qwpng::InflateRead(&inf, out->data() + old, readSize, &got);
        // Trimmed before the status is examined, so bytes delivered by a failing read stay in the
        // output.
        out->resize(old + got);
        if (st == InflateStatus::StreamEnd) return qwpng::InflateFinish(&inf, 0) == InflateStatus::Ok ? st : InflateStatus::BadData;
        // Checked after the read, so the output can pass the limit by up to readSize; the status
        // returned is then still Ok, not StreamEnd.
        if (st != InflateStatus::Ok || out->size() > limit) return st;
    }
}

// The cap is far above what the streams tested here can expand to.
bool ZlibInflate(const Bytes& stream, Bytes* out) {
    // Shared by all calls, so they must not overlap; the result is copied out, even when decoding
    // fails.
    static Bytes buffer(8 << 20);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    // One call with room for everything: zlib then checks distances against
    // all output so far, as a whole-stream decoder must.
    const int ret = inflate(&z, Z_FINISH);
    out->assign(buffer.begin(), buffer.begin() + z.total_out);
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

Bytes Deflate(const Bytes& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy), Z_OK);
    Bytes out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ---- Test data -------------------------------------------------------------

Bytes RandomBytes(size_t n, uint64_t seed) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(Random32(&seed));
    return b;
}

Bytes TextLike(size_t n, uint64_t seed) {
    static const char* kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                   "PNG ", "chunk ", "deflate ", "\n", "0123456789 ", "inflate "};
    Bytes b;
    while (b.size() < n) {
        // The 14 must match the number of entries in kWords.
        const char* w = kWords[Random32(&seed) % 14];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(n);
    return b;
}

Bytes Runs(size_t n, uint64_t seed) {
    Bytes b;
    while (b.size() < n) b.insert(b.end(), 1 + Random32(&seed) % 2000, uint8_t(Random32(&seed) % 4));
    b.resize(n);
    return b;
}

// A random block repeated: matches as far back as zlib reaches (32506).
Bytes FarRepeats(size_t n, uint64_t seed) {
    // 32000 stays within that reach, so each byte after the first block repeats the one 32000
    // earlier.
    const Bytes block = RandomBytes(32000, seed);
    Bytes b;
    while (b.size() < n) b.insert(b.end(), block.begin(), block.end());
    b.resize(n);
    return b;
}

}  // namespace qwtest
