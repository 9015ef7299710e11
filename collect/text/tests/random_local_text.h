#pragma once

#include <random>
#include <string>

namespace tidewell::text::generated {

// Up to maxLength bytes of random local text, mostly bytes of 0x80 or above so that runs of
// them are long, with an ASCII letter or space now and then: where characters start in it
// depends on every byte from the last ASCII one.
inline std::string randomLocalRun(std::mt19937& random, size_t maxLength) {
    std::string out;
    const size_t length = random() % (maxLength + 1);
    for (size_t i = 0; i < length; ++i) {
        if (random() % 8 == 0) {
            out += "ab Z"[random() % 4];
        } else {
            out += static_cast<char>(0x81 + random() % 0x7E);
        }
    }
    return out;
}

}  // namespace tidewell::text::generated
