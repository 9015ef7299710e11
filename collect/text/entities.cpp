#include "collect/text/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "collect/text/detail/ascii_scan.h"
#include "collect/text/detail/characters.h"
#include "platform/encoding.h"
#include "platform/event_pump.h"

namespace tidewell::text {
namespace {

// Bytes of text handled between two calls of the event pump.
constexpr size_t kBytesPerPump = 64 * 1024;

struct NamedReference {
    std::string_view name;   // between "&" and ";"
    std::string_view value;  // local (GBK) text
};

// The program's table. Names never contain "&" or ";", and no value can start or complete
// another name (only "&amp;" yields a "&", and it comes last), so one pass gives what replacing
// the names one after the other in this order gives.
constexpr NamedReference kNamed[] = {
    {"ndash", "\xA8\x43"},
    {"mdash", "\xA1\xAA"},
    {"ldquo", "\xA1\xB0"},
    {"rdquo", "\xA1\xB1"},
    {"nbsp", " "},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"times", "\xA1\xC1"},
    {"divide", "\xA1\xC2"},
    {"middot", "\xA1\xA4"},
    {"hellip", "\xA1\xAD"},
    {"lsquo", "\xA1\xAE"},
    {"rsquo", "\xA1\xAF"},
    {"permil", "\xA1\xEB"},
    {"prime", "\xA1\xE4"},
    {"Prime", "\xA1\xE5"},
    {"larr", "\xA1\xFB"},
    {"uarr", "\xA1\xFC"},
    {"rarr", "\xA1\xFA"},
    {"darr", "\xA1\xFD"},
    {"radic", "\xA1\xCC"},
    {"prop", "\xA1\xD8"},
    {"infin", "\xA1\xDE"},
    {"ang", "\xA1\xCF"},
    {"and", "\xA1\xC4"},
    {"or", "\xA1\xC5"},
    {"cap", "\xA1\xC9"},
    {"cup", "\xA1\xC8"},
    {"int", "\xA1\xD2"},
    {"there4", "\xA1\xE0"},
    {"sim", "\xA1\xAB"},
    {"asymp", "\xA1\xD6"},
    {"ne", "\xA1\xD9"},
    {"equiv", "\xA1\xD4"},
    {"le", "\xA1\xDC"},
    {"ge", "\xA1\xDD"},
    {"oplus", "\xA8\x92"},
    {"perp", "\xA1\xCD"},
    {"amp", "&"},
};

constexpr size_t kLongestName = 6;

// A name packed into one number: its bytes, and its length in the top byte.
constexpr uint64_t nameKey(std::string_view name) {
    uint64_t key = static_cast<uint64_t>(name.size()) << 56;
    for (size_t i = 0; i < name.size(); ++i) {
        key |= static_cast<uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    return key;
}

struct KeyedReference {
    uint64_t key;
    std::string_view value;
};

// The named references in an open table without collisions: a multiplier is searched for
// that sends every name to a slot of its own, so a look-up is one multiplication and one
// comparison.
constexpr int kNamedSlotBits = 8;
constexpr uint64_t kNoName = UINT64_MAX;  // no name is that long

constexpr size_t namedSlot(uint64_t key, uint64_t multiplier) {
    return static_cast<size_t>((key * multiplier) >> (64 - kNamedSlotBits));
}

constexpr uint64_t kNamedMultiplier = [] {
    // Candidates from a linear congruential sequence, made odd.
    for (uint64_t multiplier = 0x9E3779B97F4A7C15ull;;
         multiplier = (multiplier * 6364136223846793005ull + 1442695040888963407ull) | 1) {
        std::array<bool, size_t{1} << kNamedSlotBits> taken{};
        bool clash = false;
        for (const NamedReference& r : kNamed) {
            const size_t slot = namedSlot(nameKey(r.name), multiplier);
            clash = clash || taken[slot];
            taken[slot] = true;
        }
        if (!clash) {
            return multiplier;
        }
    }
}();

constexpr auto kNamedSlots = [] {
    std::array<KeyedReference, size_t{1} << kNamedSlotBits> slots{};
    for (KeyedReference& slot : slots) {
        slot.key = kNoName;
    }
    for (const NamedReference& r : kNamed) {
        const uint64_t key = nameKey(r.name);
        slots[namedSlot(key, kNamedMultiplier)] = {key, r.value};
    }
    return slots;
}();

// The value of the named reference at text[at] ("&"), and the offset just after its ";".
struct NamedMatch {
    std::string_view value;
    size_t end;
};

// The name runs from "&" to the first ";" within reach of the longest name.
std::optional<NamedMatch> readNamed(std::string_view text, size_t at) {
    const size_t limit = std::min(text.size(), at + 2 + kLongestName);
    uint64_t packed = 0;
    for (size_t i = at + 1; i < limit; ++i) {
        const size_t length = i - at - 1;
        if (text[i] == ';') {
            const uint64_t key = packed | static_cast<uint64_t>(length) << 56;
            const KeyedReference& slot = kNamedSlots[namedSlot(key, kNamedMultiplier)];
            if (slot.key != key) {
                return std::nullopt;
            }
            return NamedMatch{slot.value, i + 1};
        }
        packed |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * length);
    }
    return std::nullopt;
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex) {
        const char f = detail::foldAscii(c);
        if (f >= 'a' && f <= 'f') {
            return f - 'a' + 10;
        }
    }
    return -1;
}

