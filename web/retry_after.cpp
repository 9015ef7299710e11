/*
 * Turns a Retry-After value into a wait in whole seconds. A run of digits is read as a count;
 * anything else must parse as an IMF-fixdate and is measured against the given time. Small helpers
 * trim blanks, read fixed-width digit fields and clamp into 0..INT_MAX. The one-argument form
 * passes the system clock's current time.
 */
#include "web/retry_after.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

namespace tidewell::web {
namespace {

using namespace std::chrono;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int clampToInt(long long value) {
    // Negative counts, such as from a date already past, become 0, and counts above INT_MAX become
    // INT_MAX.
    return static_cast<int>(std::clamp<long long>(value, 0, INT_MAX));
}

// Exactly count digits at the start of text.
std::optional<int> digits(std::string_view text, size_t count) {
    // Example: digits("0612", 2) gives 6. A text shorter than count, or any non-digit in its first
    // count bytes, gives std::nullopt.
    if (text.size() < count) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!isDigit(text[i])) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT": names in their exact case, fields of fixed width.
std::optional<sys_seconds> imfFixdate(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu",
                                                              "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 0         1         2
    // 0123456789012345678901234567
    // Sun, 06 Nov 1994 08:49:37 GMT
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    if (std::find(kDays.begin(), kDays.end(), text.substr(0, 3)) == kDays.end()) {
        return std::nullopt;
    }
    auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
    std::optional<int> day = digits(text.substr(5), 2);
    std::optional<int> yearNumber = digits(text.substr(12), 4);
    std::optional<int> hour = digits(text.substr(17), 2);
    std::optional<int> minute = digits(text.substr(20), 2);
    std::optional<int> second = digits(text.substr(23), 2);
    // A second of 60 is accepted. The fixed two-digit fields alone keep hour, minute and second
    // from being negative.
    if (month == kMonths.end() || !day || !yearNumber || !hour || !minute || !second ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    year_month_day date{year{*yearNumber},
                        std::chrono::month(static_cast<unsigned>(month - kMonths.begin() + 1)),
                        std::chrono::day(static_cast<unsigned>(*day))};
    // Catches a day the month does not have, such as "31 Feb", which the fixed layout lets
    // through.
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
}

}  // namespace

int RetryAfterSeconds(std::string_view headerValue) {
    return RetryAfterSeconds(headerValue, system_clock::now());
}

int RetryAfterSeconds(std::string_view headerValue, system_clock::time_point now) {
    std::string_view value = trimBlanks(headerValue);
    if (value.empty()) {
        return -1;
    }
    if (std::all_of(value.begin(), value.end(), isDigit)) {
        long long seconds = 0;
        for (char c : value) {
            // The count is capped at INT_MAX at each step, so a value of any length, such as
            // "99999999999", stays in range and gives INT_MAX.
            seconds = std::min<long long>(seconds * 10 + (c - '0'), INT_MAX);
        }
        return clampToInt(seconds);
    }
    // A value with any non-digit, a sign included, gives -1 unless it is a full IMF-fixdate.
    // Example: a date of 10:00:05 with now at 10:00:03.4 gives 5 - 3 = 2 once now is floored; a
    // past date clamps to 0.
    std::optional<sys_seconds> date = imfFixdate(value);
    if (!date) {
        return -1;
    }
    // Whole seconds up to the date, rounded up so the wait never ends before it; counted in
    // seconds because the clock's own unit cannot reach the far years a date may name.
    return clampToInt((*date - floor<seconds>(now)).count());
}

}  // namespace tidewell::web
