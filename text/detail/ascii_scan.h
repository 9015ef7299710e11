#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/detail/characters.h"

// Finding an ASCII byte in local text and telling at once whether a character starts there,
// in one forward walk: a character starts at an offset when the bytes of 0x80 or above right
// before it, back to the last byte below 0x80 or to an offset known to start a character, are
// even in number. This spares the look-back of startsCharacter for every byte found.
namespace tidewell::text::detail {

struct AsciiHit {
    size_t at;  // npos when there is none
    bool startsCharacter;
};

// The first c (below 0x80) at or after from. A character must start at from.
inline AsciiHit findAsciiByte(std::string_view text, char c, size_t from) {
    const char* data = text.data();
    const size_t n = text.size();
    size_t runStart = from;  // the bytes from here to the current offset are all 0x80 or above
    size_t i = from;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    while (i + 32 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, needle))) |
                              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, needle)))
                                  << 16;
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(a)) |
                              static_cast<unsigned>(_mm_movemask_epi8(b)) << 16;
        // Offset just after the last byte below 0x80 of the block, or before the first hit;
        // worked out without branches, as Chinese text gives them no pattern.
        const unsigned below = (hits & (0u - hits)) - 1;  // all ones without a hit
        const unsigned low = ~high & below;
        const size_t afterLow = i + static_cast<size_t>(32 - std::countl_zero(low | 1));
        const size_t keep = static_cast<size_t>(low != 0) - 1;  // all ones when low is 0
        runStart = (runStart & keep) | (afterLow & ~keep);
        if (hits != 0) {
            const size_t at = i + static_cast<size_t>(std::countr_zero(hits));
            return {at, (at - runStart) % 2 == 0};
        }
        i += 32;
    }
#endif
    for (; i < n; ++i) {
        if (data[i] == c) {
            return {i, (i - runStart) % 2 == 0};
        }
        if (!isLeadByte(data[i])) {
            runStart = i + 1;
        }
    }
    return {std::string_view::npos, false};
}

}  // namespace tidewell::text::detail
