#pragma once

#include <string>
#include <string_view>

namespace tidewell::exporting::detail {

// Appends the UTF-8 text as a JSON string, quotes included: '"', '\' and control characters
// escaped, everything else as it stands.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace tidewell::exporting::detail
