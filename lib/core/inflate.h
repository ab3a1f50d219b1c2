// Streaming zlib (RFC 1950) / deflate (RFC 1951) decompressor.
//
// The compressed bytes come from a source callback one piece at a time (for
// PNG: one IDAT chunk after another), so a stream split anywhere decodes the
// same as a whole one. Decompressed bytes are read out in whatever amounts
// the caller needs; inside, they go to a window: the whole output when the
// caller expects little of it, otherwise one that slides, keeping the 32 KiB
// of history back-references may reach, so memory does not grow with the
// size of the data.
//
// Decoding is table-driven: each Huffman code has a lookup table indexed by
// the next kLitLenRootBits / kDistRootBits bits of input, with second-level
// tables for longer codes; bits are taken from a buffer of one machine word
// that is topped up a word at a time.
#ifndef QWPNG_INFLATE_H
#define QWPNG_INFLATE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "huffman.h"

namespace qwpng {

enum class InflateStatus {
    Ok,
    StreamEnd,    // the stream ended (checksum verified) before the bytes asked for
    Truncated,    // the input ran out inside the stream
    BadHeader,    // zlib header: method, window size, check bits or preset dictionary
    BadData,      // invalid deflate data
    BadAdler,     // the Adler-32 of the data does not match the stream's
    SourceError,  // the source callback failed
    OutOfMemory,
};

// Hands out the next piece of compressed input. Sets *size to 0 at the end
// of the input; returns false on failure (the inflater then stops with
// SourceError). A piece must stay valid until the next call.
typedef bool (*InflateSourceFn)(void* user, const uint8_t** data, size_t* size);

// The bit buffer is a machine word: 64 bits on 64-bit targets, 32 on i686,
// where 64-bit shifts and ORs take several instructions and registers.
// QWPNG_NARROW_BIT_BUFFER picks the 32-bit one anywhere, so that the tests
// run it natively too.
#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(QWPNG_NARROW_BIT_BUFFER)
typedef uint64_t BitBuffer;
#else
typedef uint32_t BitBuffer;
#endif
constexpr unsigned kBitBufferBits = 8 * sizeof(BitBuffer);
// A refill leaves at least this many bits (56 or 24), fewer only at the end
// of the input.
constexpr unsigned kRefillBits = kBitBufferBits - 8;

// Little-endian load of one bit-buffer word: a single load (compilers do
// not always merge byte loads into one).
inline BitBuffer LoadBitWord(const uint8_t* p) {
    BitBuffer v;
    memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = sizeof v == 8 ? BitBuffer(__builtin_bswap64(v)) : BitBuffer(__builtin_bswap32(uint32_t(v)));
#endif
    return v;
}

// The decoding tables, in one array at fixed offsets: a loop can address
// all of them from one register, an index plus a constant.
struct InflateTables {
    static constexpr size_t kLitLenAt = 0;
    static constexpr size_t kDistAt = kLitLenAt + kLitLenTableSize;
    static constexpr size_t kCodeLenAt = kDistAt + kDistTableSize;
    static constexpr size_t kCodeLenSize = size_t(1) << kCodeLenRootBits;
    // The root of litLen with two literals in one entry wherever both
    // codes fit in the root bits (inflate_fast.cpp).
    static constexpr size_t kPairsAt = kCodeLenAt + kCodeLenSize;
    static constexpr size_t kPairsSize = size_t(1) << kLitLenRootBits;
    HuffEntry entries[kPairsAt + kPairsSize];

    HuffEntry* litLen() { return entries + kLitLenAt; }
    HuffEntry* dist() { return entries + kDistAt; }
    HuffEntry* codeLen() { return entries + kCodeLenAt; }
    HuffEntry* literalPairs() { return entries + kPairsAt; }
};

struct Inflater {
    InflateSourceFn source = nullptr;
    void* sourceUser = nullptr;
    const uint8_t* in = nullptr;  // current input piece
    const uint8_t* inEnd = nullptr;
    bool inputDone = false;

    BitBuffer bitBuf = 0;  // next input bits, least significant first
    unsigned bitCount = 0;

    // The working memory is one block (`block`): the tables, the caller's
    // part (InflateInit), then the window. A window the stream outruns
    // moves to a block of its own, `grownWindow`.
    void* block = nullptr;
    uint8_t* grownWindow = nullptr;
    uint8_t* callerMemory = nullptr;

