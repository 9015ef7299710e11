// DecodeEntities against a plain reading of its rules: the named references replaced one
// name after the other in the table's order, then the numeric ones, walking the text
// character by character.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/entities.h"

namespace {

// One named reference and the local-encoding bytes that replace it.
struct Named {
    std::string_view reference;
    std::string_view local;
};

// In the program's order, "&amp;" last.
constexpr Named kNamed[] = {
    {"&ndash;", "\xA8\x43"},
    {"&mdash;", "\xA1\xAA"},
    {"&ldquo;", "\xA1\xB0"},
    {"&rdquo;", "\xA1\xB1"},
    {"&nbsp;", " "},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&times;", "\xA1\xC1"},
    {"&divide;", "\xA1\xC2"},
    {"&middot;", "\xA1\xA4"},
    {"&hellip;", "\xA1\xAD"},
    {"&lsquo;", "\xA1\xAE"},
    {"&rsquo;", "\xA1\xAF"},
    {"&permil;", "\xA1\xEB"},
    {"&prime;", "\xA1\xE4"},
    {"&Prime;", "\xA1\xE5"},
    {"&larr;", "\xA1\xFB"},
    {"&uarr;", "\xA1\xFC"},
    {"&rarr;", "\xA1\xFA"},
    {"&darr;", "\xA1\xFD"},
    {"&radic;", "\xA1\xCC"},
    {"&prop;", "\xA1\xD8"},
    {"&infin;", "\xA1\xDE"},
    {"&ang;", "\xA1\xCF"},
    {"&and;", "\xA1\xC4"},
    {"&or;", "\xA1\xC5"},
    {"&cap;", "\xA1\xC9"},
    {"&cup;", "\xA1\xC8"},
    {"&int;", "\xA1\xD2"},
    {"&there4;", "\xA1\xE0"},
    {"&sim;", "\xA1\xAB"},
    {"&asymp;", "\xA1\xD6"},
    {"&ne;", "\xA1\xD9"},
    {"&equiv;", "\xA1\xD4"},
    {"&le;", "\xA1\xDC"},
    {"&ge;", "\xA1\xDD"},
    {"&oplus;", "\xA8\x92"},
    {"&perp;", "\xA1\xCD"},
    {"&amp;", "&"},
};

// A byte of 0x80 or above starts a two-byte character when another byte follows; a high byte in
// the last position counts alone, so a walk never starts a search on a second byte.
size_t characterLength(std::string_view text, size_t i) {
    return static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
}

// The search runs left to right without overlaps and moves over whole characters, so an "&" that
// is the second byte of a character is never taken as the start of a reference.
std::string replaceEvery(std::string_view text, std::string_view find, std::string_view by) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, find.size()) == find) {
            out += by;
            i += find.size();
        } else {
            const size_t n = characterLength(text, i);
            out += text.substr(i, n);
            i += n;
        }
    }
    return out;
}

std::string utf8Of(uint32_t cp) {
    std::string out;
    tidewell::platform::appendUtf8(out, cp);
    return out;
}

// The local form of the numeric reference at text[at], with its length.
std::optional<std::pair<std::string, size_t>> numericAt(std::string_view text, size_t at) {
    // Only text starting with "&#" can be a numeric reference; the walk in plainDecode tries this
    // at every character start.
    if (text.substr(at, 2) != "&#") {
        return std::nullopt;
    }
    size_t i = at + 2;
    // An x or X right after "&#" switches to hex digits, as in "&#x41;"; the x is not counted as a
    // digit.
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    i += hex ? 1 : 0;
    const size_t digits = i;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        }
        if (d < 0) {
            break;
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Once the value is above 0x10FFFF it stays at 0x110000, so a long run of digits cannot
        // overflow and is still rejected by the range check below.
        if (value > 0x10FFFF) {
            value = 0x110000;
        }
    }
    // At least one digit and a closing semicolon are needed, so "&#;", "&#x;" and "&#65" with no
    // semicolon are kept as plain text.
    if (i == digits || i >= text.size() || text[i] != ';') {
        return std::nullopt;
    }
    // Zero, values beyond Unicode and surrogate halves are never decoded.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    // Values below 0x80 stay as their single byte; the others must convert strictly to the local
    // encoding, and when they cannot, the reference is kept as text.
    std::optional<std::string> local =
        value < 0x80
            ? std::optional(std::string(1, static_cast<char>(value)))
            : tidewell::platform::localFromUtf8Strict(utf8Of(static_cast<uint32_t>(value)));
    if (!local || local->empty()) {
        return std::nullopt;
    }
    // The length runs from "&" through ";": "&#65;" at offset 0 gives "A" and 5.
    return std::pair(*local, i + 1 - at);
}

// The named pass replaces one name at a time over the whole text, and the numeric pass reads what
// it left, so "&amp;#65;" becomes "&#65;" and then "A"; with "&amp;" last, "&amp;lt;" ends as
// "&lt;" and not "<".
std::string plainDecode(std::string_view text) {
    std::string named(text);
    for (const Named& n : kNamed) {
        // A name that does not occur leaves the text as it is, so the rebuild is skipped.
        if (named.find(n.reference) == std::string::npos) {
            continue;
        }
        named = replaceEvery(named, n.reference, n.local);
    }
    std::string out;
    for (size_t i = 0; i < named.size();) {
        if (auto ref = numericAt(named, i)) {
            out += ref->first;
            i += ref->second;
        } else {
            const size_t n = characterLength(named, i);
            out += named.substr(i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = tidewell::text::DecodeEntities(text);
    // Every reference is at least as long as what it stands for.
    FUZZ_CHECK(decoded.size() <= text.size());
    FUZZ_CHECK(decoded == plainDecode(text));
    return 0;
}
