#include "inflate.h"

#include <cstdlib>
#include <cstring>

#include "checksums.h"
#include "huffman.h"
#include "inflate_bits.h"
#include "inflate_fast.h"

namespace qwpng {

namespace {

constexpr size_t kHistory = 32768;  // the farthest a distance can reach back
constexpr size_t kMaxMatch = 258;   // the longest a single symbol can write
// The sliding window: the history plus a working area the output is
// decoded into between slides. Kept, with the tables in a block of their
// own, under about 120 KiB: some heaps (Wine's, measured) hand out bigger
// blocks as fresh memory each time, which costs more than decoding a small
// image. A bigger area would save only a 32 KiB move per area of output.
constexpr size_t kWorkArea = 80 * 1024;
constexpr size_t kSlidingWindow = kHistory + kWorkArea + kMaxMatch;
// A stream expected to make much more output than that slides a window
// with a bigger working area: the moves took 0.4 bytes per byte of output,
// up to a tenth of a large screenshot's inflate time, and the one fresh
// block is nothing beside the time such a stream takes.
constexpr uint64_t kLargeStream = uint64_t(4) << 20;
constexpr size_t kLargeWorkArea = 256 * 1024;
constexpr size_t kLargeSlidingWindow = kHistory + kLargeWorkArea + kMaxMatch;

// Format note: the code-length code's lengths are sent in this order, so
// that the rarely used ones can be left off the end.
const uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

InflateStatus Fail(Inflater* s, InflateStatus status) {
    if (s->failure == InflateStatus::Ok) s->failure = status;
    return s->failure;
}

// ---- Input -----------------------------------------------------------------
// Format note: deflate fills each byte from its least significant bit, so the
// bit buffer takes bytes in at the top and hands bits out at the bottom.
// Huffman codes are sent most significant bit first, which is why the tables
// are indexed by bit-reversed codes; every other field is sent LSB first.

bool NextPiece(Inflater* s) {
    if (s->inputDone) return false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!s->source(s->sourceUser, &data, &size)) {
        Fail(s, InflateStatus::SourceError);
        s->inputDone = true;
        return false;
    }
    if (size == 0) {
        s->inputDone = true;
        return false;
    }
    s->inputBefore += uint64_t(s->inEnd - s->pieceStart);
    s->pieceStart = data;
    s->in = data;
    s->inEnd = data + size;
    return true;
}

uint64_t InputUsed(const Inflater* s) {
    return s->inputBefore + uint64_t(s->in - s->pieceStart);
}

// Tops the bit buffer up to at least kRefillBits, fewer only at the end of
// the input. With a word's bytes at hand it takes them in one load: the bits above
// bitCount then hold part of the next unread byte, which is harmless because
// that byte is ORed into the same place when it is read.
void Refill(Inflater* s) {
    while (s->bitCount < kRefillBits) {
        size_t avail = size_t(s->inEnd - s->in);
        if (avail >= sizeof(BitBuffer)) {
            s->in = RefillWord(s->in, &s->bitBuf, &s->bitCount);
            return;
        }
        if (avail == 0) {
            if (!NextPiece(s)) return;
            continue;
        }
        s->bitBuf |= BitBuffer(*s->in++) << s->bitCount;
        s->bitCount += 8;
    }
}

bool NeedBits(Inflater* s, unsigned n) {
    if (s->bitCount < n) Refill(s);
    return s->bitCount >= n;
}

uint32_t PeekBits(const Inflater* s, unsigned n) {
    return uint32_t(s->bitBuf & ((BitBuffer(1) << n) - 1));
}

void DropBits(Inflater* s, unsigned n) {
    qwpng::DropBits(&s->bitBuf, &s->bitCount, n);
}

// Takes n bits that must already be in the buffer; false if they are not
// (the input ended).
bool TakeBits(Inflater* s, unsigned n, uint32_t* value) {
    if (n > s->bitCount) return false;
    *value = PeekBits(s, n);
    DropBits(s, n);
    return true;
}

bool GetBits(Inflater* s, unsigned n, uint32_t* value) {
    return NeedBits(s, n) && TakeBits(s, n, value);
}

// Decodes one symbol from the bits already in the buffer; false when the
// input ended inside the code. Bits past the end of the input read as zero,
// so a short code is still found; the length check tells the rest.
// Only the code is dropped; a length's or distance's extra bits are left
// for the caller.
bool DecodeSymbol(Inflater* s, const HuffEntry* table, unsigned rootBits, HuffEntry* out) {
    HuffEntry e = RootEntry(table, rootBits, s->bitBuf);
    if (e & kLink) {
        if (rootBits > s->bitCount) return false;
        e = LinkedEntry(table, rootBits, e, s->bitBuf);
    }
    const unsigned codeBits = EntrySymbolBits(e);
    if (codeBits > s->bitCount) return false;
    DropBits(s, codeBits);
    *out = e;
    return true;
}

// ---- Block headers ---------------------------------------------------------

InflateStatus ReadZlibHeader(Inflater* s) {
    if (!NeedBits(s, 16)) return Fail(s, InflateStatus::Truncated);
    unsigned cmf = PeekBits(s, 8);
    unsigned flg = (s->bitBuf >> 8) & 0xFF;
    // Method 8 (deflate), window at most 32 KiB, the two bytes a multiple of
    // 31 read as a big-endian number, and no preset dictionary (PNG has none).
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20) != 0) {
        return Fail(s, InflateStatus::BadHeader);
    }
    DropBits(s, 16);
    s->mode = Inflater::Mode::BlockHeader;
    return InflateStatus::Ok;
}