    InflateTables* tables = nullptr;
    bool fixedTablesLoaded = false;  // the tables hold the fixed code; a dynamic block clears this
    uint8_t literalPairs = 0;  // for the litLen code now in the tables: 0 not looked at yet, else InflateFast's

    // [0, readPos) history, [readPos, writePos) not yet read. A window
    // smaller than the sliding size holds all the output so far; it grows
    // to the sliding size if the stream outruns it.
    uint8_t* window = nullptr;
    size_t windowSize = 0;
    size_t readPos = 0;
    size_t writePos = 0;

    // The input used so far, counted per piece and read out only between
    // blocks, so that the work a stream does without output is bounded
    // at no cost to the decoding loops.
    uint64_t inputBefore = 0;  // the pieces before the current one
    const uint8_t* pieceStart = nullptr;
    uint64_t produced = 0;  // output bytes so far
    uint64_t producedAtMark = 0;  // the output and input at the last block
    uint64_t inputAtMark = 0;     // header that followed new output
    uint64_t inputStop = UINT64_MAX;  // set by InflateFinish

    enum class Mode { ZlibHeader, BlockHeader, Stored, Huffman, Trailer, Done };
    Mode mode = Mode::ZlibHeader;
    bool lastBlock = false;
    uint32_t storedLeft = 0;
    // Of the output read out or discarded so far (summed as it is copied
    // out): all of it whenever [readPos, writePos) is empty.
    uint32_t adler = 1;
    InflateStatus failure = InflateStatus::Ok;  // sticky once set

    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater();
};

// Prepares a newly constructed `inf` to read one zlib stream from `source`. `expectedSize` (the
// decompressed size the caller will read, if known; 0 if not) only sizes the
// window: a small stream gets one just big enough, and a longer stream than
// expected still decodes. `callerBytes` more of working memory, for the
// caller's own use while `inf` lives, come in the same block, at
// `inf->callerMemory` (as aligned as malloc's blocks): a decode then takes
// its memory in one piece, which heaps hand out and take back more cheaply
// than several. Returns false when out of memory.
bool InflateInit(Inflater* inf, InflateSourceFn source, void* sourceUser, uint64_t expectedSize,
                 size_t callerBytes = 0);

// Copies the next `size` decompressed bytes to `dest`. Ok when all were
// copied; StreamEnd when the stream ended first; otherwise an error. The
// number copied goes to *copied when that is not null.
InflateStatus InflateRead(Inflater* inf, uint8_t* dest, size_t size, size_t* copied = nullptr);

// The decompressed bytes InflateRead hands out next without decoding more:
// how many, and where (valid until the next call that reads or decodes).
inline size_t InflateBuffered(const Inflater* inf) { return inf->writePos - inf->readPos; }
inline const uint8_t* InflatePeek(const Inflater* inf) { return inf->window + inf->readPos; }

// As InflateRead of `size` bytes already buffered (at most
// InflateBuffered), each stored plus the byte at the same place in
// `addend` (modulo 256), as Adler32CopyAdding does.
void InflateReadBufferedAdding(Inflater* inf, uint8_t* dest, size_t size, const uint8_t* addend);

// A stream that goes on through this much input without producing a byte
// fails with BadData. Only headers and empty blocks produce nothing, and
// the largest block header is under 600 bytes; encoders write an empty
// block only to flush (one per flush: zlib's sync and full flushes write
// an empty stored block of 5 bytes, a partial flush one or two empty fixed
// blocks of 10 bits), and a flush follows new data. So a valid stream has
// at most a few hundred bytes in a row without output, even one flushed
// after every row; an endless run of empty blocks is cut off here.
constexpr uint64_t kMaxInputWithoutOutput = 65536;

// Decompresses and discards the rest of the stream, up to `discardLimit`
// bytes of output and about `inputLimit` bytes of input, and checks its
// Adler-32. Ok when the stream ended correctly, or when more than either
// limit was left (then it is not checked: the caller has everything it
// wants and the work stays bounded). The input is counted between blocks
// and between windows of output, so it may run past `inputLimit` by what
// one window of output takes (well under 256 KiB).
InflateStatus InflateFinish(Inflater* inf, uint64_t discardLimit, uint64_t inputLimit = UINT64_MAX);

}  // namespace qwpng

#endif
