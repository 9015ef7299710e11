#include "text/entities.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/encoding.h"
#include "platform/event_pump.h"
#include "text/detail/ascii_scan.h"
#include "text/detail/characters.h"
#include "text/duplicate_lines.h"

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

// Values of up to four bytes are kept so that four bytes can always be read from them.
struct Value {
    std::array<char, 4> bytes;
    size_t size;
};

constexpr Value valueOf(std::string_view text) {
    Value value{{}, text.size()};
    for (size_t i = 0; i < text.size(); ++i) {
        value.bytes[i] = text[i];
    }
    return value;
}

struct KeyedReference {
    uint64_t key;
    Value value;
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
        slots[namedSlot(key, kNamedMultiplier)] = {key, valueOf(r.value)};
    }
    return slots;
}();

// What replaces a reference, and the offset just after it. Four bytes can be read from bytes
// when size is four or less.
struct Replacement {
    const char* bytes;
    size_t size;
    size_t end;
};

std::optional<Replacement> lookUpName(uint64_t key, size_t end) {
    const KeyedReference& slot = kNamedSlots[namedSlot(key, kNamedMultiplier)];
    if (slot.key != key) {
        return std::nullopt;
    }
    return Replacement{slot.value.bytes.data(), slot.value.size, end};
}

// The named reference at text[at] ("&"): the name runs to the first ";" within reach of the
// longest name.
std::optional<Replacement> readNamed(std::string_view text, size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        if (at + 9 <= text.size()) {
            // The eight bytes after the "&" at once: the first ";" among the first seven.
            uint64_t word;
            std::memcpy(&word, text.data() + at + 1, 8);
            constexpr uint64_t kOnes = 0x0101010101010101ull;
            const uint64_t x = word ^ (kOnes * ';');
            const uint64_t semicolons = (x - kOnes) & ~x & 0x0080808080808080ull;
            if (semicolons == 0) {
                return std::nullopt;
            }
            // Bytes above a zero byte may be flagged by mistake; the lowest flag is right.
            const size_t length = static_cast<size_t>(std::countr_zero(semicolons)) / 8;
            const uint64_t name = length == 0 ? 0 : word & (~uint64_t{0} >> (64 - 8 * length));
            return lookUpName(name | static_cast<uint64_t>(length) << 56, at + length + 2);
        }
    }
    const size_t limit = std::min(text.size(), at + 2 + kLongestName);
    uint64_t packed = 0;
    for (size_t i = at + 1; i < limit; ++i) {
        const size_t length = i - at - 1;
        if (text[i] == ';') {
            return lookUpName(packed | static_cast<uint64_t>(length) << 56, i + 1);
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
    platform::appendUtf8(out, cp);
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

// The ASCII characters, with room to read four bytes from the last.
constexpr auto kAscii = [] {
    std::array<char, 0x80 + 3> bytes{};
    for (size_t i = 0; i < 0x80; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}();

// The local form of the numeric reference whose "#" stands at text[hash], and the offset just
// after it; nothing when it stays as it stands.
std::optional<Replacement> readNumericForm(std::string_view text, size_t hash) {
    const std::optional<NumericReference> ref = readNumeric(text, hash);
    if (!ref) {
        return std::nullopt;
    }
    if (ref->codePoint < 0x80) {
        return Replacement{&kAscii[ref->codePoint], 1, ref->end};
    }
    const std::string_view form = localForm(ref->codePoint);
    if (form.empty()) {
        return std::nullopt;
    }
    return Replacement{form.data(), form.size(), ref->end};
}

// Writes decoded text into a string made long enough beforehand: no reference is shorter
// than what replaces it, so the decoded text never outgrows the text, and spare bytes at the
// end let values and short stretches of text be copied in blocks of fixed size.
class DecodedText {
  public:
    // Room for a short stretch of text to be copied in one fixed-size block.
    static constexpr size_t kBlock = 128;
    static constexpr size_t kSpare = kBlock;

    explicit DecodedText(size_t textSize) : out_(textSize + kSpare, '\0') {}

    void append(const char* bytes, size_t size) {
        makeRoom(size);
        std::memcpy(out_.data() + used_, bytes, size);
        used_ += size;
    }

    // The same for text of which kBlock bytes can be read: short stretches (most of those
    // between references) are copied as one block of fixed size, which needs no branching on
    // their length.
    void appendFromLongerText(const char* bytes, size_t size) {
        if (size > kBlock) {
            append(bytes, size);
            return;
        }
        makeRoom(kBlock);
        std::memcpy(out_.data() + used_, bytes, kBlock);
        used_ += size;
    }

    void append(const Replacement& r) {
        makeRoom(r.size);
        if (r.size <= 4) {
            std::memcpy(out_.data() + used_, r.bytes, 4);
        } else {
            std::memcpy(out_.data() + used_, r.bytes, r.size);
        }
        used_ += r.size;
    }

    std::string take() && {
        out_.resize(used_);
        return std::move(out_);
    }

  private:
    void makeRoom(size_t size) {
        if (used_ + std::max<size_t>(size, 4) > out_.size()) {
            out_.resize(std::max(out_.size() * 2, used_ + size + kSpare));
        }
    }

    std::string out_;
    size_t used_ = 0;
};

// One walk does what the named pass followed by the numeric pass does. The named pass leaves
// what it does not replace as it stands and puts whole characters in place of whole ASCII
// references, so an "&" starts a character after it exactly when it did before. The numeric
// pass then meets the "&" of the text, except those of replaced names, plus the "&" that
// "&amp;" gives, which is followed by the text after the ";". A numeric reference is "#",
// digits and ";": no named reference can stand inside one, and no named value starts with a
// digit or ";", so reading it from the text gives what reading it after the named pass gives.
// Appends the decoded text to out.
void decodeInto(std::string_view text, DecodedText& out) {
    size_t copied = 0;
    size_t nextPump = kBytesPerPump;
    // Every walk resumes just after an "&" or a ";", where a character starts.
    for (detail::AsciiHit hit = detail::findAsciiByte(text, '&', 0);
         hit.at != std::string_view::npos;) {
        const size_t at = hit.at;
        if (hit.startsCharacter) {
            std::optional<Replacement> replacement;
            if (at + 1 < text.size() && text[at + 1] == '#') {
                replacement = readNumericForm(text, at + 1);
            } else if ((replacement = readNamed(text, at)) && replacement->size == 1 &&
                       replacement->bytes[0] == '&' && replacement->end < text.size() &&
                       text[replacement->end] == '#') {
                if (const std::optional<Replacement> numeric =
                        readNumericForm(text, replacement->end)) {
                    replacement = numeric;
                }
            }
            if (replacement) {
                if (copied + DecodedText::kBlock <= text.size()) {
                    out.appendFromLongerText(text.data() + copied, at - copied);
                } else {
                    out.append(text.data() + copied, at - copied);
                }
                out.append(*replacement);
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
    out.append(text.data() + copied, text.size() - copied);
}

// True when decoding the members of a text one by one gives what decoding them joined with
// separator gives: its bytes are ASCII, so a character starts after it, and no reference can
// reach into it or across it, as it holds no "&", "#" or ";" and no letter or digit.
bool separatesReferences(std::string_view separator) {
    for (char c : separator) {
        const bool alphanumeric = detail::isAsciiLetter(c) || (c >= '0' && c <= '9');
        if (detail::isLeadByte(c) || alphanumeric || c == '&' || c == '#' || c == ';') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string DecodeEntities(std::string_view text) {
    platform::pumpEvents();
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    DecodedText out(text.size());
    decodeInto(text, out);
    return std::move(out).take();
}

std::string RemoveDuplicateLinesAndDecodeEntities(std::string_view text,
                                                  std::string_view separator) {
    if (separator.empty() || !separatesReferences(separator)) {
        return DecodeEntities(RemoveDuplicateLines(text, separator));
    }
    const std::vector<detail::TextRun> runs = detail::KeptRuns(text, separator);
    platform::pumpEvents();
    DecodedText out(text.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) {
            out.append(separator.data(), separator.size());
        }
        decodeInto(text.substr(runs[i].begin, runs[i].end - runs[i].begin), out);
    }
    return std::move(out).take();
}

}  // namespace tidewell::text
