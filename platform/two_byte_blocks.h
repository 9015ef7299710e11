#pragma once

#include <cstdint>

// Local text read 64 bytes at a time: a byte of 0x80 or above starts a two-byte character, and
// the byte after it is its second byte whatever it is. Bit k of a mask stands for byte k of
// the block.
namespace tidewell::platform {

// The bytes of a block that are the second byte of a character, from the mask of its bytes of
// 0x80 and above: those right after an odd run of them. carry, in and out: the block starts
// with the second byte of a character begun in the block before.
inline std::uint64_t secondBytesOfBlock(std::uint64_t high, std::uint64_t& carry) {
    constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
    high &= ~carry;  // a second byte begins no character
    const std::uint64_t afterHigh = (high << 1) | carry;
    // Adding the start of each run that begins on an odd bit carries through that run and
    // leaves the runs that begin on even bits standing.
    const std::uint64_t oddStarts = high & ~kEvenBits & ~afterHigh;
    std::uint64_t evenRuns = 0;
    carry = __builtin_add_overflow(oddStarts, high, &evenRuns) ? 1 : 0;
    return (kEvenBits ^ (evenRuns << 1)) & afterHigh;
}

}  // namespace tidewell::platform
