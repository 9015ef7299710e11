#pragma once

#include <chrono>
#include <string_view>

namespace tidewell::web {

// The seconds a Retry-After header value asks to wait: delta-seconds (digits only) or an
// HTTP-date in the IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37 GMT"), counted from now and
// never below 0. -1 when the value is empty or neither form. Blanks around the value are
// ignored; a value beyond the range of int gives the largest int.
int RetryAfterSeconds(std::string_view headerValue);
int RetryAfterSeconds(std::string_view headerValue, std::chrono::system_clock::time_point now);

}  // namespace tidewell::web
