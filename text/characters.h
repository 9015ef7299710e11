#pragma once

#include <cstddef>
#include <string_view>

#include "text/detail/characters.h"

// Walking local text byte by byte: a byte of 0x80 or above starts a two-byte character, one
// below 0x80 is a character of its own. For code outside text/ that scans text itself.
namespace tidewell::text {

// Whether the byte is 0x80 or above: the first or second byte of a two-byte character.
inline bool IsLeadByte(char c) {
    return detail::isLeadByte(c);
}

// The ASCII letter in lower case; any other byte as it is.
inline char FoldAscii(char c) {
    return detail::foldAscii(c);
}

// True when a character starts at offset i. knownStart (<= i) is an offset already known to
// start a character (0 always is); the look-back never goes before it, so a scan that keeps the
// last known start checks an offset without walking the text from its beginning.
inline bool StartsCharacter(std::string_view text, size_t i, size_t knownStart = 0) {
    return detail::startsCharacter(text, i, knownStart);
}

}  // namespace tidewell::text
