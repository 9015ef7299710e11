#pragma once

#include <string>
#include <string_view>

#include "archive/result.h"

namespace tidewell::archive::detail {

// The archive's error for a SQLite result code: its kind, and one line of what was being done
// (naming the file) with SQLite's own words. writing: the code came from a write.
Error SqlError(int code, bool writing, std::string_view what, const std::string& message);

}  // namespace tidewell::archive::detail
