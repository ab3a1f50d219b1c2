// Hand-made deflate streams for the corners zlib's compressor never
// produces: the longest codes and matches, the one-distance-code case, empty
// and incomplete codes, and every kind of broken header and block. Each is
// also run through zlib's inflate, which must agree.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>

#include "inflate_test_support.h"

using qwpng::InflateStatus;
using namespace qwtest;

namespace {

// ---- Hand-made streams -----------------------------------------------------

class BitWriter {
public:
    void Bits(uint32_t value, int n) {  // fields go least significant bit first
        for (int i = 0; i < n; i++) Put((value >> i) & 1);
    }
    void Code(uint32_t code, int length) {  // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; i--) Put((code >> i) & 1);
    }
    void Align() {
        while (used_ != 0) Put(0);
    }
    void Byte(uint8_t b) {
        Align();
        bytes_.push_back(b);
    }
    Bytes Finish() {
        Align();
        return bytes_;
    }

private:
    void Put(uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = uint8_t(bytes_.back() | bit << used_);
        used_ = (used_ + 1) & 7;
    }
    Bytes bytes_;
    int used_ = 0;
};

// Canonical Huffman codes for `lengths` (RFC 1951, 3.2.2).
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    int count[16] = {0};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[16] = {0}, code = 0;
    for (int len = 1; len < 16; len++) next[len] = code = (code + count[len - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++) {
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

struct FixedCode {
    std::vector<int> litLen, dist;
    std::vector<uint32_t> litCodes, distCodes;
    FixedCode() {
        for (int s = 0; s < 288; s++) litLen.push_back(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
        dist.assign(32, 5);
        litCodes = CanonicalCodes(litLen);
        distCodes = CanonicalCodes(dist);
    }
    void Lit(BitWriter* w, int s) const { w->Code(litCodes[s], litLen[s]); }
    void Dist(BitWriter* w, int s) const { w->Code(distCodes[s], 5); }
};

// A length and distance in the fixed code, with their extra bits
// (RFC 1951, 3.2.5).
void FixedMatch(const FixedCode& fixed, BitWriter* w, size_t length, size_t distance) {
    static const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int ls = 28;
    while (kLengthBase[ls] > int(length)) ls--;
    fixed.Lit(w, 257 + ls);
    const int lengthExtra = ls < 8 || ls == 28 ? 0 : (ls - 4) / 4;
    w->Bits(uint32_t(length) - kLengthBase[ls], lengthExtra);
    int ds = 29;
    while (kDistBase[ds] > int(distance)) ds--;
    fixed.Dist(w, ds);
    w->Bits(uint32_t(distance) - kDistBase[ds], ds < 4 ? 0 : (ds - 2) / 2);
}

Bytes ZlibHeader(uint8_t cmf = 0x78, uint8_t flagBits = 0x80) {
    uint8_t flg = flagBits & 0xE0;
    flg = uint8_t(flg + (31 - (cmf * 256 + flg) % 31) % 31);
    return {cmf, flg};
}

Bytes Wrap(const Bytes& deflate, const Bytes& output, uint32_t adlerDelta = 0) {
    Bytes z = ZlibHeader();
    z.insert(z.end(), deflate.begin(), deflate.end());
    qwtest::PutBe32(&z, uint32_t(adler32(1, output.data(), uInt(output.size()))) + adlerDelta);
    return z;
}

// What a match adds to the output: `length` bytes, each the one `distance`
// back, which for a distance shorter than the length includes the match's
// own first bytes.
void AppendMatch(Bytes* out, size_t length, size_t distance) {
    for (size_t k = 0; k < length; k++) out->push_back((*out)[out->size() - distance]);
}

// A stored block, not the last, of 32 KiB of random bytes: a whole window
// of history for the matches after it. Returns the bytes it holds.
Bytes WriteStoredHistory(BitWriter* w, uint64_t seed) {
    const Bytes history = RandomBytes(32768, seed);
    w->Bits(0, 3);
    w->Align();
    for (uint8_t b : {0x00, 0x80, 0xFF, 0x7F}) w->Byte(b);
    for (uint8_t b : history) w->Byte(b);
    return history;
}

// A dynamic block header: the counts, the code-length code and the
// sequence of code-length symbols (symbol, extra bits value).
struct Dynamic {
    int litCount = 257, distCount = 1, codeLenCount = 19;
    std::vector<int> codeLenLengths = std::vector<int>(19, 0);
    std::vector<std::pair<int, int>> sequence;

    // A plain sequence of lengths 0-15 coded with a complete 4-bit code.
    static Dynamic Plain(const std::vector<int>& lit, const std::vector<int>& dist) {
        Dynamic d;
        d.litCount = int(lit.size());
        d.distCount = int(dist.size());
        for (int s = 0; s < 16; s++) d.codeLenLengths[s] = 4;
        for (int l : lit) d.sequence.push_back({l, 0});
        for (int l : dist) d.sequence.push_back({l, 0});
        return d;
    }
    void Write(BitWriter* w, bool last) const {
        static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        w->Bits(last, 1);
        w->Bits(2, 2);
        w->Bits(litCount - 257, 5);
        w->Bits(distCount - 1, 5);
        w->Bits(codeLenCount - 4, 4);
        for (int i = 0; i < codeLenCount; i++) w->Bits(codeLenLengths[kOrder[i]], 3);
        const std::vector<uint32_t> codes = CanonicalCodes(codeLenLengths);
        for (auto [symbol, extra] : sequence) {
            w->Code(codes[symbol], codeLenLengths[symbol]);
            if (symbol == 16) w->Bits(extra, 2);
            if (symbol == 17) w->Bits(extra, 3);
            if (symbol == 18) w->Bits(extra, 7);
        }
    }
};

std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> l(count, 0);
    for (auto [symbol, length] : set) l[symbol] = length;
    return l;
}

struct HandCase {
    const char* name;
    Bytes stream;
    InflateStatus expected;  // StreamEnd for a valid stream
    Bytes output;            // for valid streams
};

std::vector<HandCase> HandCases() {
    std::vector<HandCase> cases;
    const FixedCode fixed;
    const Bytes aaaa = {'a', 'a', 'a', 'a'};
    auto add = [&](const char* name, const Bytes& deflate, InflateStatus expected, const Bytes& output = {}) {
        cases.push_back({name, Wrap(deflate, output), expected, output});
    };

    {  // Format note: one distance code, sent with one bit.
        BitWriter w;
        const std::vector<int> lit = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), dist = {1};
        Dynamic::Plain(lit, dist).Write(&w, true);
        const auto codes = CanonicalCodes(lit);
        w.Code(codes['a'], 1);
        w.Code(codes[257], 2);  // length 3
        w.Code(0, 1);           // distance 1
        w.Code(codes[256], 2);
        add("single distance code", w.Finish(), InflateStatus::StreamEnd, aaaa);
    }
    {  // The same after a block whose code filled the whole distance table:
       // the pattern the lone code leaves unused is still invalid.
        BitWriter w;
        w.Bits(0, 1);
        w.Bits(1, 2);
        for (int i = 0; i < 500; i++) fixed.Lit(&w, 'a');  // so that the fixed code's distances reach
        fixed.Lit(&w, 256);
        const std::vector<int> lit = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), dist = {1};
        Dynamic::Plain(lit, dist).Write(&w, true);
        const auto codes = CanonicalCodes(lit);
        w.Code(codes[257], 2);  // length 3
        w.Code(1, 1);           // no distance has this code
        w.Code(codes[256], 2);
        add("unused distance pattern after a full table", w.Finish(), InflateStatus::BadData);
    }
    {  // A block with nothing but its end: a lone literal/length code, no distance codes.
        BitWriter w;
        Dynamic::Plain(Lengths(257, {{256, 1}}), {0}).Write(&w, true);
        w.Code(0, 1);
        add("only end-of-block", w.Finish(), InflateStatus::StreamEnd);
    }
    {  // A zero run from the literal/length lengths into the distance lengths.
        BitWriter w;
        Dynamic d;
        d.litCount = 260;
        d.distCount = 4;
        d.codeLenCount = 18;
        d.codeLenLengths[0] = d.codeLenLengths[1] = d.codeLenLengths[2] = 2;
        d.codeLenLengths[17] = d.codeLenLengths[18] = 3;
        d.sequence = {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {0, 0}, {2, 0}, {17, 1}, {1, 0}};
        d.Write(&w, true);
        const auto codes = CanonicalCodes(Lengths(260, {{'a', 1}, {256, 2}, {258, 2}}));
        for (int i = 0; i < 4; i++) w.Code(codes['a'], 1);
        w.Code(codes[258], 2);  // length 4
        w.Code(0, 1);           // distance symbol 3, the only one: distance 4
        w.Code(codes[256], 2);
        add("repeat across the two length sets", w.Finish(), InflateStatus::StreamEnd, Bytes(8, 'a'));
    }
    {  // Format note: a stored block starts at the next byte boundary.
        BitWriter w;
        w.Bits(0, 1);
        w.Bits(1, 2);
        fixed.Lit(&w, 'h');
        fixed.Lit(&w, 'i');
        fixed.Lit(&w, 256);
        w.Bits(1, 1);
        w.Bits(0, 2);
        w.Align();
        for (uint8_t b : {5, 0, 0xFA, 0xFF}) w.Byte(b);
        for (char c : std::string("there")) w.Byte(uint8_t(c));
        add("stored block after a fixed one", w.Finish(), InflateStatus::StreamEnd,
            {'h', 'i', 't', 'h', 'e', 'r', 'e'});
    }
    {  // The longest match from the farthest distance, again and again, so
       // the window slides while every copy reaches back exactly 32 KiB.
        BitWriter w;
        const Bytes block = WriteStoredHistory(&w, 7);
        w.Bits(1, 1);
        w.Bits(1, 2);
        Bytes out = block;
        for (int i = 0; i < 3000; i++) {
            fixed.Lit(&w, 285);  // 258
            fixed.Dist(&w, 29);
            w.Bits(8191, 13);  // 24577 + 8191 = 32768
            AppendMatch(&out, 258, 32768);
        }
        // 284 with all extra bits set also means 258.
        fixed.Lit(&w, 284);
        w.Bits(31, 5);
        fixed.Dist(&w, 0);
        for (int k = 0; k < 258; k++) out.push_back(out.back());
        fixed.Lit(&w, 256);
        add("length 258 at distance 32768", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // Codes of every length up to 15 bits, so the longest symbols (15-bit
       // length code, 5 extra bits, 15-bit distance code, 13 extra bits) come
       // mixed with short ones and start at every bit-buffer fill level.
        std::vector<int> lit(286, 0), dist(30, 0);
        for (int i = 0; i < 13; i++) lit['A' + i] = i + 1;
        lit[256] = 14;
        lit[284] = lit[285] = 15;
        for (int i = 0; i < 14; i++) dist[i] = i + 1;
        dist[28] = dist[29] = 15;
        const auto litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
        BitWriter w;
        Bytes out = WriteStoredHistory(&w, 11);
        Dynamic::Plain(lit, dist).Write(&w, true);
        uint64_t seed = 12;
        for (int i = 0; i < 3000; i++) {
            const uint32_t r = qwtest::Random32(&seed);
            if (r % 3 == 0) {
                const int s = 'A' + int(r >> 8) % 13;
                w.Code(litCodes[s], lit[s]);
                out.push_back(uint8_t(s));
                continue;
            }
            const uint32_t lengthExtra = (r >> 8) % 32, distExtra = (r >> 13) % 8192;
            const bool farDist = (r >> 26) % 2 == 0;
            const int ds = farDist ? 29 : int((r >> 27) % 4);  // 29: 24577 + 13 bits; 0-3: 1-4
            w.Code(litCodes[284], 15);
            w.Bits(lengthExtra, 5);
            w.Code(distCodes[ds], dist[ds]);
            if (farDist) w.Bits(distExtra, 13);
            const size_t length = 227 + lengthExtra, distance = farDist ? 24577 + distExtra : size_t(ds) + 1;
            AppendMatch(&out, length, distance);
        }
        w.Code(litCodes[256], 14);
        add("longest codes", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // As many second-level tables as a complete literal/length code can
       // have: 137 root prefixes with codes under them, one holding codes
       // down to 15 bits, the others two 11-bit codes each, and eight short
       // codes filling the rest of the root. Then every literal once.
        std::vector<int> lit(286, 11);
        const int deep[6] = {11, 12, 13, 14, 15, 15}, shallow[8] = {1, 2, 4, 5, 6, 8, 9, 10};
        for (int i = 0; i < 6; i++) lit[i] = deep[i];
        for (int i = 0; i < 8; i++) lit[6 + i] = shallow[i];
        const auto litCodes = CanonicalCodes(lit);
        BitWriter w;
        Dynamic::Plain(lit, {1}).Write(&w, true);
        Bytes out;
        for (int b = 0; b < 256; b++) {
            w.Code(litCodes[b], lit[b]);
            out.push_back(uint8_t(b));
        }
        w.Code(litCodes[256], lit[256]);
        add("most second-level tables", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // Second-level tables of three sizes, one after another: a prefix
       // with codes of 11 to 14 bits (4 index bits), one with 14- and
       // 15-bit codes (5), one with 15-bit codes only (5), each sized by
       // the codes still to come when it starts. Short codes 1-8 bits and
       // the end code (10 bits) fill the rest of the root.
        std::vector<int> lit(286, 0);
        std::vector<int> lengths = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 14};
        lengths.insert(lengths.end(), 15, 14);
        lengths.insert(lengths.end(), 2 + 32, 15);
        for (size_t i = 0; i < lengths.size(); i++) lit[i] = lengths[i];
        lit[256] = 10;
        const auto litCodes = CanonicalCodes(lit);
        BitWriter w;
        Dynamic::Plain(lit, {1}).Write(&w, true);
        Bytes out;
        for (int b = 0; b < int(lengths.size()); b++) {
            w.Code(litCodes[b], lit[b]);
            out.push_back(uint8_t(b));
        }
        w.Code(litCodes[256], lit[256]);
        add("second-level tables of three sizes", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // Short lengths with their distance codes, where the two codes fit
       // in the literal/length root together: every length without extra
       // bits (3-10) at distances up to the largest base the 32-bit loop
       // takes in one step (6145, 11 extra bits) and just past it (8193),
       // with their extra bits all clear and all set.
        std::vector<int> lit(286, 0), dist(30, 0);
        lit[257] = 1;
        for (int s = 258; s <= 264; s++) lit[s] = 4;
        lit['a'] = lit[256] = 5;
        for (int d : {25, 26}) dist[d] = 2;
        for (int d : {0, 1}) dist[d] = 3;
        for (int d : {4, 5, 6, 7}) dist[d] = 4;
        const auto litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
        BitWriter w;
        Bytes out = WriteStoredHistory(&w, 13);
        Dynamic::Plain(lit, dist).Write(&w, true);
        const struct { int symbol, base, extraBits; } distances[] = {
            {0, 1, 0}, {1, 2, 0}, {4, 5, 1}, {5, 7, 1}, {6, 9, 2}, {7, 13, 2}, {25, 6145, 11}, {26, 8193, 12}};
        for (int round = 0; round < 2; round++) {
            for (int s = 257; s <= 264; s++) {
                for (const auto& d : distances) {
                    const uint32_t extra = round == 0 ? 0 : (1u << d.extraBits) - 1;
                    w.Code(litCodes[s], lit[s]);
                    w.Code(distCodes[d.symbol], dist[d.symbol]);
                    w.Bits(extra, d.extraBits);
                    const size_t distance = size_t(d.base) + extra;
                    AppendMatch(&out, size_t(s - 254), distance);
                }
            }
        }
        w.Code(litCodes[256], lit[256]);
        add("short lengths with their distance codes", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // The same codes at every distance from 3 to 16, each match after a
       // literal, so that the bytes at and past the match's start are not
       // the match's own yet: a copy that reads any of them before writing
       // them (a match nearer than the words it copies) gives wrong bytes.
        std::vector<int> lit(286, 0), dist(30, 0);
        lit[257] = 1;
        for (int s = 258; s <= 264; s++) lit[s] = 4;
        lit['a'] = lit[256] = 5;
        for (int d : {2, 3}) dist[d] = 2;
        for (int d : {4, 5, 6, 7}) dist[d] = 3;
        const auto litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
        BitWriter w;
        Bytes out = WriteStoredHistory(&w, 14);
        Dynamic::Plain(lit, dist).Write(&w, true);
        const struct { int symbol, base, extraBits; } codes[] = {{2, 3, 0}, {3, 4, 0}, {4, 5, 1},
                                                                 {5, 7, 1}, {6, 9, 2}, {7, 13, 2}};
        for (int round = 0; round < 3; round++) {
            for (const auto& d : codes) {
                for (uint32_t extra = 0; extra < (1u << d.extraBits); extra++) {
                    for (int s = 257; s <= 264; s++) {
                        w.Code(litCodes['a'], lit['a']);
                        out.push_back('a');
                        w.Code(litCodes[s], lit[s]);
                        w.Code(distCodes[d.symbol], dist[d.symbol]);
                        w.Bits(extra, d.extraBits);
                        const size_t distance = size_t(d.base) + extra;
                        AppendMatch(&out, size_t(s - 254), distance);
                    }
                }
            }
        }
        w.Code(litCodes[256], lit[256]);
        add("short matches at distances 3 to 16 after a literal", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // The same for the distance code: five short codes, then 8 prefixes,
       // one holding codes down to 15 bits, the others two 9-bit codes each.
        std::vector<int> dist(30, 0);
        const int lengths[27] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 15, 9,
                                 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        for (int i = 0; i < 27; i++) dist[i] = lengths[i];
        const std::vector<int> lit = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}});
        const auto litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
        BitWriter w;
        Dynamic::Plain(lit, dist).Write(&w, true);
        Bytes out(100, 'a');
        for (int i = 0; i < 100; i++) w.Code(litCodes['a'], 1);
        // Distances 1, 5, 49, 65 and 97: codes of 1, 5, 15, 15 and 9 bits.
        for (auto [symbol, extraBits] : {std::pair{0, 0}, {4, 1}, {11, 4}, {12, 5}, {13, 5}}) {
            w.Code(litCodes[257], 2);
            w.Code(distCodes[symbol], dist[symbol]);
            w.Bits(0, extraBits);
            out.insert(out.end(), 3, 'a');
        }
        w.Code(litCodes[256], 2);
        add("most second-level distance tables", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // Every distance from 1 to 40 and a few longer ones, each with
       // lengths around the word sizes copies are made of, the copies
       // starting at every phase: short distances repeat a pattern, longer
       // ones copy history, and the two must give the same bytes.
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        uint64_t seed = 21;
        Bytes out;
        auto literal = [&](uint8_t b) {
            fixed.Lit(&w, b);
            out.push_back(b);
        };
        for (int i = 0; i < 300; i++) literal(uint8_t(qwtest::Random32(&seed)));
        std::vector<size_t> distances;
        for (size_t d = 1; d <= 40; d++) distances.push_back(d);
        for (size_t d : {47, 48, 63, 64, 65, 100, 255, 256, 257}) distances.push_back(d);
        for (size_t distance : distances) {
            for (size_t length : {3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 41, 64, 100, 257, 258}) {
                FixedMatch(fixed, &w, length, distance);
                AppendMatch(&out, length, distance);
                literal(uint8_t(qwtest::Random32(&seed)));
            }
        }
        fixed.Lit(&w, 256);
        add("every short distance", w.Finish(), InflateStatus::StreamEnd, out);
    }
    {  // The same distance one byte too early.
        BitWriter w;
        w.Bits(0, 3);
        w.Align();
        for (uint8_t b : {0xFF, 0x7F, 0x00, 0x80}) w.Byte(b);
        for (uint8_t b : RandomBytes(32767, 8)) w.Byte(b);
        w.Bits(1, 1);
        w.Bits(1, 2);
        fixed.Lit(&w, 257);
        fixed.Dist(&w, 29);
        w.Bits(8191, 13);
        fixed.Lit(&w, 256);
        add("distance 32768 with 32767 bytes before", w.Finish(), InflateStatus::BadData);
    }

    auto fixedBlock = [&](std::initializer_list<int> lits, std::function<void(BitWriter*)> more = {}) {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        for (int s : lits) fixed.Lit(&w, s);
        if (more) more(&w);
        return w.Finish();
    };
    add("distance beyond the start", fixedBlock({'a', 257}, [&](BitWriter* w) {
            fixed.Dist(w, 1);
            fixed.Lit(w, 256);
        }), InflateStatus::BadData);
    add("fixed length symbol 286", fixedBlock({'a', 286, 256}), InflateStatus::BadData);
    add("fixed distance symbol 30", fixedBlock({'a', 257}, [&](BitWriter* w) {
            fixed.Dist(w, 30);
            fixed.Lit(w, 256);
        }), InflateStatus::BadData);
    add("block type 3", [] {
        BitWriter w;
        w.Bits(7, 3);
        w.Bits(0, 16);
        return w.Finish();
    }(), InflateStatus::BadData);
    add("stored length check wrong", [] {
        BitWriter w;
        w.Bits(1, 3);
        for (int b : {3, 0, 0xFC, 0xFE, 0x61, 0x62, 0x63}) w.Byte(uint8_t(b));  // then "abc"
        return w.Finish();
    }(), InflateStatus::BadData);

    auto dynamicBlock = [&](const Dynamic& d) {
        BitWriter w;
        d.Write(&w, true);
        w.Bits(0, 32);  // whatever follows, the header is already wrong
        return w.Finish();
    };
    const std::vector<int> okLit = Lengths(257, {{'a', 1}, {256, 1}});
    {
        Dynamic d = Dynamic::Plain(Lengths(287, {{'a', 1}, {256, 1}}), {1});
        add("287 literal/length codes", dynamicBlock(d), InflateStatus::BadData);
        d = Dynamic::Plain(okLit, std::vector<int>(31, 5));
        add("31 distance codes", dynamicBlock(d), InflateStatus::BadData);
        d = Dynamic::Plain(okLit, {0});
        for (int s = 0; s < 16; s++) d.codeLenLengths[s] = 3;
        add("code-length code over-subscribed", dynamicBlock(d), InflateStatus::BadData);
        d = Dynamic::Plain(okLit, {0});
        d.codeLenLengths[15] = 0;
        add("code-length code incomplete", dynamicBlock(d), InflateStatus::BadData);
        add("literal/length code over-subscribed",
            dynamicBlock(Dynamic::Plain(Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), {0})), InflateStatus::BadData);
        add("literal/length code incomplete",
            dynamicBlock(Dynamic::Plain(Lengths(257, {{'a', 2}, {256, 2}}), {0})), InflateStatus::BadData);
        add("no end-of-block code", dynamicBlock(Dynamic::Plain(Lengths(257, {{'a', 1}, {'b', 1}}), {0})),
            InflateStatus::BadData);
        add("distance code incomplete", dynamicBlock(Dynamic::Plain(okLit, {1, 2})), InflateStatus::BadData);
        add("distance code over-subscribed", dynamicBlock(Dynamic::Plain(okLit, {1, 1, 1})), InflateStatus::BadData);
        d = Dynamic::Plain(okLit, {0});
        d.codeLenLengths.assign(19, 0);
        d.codeLenLengths[16] = d.codeLenLengths[1] = 1;
        d.sequence = {{16, 0}};
        add("repeat with nothing before", dynamicBlock(d), InflateStatus::BadData);
        d.codeLenLengths.assign(19, 0);
        d.codeLenLengths[18] = d.codeLenLengths[1] = 1;
        d.sequence = {{18, 127}, {18, 127}};
        add("repeat past the last length", dynamicBlock(d), InflateStatus::BadData);
    }

    // Broken wrappers and endings.
    const Bytes emptyFixed = fixedBlock({256});
    auto withHeader = [&](Bytes header, const Bytes& body) {
        header.insert(header.end(), body.begin(), body.end());
        qwtest::PutBe32(&header, 1);
        return header;
    };
    cases.push_back({"method 7", withHeader(ZlibHeader(0x77), emptyFixed), InflateStatus::BadHeader, {}});
    cases.push_back({"window 64 KiB", withHeader(ZlibHeader(0x88), emptyFixed), InflateStatus::BadHeader, {}});
    cases.push_back({"check bits wrong", withHeader({0x78, 0x9D}, emptyFixed), InflateStatus::BadHeader, {}});
    cases.push_back({"preset dictionary", withHeader(ZlibHeader(0x78, 0xA0), emptyFixed), InflateStatus::BadHeader, {}});
    cases.push_back({"Adler-32 wrong", Wrap(fixedBlock({'a', 256}), {'a'}, 1), InflateStatus::BadAdler, {}});
    cases.push_back({"empty input", {}, InflateStatus::Truncated, {}});
    cases.push_back({"header only", ZlibHeader(), InflateStatus::Truncated, {}});
    {
        Bytes noEnd = ZlibHeader();
        const Bytes body = fixedBlock({'a', 'b'});
        noEnd.insert(noEnd.end(), body.begin(), body.end());
        cases.push_back({"block without its end", noEnd, InflateStatus::Truncated, {}});
        Bytes noAdler = ZlibHeader();
        const Bytes done = fixedBlock({'a', 256});
        noAdler.insert(noAdler.end(), done.begin(), done.end());
        cases.push_back({"no Adler-32", noAdler, InflateStatus::Truncated, {}});
    }
    return cases;
}

// The size the caller expects sizes the window: none (the sliding window),
// exact (a window just big enough), too small (the window must grow in the
// middle of the stream, keeping every byte a distance may reach), too big,
// and far bigger (the larger sliding window of long streams).
TEST(Inflate, HandMadeStreamsAgreeWithZlib) {
    for (const HandCase& c : HandCases()) {
        SCOPED_TRACE(c.name);
        Bytes theirs;
        const bool zlibAccepts = ZlibInflate(c.stream, &theirs);
        EXPECT_EQ(zlibAccepts, c.expected == InflateStatus::StreamEnd) << "the case is not what it claims";
        if (c.expected == InflateStatus::StreamEnd) EXPECT_TRUE(theirs == c.output);
        const uint64_t size = c.output.size();
        for (uint64_t hint : {uint64_t(0), size, size / 2, uint64_t(1), uint64_t(20000), size + 5000, uint64_t(64) << 20}) {
            SCOPED_TRACE("expected size " + std::to_string(hint));
            Bytes ours;
            EXPECT_EQ(InflateAll(c.stream, {c.stream.size() / 3}, 777, &ours, hint), c.expected);
            if (c.expected == InflateStatus::StreamEnd) EXPECT_TRUE(ours == c.output);
        }
    }
}

}  // namespace
