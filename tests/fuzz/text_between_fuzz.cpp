// TextBetween and FindText against a plain re-reading of their rules: every character start
// of the text is tried in turn, so the fast search's skipping and look-back are checked
// against a search that has neither. A caller walking a text with a running position must
// come to an end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/text_between.h"

namespace {

using tidewell::text::FindText;
using tidewell::text::TextBetween;

constexpr size_t npos = std::string_view::npos;

// The same split as text/detail/characters.h: any byte of 0x80 or above belongs to a two-byte
// character.
bool isLead(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// A lead byte at the last offset counts as one byte, so the walk in plainFind never steps past the
// end.
size_t characterLength(std::string_view text, size_t i) {
    return isLead(text[i]) && i + 1 < text.size() ? 2 : 1;
}

// Two-byte characters of the needle compare exactly; case folds only one-byte letters.
bool matchesAt(std::string_view hay, size_t at, std::string_view needle, bool ignoreCase) {
    // This also keeps every index below in range.
    if (at + needle.size() > hay.size()) {
        return false;
    }
    for (size_t k = 0; k < needle.size();) {
        if (isLead(needle[k])) {
            // A lead byte ending the needle is compared on its own.
            const size_t n = std::min<size_t>(2, needle.size() - k);
            if (hay.substr(at + k, n) != needle.substr(k, n)) {
                return false;
            }
            k += n;
            continue;
        }
        const char a = ignoreCase ? fold(hay[at + k]) : hay[at + k];
        const char b = ignoreCase ? fold(needle[k]) : needle[k];
        if (a != b) {
            return false;
        }
        ++k;
    }
    return true;
}

// Only character starts reachable from offset 0 are tried, even when from lies further on. For
// example, in hay "\x81a" with needle "a", the walk steps from 0 to 2, so the "a" at 1 is never
// tried and the result is npos. An empty needle gives npos.
size_t plainFind(std::string_view hay, std::string_view needle, size_t from, bool ignoreCase) {
    if (needle.empty()) {
        return npos;
    }
    for (size_t i = 0; i < hay.size(); i += characterLength(hay, i)) {
        if (i >= from && matchesAt(hay, i, needle, ignoreCase)) {
            return i;
        }
    }
    return npos;
}

// Each pair of single quotes becomes one double quote; "a''b" gives "a\"b", and "'''" gives "\"'".
std::string quoteMarks(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
            out += '"';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Used for the second attempt, once a pair of markers with quotes has failed.
std::string withoutQuotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '"') {
            out += c;
        }
    }
    return out;
}

// The value TextBetween should return, and the position it should leave behind.
struct Cut {
    std::string value;
    int position;
};

// The rules of TextBetween read step by step, on the text extended by the start and end
// markers. A value that would reach into those markers is empty.
const std::string& headMarker() {
    static const std::string marker = tidewell::platform::local("#Brenvik头#");
    return marker;
}

const std::string& tailMarker() {
    static const std::string marker = tidewell::platform::local("#Brenvik尾#");
    return marker;
}

Cut plainTextBetween(std::string_view text, std::string_view left, std::string_view right,
                     int position) {
    const std::string& head = headMarker();
    const std::string& tail = tailMarker();
    const std::string l = left.empty() ? head : quoteMarks(left);
    const std::string r = right.empty() ? tail : quoteMarks(right);
    std::string hay = (left.empty() ? head : std::string()) + std::string(text) +
                      (right.empty() ? tail : std::string());
    const size_t offset = left.empty() ? head.size() : 0;
    // The position is 1-based, and anything up to 1 searches from offset 0; for example, position
    // 5 gives from 4.
    const size_t from = position > 1 ? static_cast<size_t>(position) - 1 : 0;

    struct Span {
        size_t start, end, next;
    };
    // A marker that is empty here (all quotes) leaves its offset at 0 of hay, as long as the
    // search offset is still inside hay. This is how the position can go back.
    auto attempt = [&](const std::string& lm, const std::string& rm) -> std::optional<Span> {
        size_t leftAt = 0;
        // The marker search always ignores ASCII case.
        if (lm.empty() ? from >= hay.size() : (leftAt = plainFind(hay, lm, from, true)) == npos) {
            return std::nullopt;
        }
        const size_t start = leftAt + lm.size();
        size_t rightAt = 0;
        if (rm.empty() ? start >= hay.size()
                       : (rightAt = plainFind(hay, rm, start, true)) == npos) {
            return std::nullopt;
        }
        return Span{start, rightAt, rightAt + rm.size()};
    };
    std::optional<Span> span = attempt(l, r);
    if (!span && (withoutQuotes(l) != l || withoutQuotes(r) != r)) {
        span = attempt(withoutQuotes(l), withoutQuotes(r));
    }
    if (!span) {
        // With no match, the position stays unchanged and the value is empty.
        return {std::string(), position};
    }
    // The new 1-based position is just past the right marker. For hay "a[b]c" with markers "[" and
    // "]" at position 1: leftAt 1, start 2, rightAt 3, next 4, so the position becomes 5 and the
    // value is "b".
    Cut cut{std::string(), static_cast<int>(std::min<size_t>(span->next + 1, INT_MAX))};
    if (span->end > span->start && span->start >= offset && span->end <= offset + text.size()) {
        cut.value = hay.substr(span->start, span->end - span->start);
    }
    return cut;
}

}  // namespace

// The input supplies two markers of up to 24 bytes, a starting position from -2 to 64, and the
// text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string left = input.ConsumeRandomLengthString(24);
    const std::string right = input.ConsumeRandomLengthString(24);
    const int start = input.ConsumeIntegralInRange<int>(-2, 64);
    const std::string text = input.ConsumeRemainingBytesAsString();

    for (bool ignoreCase : {true, false}) {
        // A negative start is clamped to 0 for FindText.
        const size_t from = static_cast<size_t>(std::max(start, 0));
        FUZZ_CHECK(FindText(text, left, from, ignoreCase) ==
                   plainFind(text, left, from, ignoreCase));
    }

    // Markers of double quotes only find the start of the text again on the second attempt,
    // so their position may go back; every other pair moves it forward.
    const bool mayGoBack = (!left.empty() && withoutQuotes(quoteMarks(left)).empty()) ||
                           (!right.empty() && withoutQuotes(quoteMarks(right)).empty());
    // The length of hay in plainTextBetween, which bounds every position a match can report.
    const size_t extended = text.size() + (left.empty() ? headMarker().size() : 0) +
                            (right.empty() ? tailMarker().size() : 0);

    int position = start;
    // Each step either ends the walk or moves the position forward by at least one, so extended +
    // 2 steps are enough.
    for (size_t step = 0; step <= extended + 1; ++step) {
        const int before = position;
        const Cut expected = plainTextBetween(text, left, right, position);
        const std::string value = TextBetween(text, left, right, &position);
        FUZZ_CHECK(value == expected.value);
        FUZZ_CHECK(position == expected.position);
        FUZZ_CHECK(position == before ||
                   (position >= 1 && static_cast<size_t>(position) <= extended + 1));
        if (value.empty()) {
            return 0;
        }
        // A value never holds marker bytes, so it must occur in the text itself.
        FUZZ_CHECK(text.find(value) != std::string::npos);
        if (mayGoBack) {
            return 0;
        }
        FUZZ_CHECK(position > std::max(before, 1));
    }
    FUZZ_FAIL("a walk with a running position never ends");
    return 0;
}
