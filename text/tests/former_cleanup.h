#pragma once

#include <string>
#include <string_view>

// The versions of the page cleanup the program used before RemoveDuplicateLines split and
// hashed in one walk and DecodeEntities read both kinds of reference in one walk: two passes
// over the text, std::hash, a vector of members. The current ones must give the same bytes for
// every input.
namespace tidewell::text::former {

std::string RemoveDuplicateLines(std::string_view text, std::string_view separator);
std::string DecodeEntities(std::string_view text);

}  // namespace tidewell::text::former
