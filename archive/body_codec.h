#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How reply bodies are kept: comment pages are JSON-like text that zstd's fast levels shrink to
// about a third, which takes the archive from well over twice the size of the text files
// written from it to about their size (bench/archive_bench.cpp). A body that does not shrink is
// kept as it is. Archives of the first schema version hold zlib streams, which still read back.
namespace tidewell::archive::detail {

// SQLite's largest value; a stored size above it is damage, not a body.
inline constexpr std::size_t kLargestBody = 1'000'000'000;

enum class BodyEncoding : int { Raw = 0, Zlib = 1, Zstd = 2 };

struct EncodedBody {
    std::string bytes;
    BodyEncoding encoding = BodyEncoding::Raw;
};

EncodedBody EncodeBody(std::string_view body);

// The body of `size` bytes, or std::nullopt when the stored bytes do not give exactly that.
// A damaged size never makes it reserve more than the stored bytes could expand to.
std::optional<std::string> DecodeBody(std::string_view stored, int encoding, std::int64_t size);

// The checksum of a body as received, stored beside it: SQLite's checks look at the structure
// of pages, not at the bytes of a value. Zstd bodies carry XXH3 (64 bit), which costs next to
// nothing; the others FNV-1a (64 bit), as the first schema version recorded them.
std::int64_t BodyCheck(std::string_view body, int encoding);

}  // namespace tidewell::archive::detail
