// Undoing the PNG row filters. Format note: filters work on bytes, not
// pixels. `bpp` is the size of a whole pixel in bytes, rounded up to 1
// below 8 bits per pixel; "left" of the first pixel and "above" the first
// row of a pass read as zero (the caller passes a zeroed `prev` then).
#ifndef QWPNG_UNFILTER_H
#define QWPNG_UNFILTER_H

#include <cstddef>
#include <cstdint>

namespace qwpng {

// The filter types a row's first byte names; above kFilterPaeth none.
enum RowFilter : unsigned { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterAverage = 3, kFilterPaeth = 4 };

// Undoes filter `filter` on `row` (`size` bytes) in place; `prev` is the
// unfiltered row above. False for a filter type above 4. Loops specialised
// per pixel size, with SSE2 versions where the processor has it.
bool UnfilterRow(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp);

// Undoes Paeth on two rows at once: `row` (`prev` above it) and `next`
// (below `row`), `size` bytes each, which is faster than one after the
// other. False, with nothing changed, where there is no such loop (pixels
// of other than 3 or 4 bytes, no SSE2).
bool UnfilterTwoPaethRows(uint8_t* row, uint8_t* next, const uint8_t* prev, size_t size, size_t bpp);

// The specialised loops without the vector versions: what runs on a
// processor without SSE2.
bool UnfilterRowPlain(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp);

// The vector loops wherever there are any (pixels of 2 bytes and more, on
// x86 with SSE2), the plain ones elsewhere, whichever UnfilterRow picks:
// so that the tests run every loop on any build.
bool UnfilterRowVector(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp);

// The same, written plainly byte by byte: the reference the fast version is
// tested against.
bool UnfilterRowReference(unsigned filter, uint8_t* row, const uint8_t* prev, size_t size, size_t bpp);

}  // namespace qwpng

#endif
