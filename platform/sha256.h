#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewell::platform {

// SHA-256 (FIPS 180-4) of bytes fed in pieces.
class Sha256 {
  public:
    Sha256();
    void Add(std::string_view bytes);
    // The digest as 64 lower-case hex digits; the object is spent after it.
    std::string HexDigest();

  private:
    void block(const unsigned char* data);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;
};

// The SHA-256 (hex) and size of a file, read in large pieces; nullopt when it cannot be read.
struct FileDigest {
    std::string sha256;
    std::int64_t bytes = 0;
};
std::optional<FileDigest> DigestFile(const std::string& path);

// The SHA-256 of the bytes as 64 lower-case hex digits (what sha256sum prints).
std::string Sha256Hex(std::string_view bytes);

}  // namespace tidewell::platform
