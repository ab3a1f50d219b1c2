// The inflater against zlib: zlib's own streams at every level and strategy,
// split anywhere and read in odd amounts, truncated, and damaged.
#include <algorithm>

#include <gtest/gtest.h>
#include <zlib.h>


#include "cpu_features.h"
#include "inflate_test_support.h"

using qwpng::InflateStatus;
using namespace qwtest;

namespace {

struct DataSet {
    const char* name;
    Bytes data;
};

std::vector<DataSet> DataSets() {
    return {{"empty", {}},
            {"one byte", {42}},
            {"random", RandomBytes(70000, 1)},
            {"text", TextLike(150000, 2)},
            {"runs", Runs(150000, 3)},
            {"far repeats", FarRepeats(140000, 4)}};
}

// ---- zlib streams ----------------------------------------------------------

void ExpectMatchesZlibAtEveryLevelAndStrategy() {
    const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    uint64_t seed = 99;
    for (const DataSet& set : DataSets()) {
        for (int level = 0; level <= 9; level++) {
            for (int strategy : kStrategies) {
                SCOPED_TRACE(testing::Message() << set.name << ", level " << level << ", strategy " << strategy);
                const Bytes stream = Deflate(set.data, level, strategy);
                // Cut the stream into pieces of 1 to 3000 bytes and read the
                // output in odd amounts, so pieces end inside codes and reads
                // end inside matches.
                std::vector<size_t> cuts;
                for (size_t at = 0; at < stream.size(); at += 1 + qwtest::Random32(&seed) % 3000) cuts.push_back(at);
                const size_t readSize = 1 + qwtest::Random32(&seed) % 70000;
                Bytes out;
                ASSERT_EQ(InflateAll(stream, cuts, readSize, &out, set.data.size()), InflateStatus::StreamEnd);
                ASSERT_TRUE(out == set.data);
            }
        }
    }
}

// With every loop the processor has, then without the 64-bit loop built for
// BMI2 (the plain one it would pass over); the first is put back.
TEST(Inflate, MatchesZlibAtEveryLevelAndStrategy) {
    const uint32_t all = qwpng::DetectCpuFeatures(true);
    for (const uint32_t features : {all, all & ~uint32_t(qwpng::kCpuBmi2)}) {
        SCOPED_TRACE(testing::Message() << "features " << features);
        qwpng::SetCpuFeatures(features);
        ExpectMatchesZlibAtEveryLevelAndStrategy();
    }
    qwpng::SetCpuFeatures(all);
}

// Mixed block types in one stream (flushes end blocks mid-stream; level 0
// segments are stored), split into two pieces at every byte.
TEST(Inflate, SplitAtEveryByte) {
    const Bytes text = TextLike(6000, 5);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes stream(20000);
    z.next_out = stream.data();
    z.avail_out = uInt(stream.size());
    const struct {
        int level, strategy, flush;
    } kSegments[] = {{9, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH}, {0, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH},
                     {6, Z_FIXED, Z_SYNC_FLUSH},           {1, Z_HUFFMAN_ONLY, Z_BLOCK},
                     {6, Z_RLE, Z_PARTIAL_FLUSH},          {9, Z_DEFAULT_STRATEGY, Z_FINISH}};
    size_t offset = 0;
    for (const auto& seg : kSegments) {
        ASSERT_EQ(deflateParams(&z, seg.level, seg.strategy), Z_OK);
        z.next_in = const_cast<Bytef*>(text.data() + offset);
        z.avail_in = 1000;
        offset += 1000;
        ASSERT_NE(deflate(&z, seg.flush), Z_STREAM_ERROR);
    }
    stream.resize(z.total_out);
    deflateEnd(&z);

    for (size_t cut = 1; cut < stream.size(); cut++) {
        Bytes out;
        ASSERT_EQ(InflateAll(stream, {cut}, 4096, &out), InflateStatus::StreamEnd) << "cut at " << cut;
        ASSERT_TRUE(out == text) << "cut at " << cut;
    }
}

// Every proper prefix of a stream is incomplete and must say so.
TEST(Inflate, EveryTruncationIsReported) {
    const Bytes stream = Deflate(TextLike(5000, 6), 6, Z_DEFAULT_STRATEGY);
    for (size_t n = 0; n < stream.size(); n++) {
        Bytes prefix(stream.begin(), stream.begin() + n), out;
        ASSERT_EQ(InflateAll(prefix, {n / 2}, 1000, &out), InflateStatus::Truncated) << "length " << n;
    }
}

// The Adler-32 covers the bytes the caller never read, which InflateFinish
// discards: read part of a stream (none, one byte, half, all but one, all),
// finish it, and a wrong checksum in the trailer is still found; zlib agrees
// which trailer is wrong. Both window kinds: the whole output, and sliding.
struct OnePiece {
    const Bytes* bytes;
    bool given = false;
};

bool OnePieceSource(void* user, const uint8_t** data, size_t* size) {
    OnePiece* p = static_cast<OnePiece*>(user);
    *data = p->bytes->data();
    *size = p->given ? 0 : p->bytes->size();  // then the input has ended
    p->given = true;
    return true;
}

TEST(Inflate, FinishChecksTheBytesItDiscards) {
    for (const Bytes& data : {TextLike(3000, 11), TextLike(300000, 12)}) {
        const Bytes good = Deflate(data, 6, Z_DEFAULT_STRATEGY);
        Bytes bad = good;
        bad.back() ^= 1;  // the Adler-32's last byte
        Bytes unused;
        ASSERT_TRUE(ZlibInflate(good, &unused));
        ASSERT_FALSE(ZlibInflate(bad, &unused));
        const size_t n = data.size();
        for (uint64_t hint : {uint64_t(0), uint64_t(n)}) {
            for (size_t read : {size_t(0), size_t(1), n / 2, n - 1, n}) {
                for (bool damaged : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "size " << n << " hint " << hint << " read " << read
                                                    << (damaged ? " damaged" : ""));
                    OnePiece piece{damaged ? &bad : &good};
                    Bytes out(read);
                    qwpng::Inflater inf;
                    ASSERT_TRUE(qwpng::InflateInit(&inf, OnePieceSource, &piece, hint));
                    ASSERT_EQ(qwpng::InflateRead(&inf, out.data(), read), InflateStatus::Ok);
                    ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
                    EXPECT_EQ(qwpng::InflateFinish(&inf, UINT64_MAX),
                              damaged ? InflateStatus::BadAdler : InflateStatus::Ok);
                }
            }
        }
    }
}

