#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tidewell::cli {

// The name among `known` nearest to `given` by edit distance (a swap of two neighbouring
// characters counts as one edit), when it is near enough to be a slip of the keyboard: one edit
// for every three characters after the leading dashes, at least one. Empty when none is.
std::string ClosestName(std::string_view given, std::span<const std::string> known);

}  // namespace tidewell::cli