InflateStatus LoadFixedTables(Inflater* s) {
    if (s->fixedTablesLoaded) return InflateStatus::Ok;
    // Format note: the fixed code lists 288 literal/length and 32 distance
    // symbols so that both codes are complete; 286, 287, 30 and 31 are
    // never valid in the data.
    uint8_t lengths[288];
    unsigned i = 0;
    for (; i < 144; i++) lengths[i] = 8;
    for (; i < 256; i++) lengths[i] = 9;
    for (; i < 280; i++) lengths[i] = 7;
    for (; i < 288; i++) lengths[i] = 8;
    uint8_t distLengths[32];
    for (i = 0; i < 32; i++) distLengths[i] = 5;
    s->literalPairs = 0;
    if (!BuildHuffTable(lengths, 288, CodeKind::LitLen, s->tables->litLen(), kLitLenTableSize) ||
        !BuildHuffTable(distLengths, 32, CodeKind::Dist, s->tables->dist(), kDistTableSize)) {
        return Fail(s, InflateStatus::BadData);  // cannot happen: the fixed code is complete
    }
    s->fixedTablesLoaded = true;
    return InflateStatus::Ok;
}

InflateStatus ReadDynamicTables(Inflater* s) {
    uint32_t hlit, hdist, hclen;
    if (!GetBits(s, 5, &hlit) || !GetBits(s, 5, &hdist) || !GetBits(s, 4, &hclen)) {
        return Fail(s, InflateStatus::Truncated);
    }
    const unsigned litCount = hlit + 257, distCount = hdist + 1, codeLenCount = hclen + 4;
    // The 5-bit fields can say 288 and 32, but there are no such symbols.
    if (litCount > 286 || distCount > 30) return Fail(s, InflateStatus::BadData);

    uint8_t codeLenLengths[19] = {0};
    for (unsigned i = 0; i < codeLenCount; i++) {
        uint32_t v;
        if (!GetBits(s, 3, &v)) return Fail(s, InflateStatus::Truncated);
        codeLenLengths[kCodeLenOrder[i]] = uint8_t(v);
    }
    s->fixedTablesLoaded = false;
    if (!BuildHuffTable(codeLenLengths, 19, CodeKind::CodeLen, s->tables->codeLen(),
                        InflateTables::kCodeLenSize)) {
        return Fail(s, InflateStatus::BadData);
    }

    // Format note: the literal/length and distance lengths form one sequence;
    // a repeat may run from the first set into the second.
    uint8_t lengths[286 + 30];
    const unsigned total = litCount + distCount;
    unsigned n = 0;
    const HuffEntry* const codeLen = s->tables->codeLen();
    while (n < total) {
        HuffEntry e;
        if (size_t(s->inEnd - s->in) >= sizeof(BitBuffer)) {
            // One word of input tops the buffer up past the longest code
            // (7 bits, never behind a link) and its extra bits (7): a block
            // has a few hundred of these, and the careful path's calls
            // were a fifth of the time its tables took.
            static_assert(kCodeLenRootBits + 7 <= kRefillBits, "a code-length code and its extra bits per refill");
            s->in = RefillWord(s->in, &s->bitBuf, &s->bitCount);
            e = RootEntry(codeLen, kCodeLenRootBits, s->bitBuf);
            DropBits(s, EntryTotalBits(e));
        } else {
            if (s->bitCount < 14) Refill(s);  // the longest code-length code plus its extra bits
            if (!DecodeSymbol(s, codeLen, kCodeLenRootBits, &e)) return Fail(s, InflateStatus::Truncated);
        }
        if ((e & kLiteral) == 0) return Fail(s, InflateStatus::BadData);
        const unsigned symbol = EntryValue(e);
        if (symbol < 16) {
            lengths[n++] = uint8_t(symbol);
            continue;
        }
        uint32_t extra;
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {  // repeat the previous length 3-6 times
            if (n == 0) return Fail(s, InflateStatus::BadData);
            value = lengths[n - 1];
            if (!TakeBits(s, 2, &extra)) return Fail(s, InflateStatus::Truncated);
            repeat = 3 + extra;
        } else if (symbol == 17) {  // 3-10 zeros
            if (!TakeBits(s, 3, &extra)) return Fail(s, InflateStatus::Truncated);
            repeat = 3 + extra;
        } else {  // 11-138 zeros
            if (!TakeBits(s, 7, &extra)) return Fail(s, InflateStatus::Truncated);
            repeat = 11 + extra;
        }
        if (repeat > total - n) return Fail(s, InflateStatus::BadData);
        memset(lengths + n, value, repeat);
        n += repeat;
    }
    // Every block ends with the end-of-block symbol, so it must have a code.
    if (lengths[256] == 0) return Fail(s, InflateStatus::BadData);
    s->literalPairs = 0;
    if (!BuildHuffTable(lengths, litCount, CodeKind::LitLen, s->tables->litLen(), kLitLenTableSize) ||
        !BuildHuffTable(lengths + litCount, distCount, CodeKind::Dist, s->tables->dist(), kDistTableSize)) {
        return Fail(s, InflateStatus::BadData);
    }
    return InflateStatus::Ok;
}

