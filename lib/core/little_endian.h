// Four or eight bytes as a little-endian word and back, whatever the
// host's order: one load or store where the compiler can (byte loads are
// not always merged into one).
#ifndef QWPNG_LITTLE_ENDIAN_H
#define QWPNG_LITTLE_ENDIAN_H

#include <cstdint>
#include <cstring>

namespace qwpng {

// A word of four or eight bytes between the host's order and little-endian
// order, either way (the same swap, or none).
template <typename Word>
inline Word SwappedForLittle(Word v) {
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8, "a 32- or 64-bit word");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof(Word) == 4) {
        return __builtin_bswap32(v);
    } else {
        return __builtin_bswap64(v);
    }
#else
    return v;
#endif
}

template <typename Word>
inline Word LoadLittle(const uint8_t* p) {
    Word v;
    memcpy(&v, p, sizeof v);
    return SwappedForLittle(v);
}

template <typename Word>
inline void StoreLittle(uint8_t* p, Word v) {
    v = SwappedForLittle(v);
    memcpy(p, &v, sizeof v);
}

inline uint32_t LoadLittle32(const uint8_t* p) { return LoadLittle<uint32_t>(p); }
inline void StoreLittle32(uint8_t* p, uint32_t v) { StoreLittle(p, v); }
inline uint64_t LoadLittle64(const uint8_t* p) { return LoadLittle<uint64_t>(p); }
inline void StoreLittle64(uint8_t* p, uint64_t v) { StoreLittle(p, v); }

}  // namespace qwpng

#endif
