// The inflater's fast loop: Huffman block data decoded with the input and
// output bounds checked once per symbol. Internal to inflate.cpp.
#ifndef QWPNG_INFLATE_FAST_H
#define QWPNG_INFLATE_FAST_H

#include <cstddef>

#include "inflate.h"

namespace qwpng {

// Window bytes allocated past Inflater::windowSize: match copies move whole
// words (up to two 16-byte ones a step) and may write up to this far beyond
// the end of a match.
constexpr size_t kCopySlack = 32;
// The fast loop runs while the current input piece has at least this many
// bytes: one iteration refills at most kFastRefills times, each loading one
// word and taking in at most all but one of its bytes.
// (With a 64-bit buffer one refill per iteration is enough.)
constexpr size_t kFastRefills = kRefillBits >= 48 ? 1 : 3;
constexpr size_t kFastInputBytes = (kFastRefills - 1) * (sizeof(BitBuffer) - 1) + sizeof(BitBuffer);

enum class FastStop {
    Margin,      // too little input or window left: the careful loop takes over
    EndOfBlock,  // the end-of-block symbol was read
    BadData,     // an invalid code, or a distance before the start of the data
};

// Decodes symbols into s->window from *pos (updated) while the bounds hold
// and the window has room for the longest match up to `limit`.
FastStop InflateFast(Inflater* s, size_t* pos, size_t limit);

}  // namespace qwpng

#endif
