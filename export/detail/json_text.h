#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tidewell::exporting::detail {

// Appends the UTF-8 text as a JSON string, quotes included: '"', '\' and control characters
// escaped, everything else as it stands.
void AppendJsonString(std::string& out, std::string_view text);

inline std::uint64_t WordAt(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether the eight bytes at p hold no '"', '\' or control character: a JSON string holds them
// as they stand. (No false alarms: a borrow only ever spreads upwards from a byte that
// matches.)
inline bool EscapeFree(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::uint64_t w = WordAt(p);
    const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
    return (((w - kOnes * 0x20) & ~w & kHighBits) | zeroByte(w ^ (kOnes * '"')) |
            zeroByte(w ^ (kOnes * '\\'))) == 0;
}

// Whether the eight bytes at p are all ASCII.
inline bool AsciiWord(const char* p) {
    return (WordAt(p) & 0x8080808080808080ULL) == 0;
}

}  // namespace tidewell::exporting::detail
