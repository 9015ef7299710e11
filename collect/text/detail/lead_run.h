#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "collect/text/detail/characters.h"

// The look-back of startsCharacter sixteen or eight bytes at a time, for scans that check many
// offsets of Chinese text, where runs of bytes of 0x80 or above are long.
namespace tidewell::text::detail {

// Number of bytes of 0x80 or above right before offset i, counting no further back than
// knownStart.
inline size_t leadRunBefore(std::string_view text, size_t i, size_t knownStart) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    size_t j = i;
#if defined(__SSE2__)
    while (j - knownStart >= 16) {
        const __m128i block =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j - 16));
        const unsigned low = ~static_cast<unsigned>(_mm_movemask_epi8(block)) & 0xFFFFu;
        if (low != 0) {
            // Bit 15 stands for the byte right before j.
            return i - j + 16 - static_cast<size_t>(std::bit_width(low));
        }
        j -= 16;
    }
#endif
    while (j - knownStart >= 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + j - 8, 8);
        const uint64_t low = ~word & kHighBits;  // bytes below 0x80
        if (low != 0) {
            // Bytes between the last byte below 0x80 and j, in the order of the text.
            const int tail = std::endian::native == std::endian::little ? std::countl_zero(low)
                                                                        : std::countr_zero(low);
            return i - j + static_cast<size_t>(tail) / 8;
        }
        j -= 8;
    }
    while (j > knownStart && isLeadByte(text[j - 1])) {
        --j;
    }
    return i - j;
}

// startsCharacter, with the same meaning of knownStart.
inline bool startsCharacterFast(std::string_view text, size_t i, size_t knownStart) {
    return leadRunBefore(text, i, knownStart) % 2 == 0;
}

}  // namespace tidewell::text::detail