// Before each block header, the one place a stream can go on using input
// without producing output: whether it may read another block. While the
// caller reads, no more than kMaxInputWithoutOutput bytes of input in a row
// may yield nothing; once it only finishes the stream, its input limit
// holds instead. `produced` is the output so far.
bool MayReadBlock(Inflater* s, uint64_t produced) {
    const uint64_t used = InputUsed(s);
    if (s->inputStop != UINT64_MAX) return used <= s->inputStop;
    if (produced != s->producedAtMark) {
        s->producedAtMark = produced;
        s->inputAtMark = used;
        return true;
    }
    return used - s->inputAtMark <= kMaxInputWithoutOutput;
}

InflateStatus ReadBlockHeader(Inflater* s) {
    uint32_t header;
    if (!GetBits(s, 3, &header)) return Fail(s, InflateStatus::Truncated);
    s->lastBlock = (header & 1) != 0;
    switch (header >> 1) {
    case 0: {
        // Format note: a stored block's length starts at the next byte
        // boundary; the bits left in the current byte are skipped. The
        // buffer then holds whole bytes only.
        DropBits(s, s->bitCount & 7);
        uint32_t len, nlen;
        if (!GetBits(s, 16, &len) || !GetBits(s, 16, &nlen)) return Fail(s, InflateStatus::Truncated);
        if (len != (~nlen & 0xFFFF)) return Fail(s, InflateStatus::BadData);
        s->storedLeft = len;
        s->mode = Inflater::Mode::Stored;
        return InflateStatus::Ok;
    }
    case 1: {
        InflateStatus st = LoadFixedTables(s);
        if (st != InflateStatus::Ok) return st;
        s->mode = Inflater::Mode::Huffman;
        return InflateStatus::Ok;
    }
    case 2: {
        InflateStatus st = ReadDynamicTables(s);
        if (st != InflateStatus::Ok) return st;
        s->mode = Inflater::Mode::Huffman;
        return InflateStatus::Ok;
    }
    default:
        return Fail(s, InflateStatus::BadData);  // block type 3 is reserved
    }
}

