/*
 * Checks a text typed for a setting against its kind and returns why it is refused, or an empty
 * string when it is taken. Encoding compares the case-folded text; OnOff wants exactly "0" or "1".
 * The number kinds convert full-width characters to ASCII, trim spaces, accept only digits (and
 * one "." for Seconds and Rate) and check an upper bound. Any other kind takes every text.
 */
#include "collect/typed_value.h"

#include <string_view>

#include "platform/encoding.h"
#include "text/characters.h"
#include "text/numbers.h"

namespace tidewell::collect {

std::string TypedValueProblem(SettingKind kind, const std::string& localText) {
    if (kind == SettingKind::Encoding) {
        std::string lower = localText;
        for (char& c : lower) {
            c = text::FoldAscii(c);
        }
        // An empty encoding is accepted.
        return lower.empty() || lower == "utf-8" || lower == "gb18030" ? "" : "is utf-8 or gb18030";
    }
    if (kind == SettingKind::OnOff) {
        return localText == "0" || localText == "1" ? "" : "is 1 or 0";
    }
    const bool decimals = kind == SettingKind::Seconds || kind == SettingKind::Rate;
    if (kind != SettingKind::WholeNumber && kind != SettingKind::WholeOrAll && !decimals) {
        return {};
    }
    if (kind == SettingKind::WholeOrAll && localText == platform::local("全部")) {
        return {};
    }
    const std::string ascii = text::FullWidthToAscii(localText);
    const size_t first = ascii.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "needs a number";
    }
    // A view of the trimmed number: " 12 " gives "12". The find_last_not_of call cannot return
    // npos here, since first found a non-space.
    const std::string_view number(ascii.data() + first, ascii.find_last_not_of(' ') - first + 1);
    if (number.starts_with('-')) {
        return "must not be negative";
    }
    size_t digits = 0;
    size_t points = 0;
    for (char c : number) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && decimals) {
            ++points;
        } else {
            if (kind == SettingKind::Rate) {
                return "needs a number of requests a second such as 5 or 0.5";
            }
            return decimals ? "needs a number of seconds such as 1 or 0.5" : "needs a whole number";
        }
    }
    // Digits are required, so "." alone fails, and "1.2.3" has two points.
    if (digits == 0 || points > 1) {
        return "needs a number";
    }
    if (decimals) {
        const double most = kind == SettingKind::Rate ? kMostRequestRate : kLongestDelaySeconds;
        // Decimal kinds are compared with their cap as a number: a Rate of "100001" is too large,
        // and a Seconds of "0.5" passes.
        return text::LeadingNumber(number) > most ? "is too large" : "";
    }
    // Whole numbers must fit an int. More than 10 digits after the leading zeros is too large
    // without parsing, so stoll never overflows. "2147483648" passes the length test and fails the
    // compare, and all zeros has no significant digit and passes.
    const size_t significant = number.find_first_not_of('0');
    if (significant != std::string_view::npos &&
        (number.size() - significant > 10 || std::stoll(std::string(number)) > 2147483647LL)) {
        return "is too large";
    }
    return {};
}

}  // namespace tidewell::collect