// The code point of the reference whose "#" stands at text[hash] ("&#..."), and the offset
// just after its ";".
struct NumericReference {
    char32_t codePoint;
    size_t end;
};

std::optional<NumericReference> readNumeric(std::string_view text, size_t hash) {
    size_t i = hash + 1;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) {
        ++i;
    }
    const size_t digitsStart = i;
    constexpr char32_t kTooLarge = 0x110000;
    char32_t value = 0;
    for (int d; i < text.size() && (d = digitValue(text[i], hex)) >= 0; ++i) {
        value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(d), kTooLarge);
    }
    if (i == digitsStart || i >= text.size() || text[i] != ';') {
        return std::nullopt;
    }
    if (value == 0 || value >= kTooLarge || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return NumericReference{value, i + 1};
}

std::string utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// The local form of a code point, empty when it has none. Comments repeat the same few
// characters from page to page, so each thread keeps the forms it has converted lately.
std::string_view localForm(char32_t cp) {
    struct Form {
        char32_t codePoint;  // 0: none kept here
        uint8_t size;
        char bytes[4];
    };
    constexpr int kSlotBits = 10;
    thread_local std::array<Form, size_t{1} << kSlotBits> kept{};
    Form& form = kept[(cp * 0x9E3779B1u) >> (32 - kSlotBits)];
    if (form.codePoint == cp) {
        return {form.bytes, form.size};
    }
    std::string converted = platform::localFromUtf8Strict(utf8Of(cp)).value_or(std::string());
    if (converted.size() > sizeof form.bytes) {
        thread_local std::string longer;
        longer = std::move(converted);
        return longer;
    }
    form.codePoint = cp;
    form.size = static_cast<uint8_t>(converted.size());
    std::memcpy(form.bytes, converted.data(), converted.size());
    return {form.bytes, form.size};
}

constexpr auto kAscii = [] {
    std::array<char, 0x80> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}();

// The local form of the numeric reference whose "#" stands at text[hash], and the offset just
// after it; nothing when it stays as it stands.
std::optional<NamedMatch> readNumericForm(std::string_view text, size_t hash) {
    const std::optional<NumericReference> ref = readNumeric(text, hash);
    if (!ref) {
        return std::nullopt;
    }
    if (ref->codePoint < 0x80) {
        return NamedMatch{std::string_view(&kAscii[ref->codePoint], 1), ref->end};
    }
    const std::string_view form = localForm(ref->codePoint);
    if (form.empty()) {
        return std::nullopt;
    }
    return NamedMatch{form, ref->end};
}

}  // namespace

// One walk does what the named pass followed by the numeric pass does. The named pass leaves
// what it does not replace as it stands and puts whole characters in place of whole ASCII
// references, so an "&" starts a character after it exactly when it did before. The numeric
// pass then meets the "&" of the text, except those of replaced names, plus the "&" that
// "&amp;" gives, which is followed by the text after the ";". A numeric reference is "#",
// digits and ";": no named reference can stand inside one, and no named value starts with a
// digit or ";", so reading it from the text gives what reading it after the named pass gives.
std::string DecodeEntities(std::string_view text) {
    platform::pumpEvents();
    std::string out;
    size_t copied = 0;
    size_t nextPump = kBytesPerPump;
    // Every walk resumes just after an "&" or a ";", where a character starts.
    for (detail::AsciiHit hit = detail::findAsciiByte(text, '&', 0);
         hit.at != std::string_view::npos;) {
        const size_t at = hit.at;
        if (hit.startsCharacter) {
            std::optional<NamedMatch> replacement;
            if (at + 1 < text.size() && text[at + 1] == '#') {
                replacement = readNumericForm(text, at + 1);
            } else if (const std::optional<NamedMatch> named = readNamed(text, at)) {
                replacement = named;
                if (named->value == "&" && named->end < text.size() && text[named->end] == '#') {
                    if (auto numeric = readNumericForm(text, named->end)) {
                        replacement = numeric;
                    }
                }
            }
            if (replacement) {
                if (out.empty()) {
                    out.reserve(text.size());
                }
                out.append(text.substr(copied, at - copied));
                out.append(replacement->value);
                copied = replacement->end;
            }
        }
        const size_t from = std::max(at + 1, copied);
        if (from >= nextPump) {
            platform::pumpEvents();
            nextPump = from + kBytesPerPump;
        }
        hit = detail::findAsciiByte(text, '&', from);
    }
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace tidewell::text