void EndBlock(Inflater* s) {
    s->mode = s->lastBlock ? Inflater::Mode::Trailer : Inflater::Mode::BlockHeader;
}

// ---- Block data ------------------------------------------------------------

InflateStatus CopyStored(Inflater* s) {
    while (s->storedLeft > 0 && s->writePos < s->windowSize) {
        if (s->bitCount >= 8) {  // bytes the bit buffer already took in come first
            s->window[s->writePos++] = uint8_t(s->bitBuf);
            DropBits(s, 8);
            s->storedLeft--;
            continue;
        }
        // Whatever the buffer still holds belongs to bytes copied below.
        s->bitBuf = 0;
        s->bitCount = 0;
        if (s->in == s->inEnd && !NextPiece(s)) return Fail(s, InflateStatus::Truncated);
        size_t n = size_t(s->inEnd - s->in);
        if (n > s->storedLeft) n = s->storedLeft;
        if (n > s->windowSize - s->writePos) n = s->windowSize - s->writePos;
        memcpy(s->window + s->writePos, s->in, n);
        s->in += n;
        s->writePos += n;
        s->storedLeft -= uint32_t(n);
    }
    if (s->storedLeft == 0) EndBlock(s);
    return InflateStatus::Ok;
}

// Decodes symbols until the block ends or the window has no room for the
// longest match. The fast loop does the bulk; this careful loop takes the
// symbols near the end of an input piece (which may straddle two pieces)
// and near the end of the window, one at a time. The buffer is topped up
// before each field (a code of up to 15 bits, or up to 13 extra bits), so
// only the end of the input can make a field come up short.
InflateStatus DecodeHuffman(Inflater* s) {
    uint8_t* const window = s->window;
    const size_t limit = s->windowSize - kMaxMatch;
    const HuffEntry* const litLen = s->tables->litLen();
    const HuffEntry* const dist = s->tables->dist();
    size_t pos = s->writePos;
    InflateStatus status = InflateStatus::Ok;
    while (pos <= limit) {
        if (size_t(s->inEnd - s->in) >= kFastInputBytes) {
            const FastStop stop = InflateFast(s, &pos, limit);
            if (stop == FastStop::EndOfBlock) {
                EndBlock(s);
                break;
            }
            if (stop == FastStop::BadData) {
                status = Fail(s, InflateStatus::BadData);
                break;
            }
            if (pos > limit) break;
        }
        if (s->bitCount < kMaxCodeBits) Refill(s);
        HuffEntry e;
        if (!DecodeSymbol(s, litLen, kLitLenRootBits, &e)) {
            status = Fail(s, InflateStatus::Truncated);
            break;
        }
        if (e & kLiteral) {
            window[pos++] = uint8_t(EntryValue(e));
            continue;
        }
        if (e & kEndOfBlock) {
            EndBlock(s);
            break;
        }
        if ((e & kLength) == 0) {
            status = Fail(s, InflateStatus::BadData);
            break;
        }
        if (!NeedBits(s, ExtraBits(e))) {
            status = Fail(s, InflateStatus::Truncated);
            break;
        }
        const size_t length = BasePlusExtra(e, s->bitBuf);
        DropBits(s, ExtraBits(e));
        if (s->bitCount < kMaxCodeBits) Refill(s);
        HuffEntry d;
        if (!DecodeSymbol(s, dist, kDistRootBits, &d)) {
            status = Fail(s, InflateStatus::Truncated);
            break;
        }
        if ((d & kDistance) == 0) {
            status = Fail(s, InflateStatus::BadData);
            break;
        }
        if (!NeedBits(s, ExtraBits(d))) {
            status = Fail(s, InflateStatus::Truncated);
            break;
        }
        const size_t distance = BasePlusExtra(d, s->bitBuf);
        DropBits(s, ExtraBits(d));
        if (!DistanceInWindow(distance, pos)) {
            status = Fail(s, InflateStatus::BadData);
            break;
        }
        // Byte by byte on purpose: a distance shorter than the length repeats
        // the bytes just written.
        const uint8_t* from = window + pos - distance;
        for (size_t i = 0; i < length; i++) window[pos + i] = from[i];
        pos += length;
    }
    s->writePos = pos;
    return status;
}

