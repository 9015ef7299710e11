#pragma once

#include <string>
#include <string_view>

namespace tidewell::archive {

// The SHA-256 of the bytes as 64 lowercase hex digits (what sha256sum prints), so that a run's
// list file can be told from another after the fact.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tidewell::archive