// Damaged streams: whatever a random change does, the inflater says what
// zlib says, and on success produces the same bytes.
TEST(Inflate, DamagedStreamsAgreeWithZlib) {
    uint64_t seed = 2024;
    const Bytes text = TextLike(3000, 9);
    const std::vector<Bytes> originals = {Deflate(text, 9, Z_DEFAULT_STRATEGY), Deflate(text, 6, Z_FIXED),
                                          Deflate(Runs(4000, 10), 6, Z_RLE), Deflate(text, 0, Z_DEFAULT_STRATEGY)};
    int accepted = 0;
    for (int round = 0; round < 6000; round++) {
        Bytes s = originals[round % originals.size()];
        const int edits = 1 + int(qwtest::Random32(&seed) % 3);
        for (int e = 0; e < edits; e++) {
            const size_t at = 2 + qwtest::Random32(&seed) % (s.size() - 2);  // leave the header alone
            switch (qwtest::Random32(&seed) % 4) {
            case 0: s[at] = uint8_t(s[at] ^ (1u << (qwtest::Random32(&seed) % 8))); break;
            case 1: s[at] = uint8_t(qwtest::Random32(&seed)); break;
            case 2: s.resize(at); break;
            case 3: s.push_back(uint8_t(qwtest::Random32(&seed))); break;  // bytes after the end are ignored
            }
            if (s.size() < 3) break;
        }
        Bytes ours, theirs;
        const bool zlibAccepts = ZlibInflate(s, &theirs);
        const InflateStatus st = InflateAll(s, {s.size() / 2}, 1 << 16, &ours);
        ASSERT_EQ(st == InflateStatus::StreamEnd, zlibAccepts) << "round " << round;
        if (zlibAccepts) {
            ASSERT_TRUE(ours == theirs) << "round " << round;
            accepted++;
        }
    }
    EXPECT_GT(accepted, 0);  // at least the rounds that only appended bytes
}

}  // namespace