InflateStatus ReadTrailer(Inflater* s) {
    DropBits(s, s->bitCount & 7);  // the Adler-32 starts on a byte boundary
    uint32_t stored = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t byte;
        if (!GetBits(s, 8, &byte)) return Fail(s, InflateStatus::Truncated);
        stored = (stored << 8) | byte;  // big-endian, unlike the deflate fields
    }
    if (stored != s->adler) return Fail(s, InflateStatus::BadAdler);
    s->mode = Inflater::Mode::Done;
    return InflateStatus::Ok;
}

// Decompresses into the window, all of whose bytes have been read. Returns
// Ok with new bytes, or Ok with none once the stream has ended. The trailer
// is checked in a call of its own, so every byte of the data has been handed
// out before a missing or wrong checksum is reported.
InflateStatus Produce(Inflater* s) {
    if (s->failure != InflateStatus::Ok) return s->failure;
    if (s->mode == Inflater::Mode::Done) return InflateStatus::Ok;
    if (s->mode == Inflater::Mode::Trailer) return ReadTrailer(s);

    if (s->windowSize < kSlidingWindow) {
        // A window sized to the expected output, which the stream outruns:
        // it cannot slide (it may hold less than the history), so it grows.
        if (s->writePos + kMaxMatch > s->windowSize) {
            // The working block stays where it is: the caller's part of it is in use.
            uint8_t* grown = static_cast<uint8_t*>(std::malloc(kSlidingWindow + kCopySlack));
            if (grown == nullptr) return Fail(s, InflateStatus::OutOfMemory);
            memcpy(grown, s->window, s->writePos);
            s->window = s->grownWindow = grown;
            s->windowSize = kSlidingWindow;
        }
    } else if (s->windowSize - s->writePos < (s->windowSize - kHistory - kMaxMatch) / 2) {
        // Keep the last 32 KiB as history and reuse the rest, once less than
        // half of the working area is left.
        memmove(s->window, s->window + s->writePos - kHistory, kHistory);
        s->writePos = s->readPos = kHistory;
    }

    const size_t start = s->writePos;
    InflateStatus status = InflateStatus::Ok;
    bool stopped = false;
    while (status == InflateStatus::Ok && s->writePos + kMaxMatch <= s->windowSize) {
        switch (s->mode) {
        case Inflater::Mode::ZlibHeader: status = ReadZlibHeader(s); break;
        case Inflater::Mode::BlockHeader:
            if (!MayReadBlock(s, s->produced + (s->writePos - start))) {
                // Output made before the run of empty blocks is handed out
                // first; the stream fails when more is asked of it. When
                // finishing, the stream simply ends here, unchecked.
                if (s->inputStop == UINT64_MAX && s->writePos == start) status = Fail(s, InflateStatus::BadData);
                stopped = true;
                break;
            }
            status = ReadBlockHeader(s);
            break;
        case Inflater::Mode::Stored: status = CopyStored(s); break;
        case Inflater::Mode::Huffman: status = DecodeHuffman(s); break;
        case Inflater::Mode::Trailer:
        case Inflater::Mode::Done: break;
        }
        if (stopped || s->mode == Inflater::Mode::Trailer || s->mode == Inflater::Mode::Done) break;
    }
    s->produced += s->writePos - start;
    if (status == InflateStatus::Ok && s->mode == Inflater::Mode::Trailer && s->writePos == start) {
        status = ReadTrailer(s);
    }
    return status;
}

}  // namespace

