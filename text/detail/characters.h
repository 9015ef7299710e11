#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Walking local text: a byte of 0x80 or above starts a two-byte character. A byte below 0x80
// is never the first byte of one, so a character always starts right after it; that lets a
// search check a single offset without walking the whole text from its start.
namespace tidewell::text::detail {

inline bool isLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

inline bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Number of bytes of 0x80 or above right before offset i, counting no further back than
// knownStart. Runs of two-byte text are long in comments: the look-back goes sixteen or eight
// bytes at a time.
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

// True when a character starts at offset i. knownStart (<= i) is an offset already known to
// start a character (0 always is); the look-back never goes before it. The bytes of 0x80 or
// above right before i pair up when it does.
inline bool startsCharacter(std::string_view text, size_t i, size_t knownStart = 0) {
    if (i <= knownStart || !isLeadByte(text[i - 1])) {
        return true;
    }
    return leadRunBefore(text, i, knownStart) % 2 == 0;
}

// Bytes taken by the character that starts at i (1 or 2; 1 for a lone first byte at the end).
inline size_t characterLength(std::string_view text, size_t i) {
    return (isLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
}

// First occurrence of needle at or after from, starting on a character; knownStart (<= from)
// must start a character and bounds the look-back of the first candidate.
size_t findText(std::string_view hay, std::string_view needle, size_t from, bool ignoreAsciiCase,
                size_t knownStart);

// The offset of the needle byte a search looks for first, or npos when case is ignored and the
// needle holds nothing but letters. Depends only on the needle: worth keeping for many searches.
size_t searchAnchor(std::string_view needle, bool ignoreAsciiCase);

// findText with the anchor of searchAnchor(needle, ignoreAsciiCase) given.
size_t findText(std::string_view hay, std::string_view needle, size_t from, bool ignoreAsciiCase,
                size_t knownStart, size_t anchor);

}  // namespace tidewell::text::detail
