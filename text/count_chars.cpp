#include "text/count_chars.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "text/detail/characters.h"

namespace tidewell::text {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool isGb18030Digit(char c) {
    return c >= 0x30 && c <= 0x39;
}

// Characters in the eight bytes at p when a character starts there and the bytes are all
// ASCII without a CR, or all 0x80 or above (four pairs: a four-byte character needs a digit);
// 0 for any other eight bytes, which are walked one character at a time.
int wordCharacters(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t high = w & kHighBits;
    if (high == kHighBits) {
        return 4;
    }
    if (high != 0) {
        return 0;
    }
    // All ASCII: a byte equal to CR leaves a zero byte in x.
    const std::uint64_t x = w ^ 0x0D0D0D0D0D0D0D0Dull;
    const bool hasCr = ((x - 0x0101010101010101ull) & ~x & kHighBits) != 0;
    return hasCr ? 0 : 8;
}

}  // namespace

int CountChars(std::string_view text) {
    long long count = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (n - i >= 8) {
            if (const int inWord = wordCharacters(text.data() + i); inWord != 0) {
                count += inWord;
                i += 8;
                continue;
            }
        }
        ++count;
        const char c = text[i];
        if (detail::isLeadByte(c)) {
            // A four-byte character is two pairs whose second bytes are digits; a GBK second
            // byte never is.
            if (i + 3 < n && isGb18030Digit(text[i + 1]) && detail::isLeadByte(text[i + 2]) &&
                isGb18030Digit(text[i + 3])) {
                i += 4;
            } else {
                i += 2;
            }
        } else if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            i += 2;
        } else {
            ++i;
        }
    }
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

}  // namespace tidewell::text