Inflater::~Inflater() {
    std::free(block);
    std::free(grownWindow);
}

namespace {

// The parts of the working block start a cache line apart, each as aligned
// as the block.
constexpr size_t kPartAlignment = 64;
size_t AlignPart(size_t n) { return (n + kPartAlignment - 1) & ~(kPartAlignment - 1); }

}  // namespace

bool InflateInit(Inflater* s, InflateSourceFn source, void* sourceUser, uint64_t expectedSize,
                 size_t callerBytes) {
    if (s->block != nullptr) return false;  // one stream per Inflater
    s->source = source;
    s->sourceUser = sourceUser;

    // The whole expected output, if that is smaller than the sliding
    // window (a small image needs a few KiB, not 112); the room for the
    // longest match after it lets the stream end without growing.
    s->windowSize = expectedSize >= kLargeStream ? kLargeSlidingWindow : kSlidingWindow;
    if (expectedSize != 0 && expectedSize < kSlidingWindow - kMaxMatch) {
        s->windowSize = size_t(expectedSize) + kMaxMatch;
    }
    // One block, each part on a boundary of its own: the tables, the
    // caller's part, the window.
    const size_t callerAt = AlignPart(sizeof(InflateTables));
    const size_t windowBytes = s->windowSize + kCopySlack;
    if (callerBytes > SIZE_MAX - callerAt - windowBytes - kPartAlignment) {
        s->failure = InflateStatus::OutOfMemory;
        return false;
    }
    const size_t windowAt = AlignPart(callerAt + callerBytes);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(windowAt + windowBytes));
    if (block == nullptr) {
        s->failure = InflateStatus::OutOfMemory;
        return false;
    }
    s->block = block;
    s->tables = reinterpret_cast<InflateTables*>(block);
    s->callerMemory = block + callerAt;
    s->window = block + windowAt;
    return true;
}

InflateStatus InflateRead(Inflater* s, uint8_t* dest, size_t size, size_t* copied) {
    size_t done = 0;
    InflateStatus status = InflateStatus::Ok;
    // Output made before the stream failed is handed out first, so that a
    // request it satisfies succeeds whether or not the failure was reached
    // in the same call to Produce (a small image's window holds all of it).
    InflateStatus failure = InflateStatus::Ok;
    while (done < size) {
        size_t avail = s->writePos - s->readPos;
        if (avail == 0) {
            if (failure != InflateStatus::Ok) {
                status = failure;
                break;
            }
            failure = Produce(s);
            if (failure == InflateStatus::Ok && s->writePos == s->readPos && s->mode == Inflater::Mode::Done) {
                status = InflateStatus::StreamEnd;
                break;
            }
            continue;
        }
        if (avail > size - done) avail = size - done;
        s->adler = Adler32Copy(s->adler, dest + done, s->window + s->readPos, avail);
        s->readPos += avail;
        done += avail;
    }
    if (copied != nullptr) *copied = done;
    return status;
}

void InflateReadBufferedAdding(Inflater* s, uint8_t* dest, size_t size, const uint8_t* addend) {
    s->adler = Adler32CopyAdding(s->adler, dest, s->window + s->readPos, size, addend);
    s->readPos += size;
}

InflateStatus InflateFinish(Inflater* s, uint64_t discardLimit, uint64_t inputLimit) {
    const uint64_t used = InputUsed(s);
    s->inputStop = inputLimit < UINT64_MAX - used ? used + inputLimit : UINT64_MAX;
    uint64_t discarded = 0;
    for (;;) {
        discarded += s->writePos - s->readPos;
        s->adler = Adler32(s->adler, s->window + s->readPos, s->writePos - s->readPos);
        s->readPos = s->writePos;
        if (s->failure != InflateStatus::Ok) return s->failure;
        if (s->mode == Inflater::Mode::Done || discarded > discardLimit) return InflateStatus::Ok;
        if (InputUsed(s) > s->inputStop) return InflateStatus::Ok;
        InflateStatus status = Produce(s);
        if (status != InflateStatus::Ok) return status;
    }
}

}  // namespace qwpng
