/*
 * Reads strict JSON text as events for an nlohmann SAX handler, without recursion. Reader::Run
 * keeps a stack of open containers in open_ and loops over them. At each turn it takes a closing
 * bracket, or a comma (no comma for the first element), then for an object a key and a colon, then
 * a value. value() reads a scalar whole and passes it on, or opens a container and sets the
 * caller's opened flag. Strings are decoded into the one buffer text_, which also carries a
 * float's written text. Any byte the grammar does not allow, a handler returning false, or text
 * left after the top value ends the read with false.
 */
#include "export/json_events.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "export/detail/json_text.h"
#include "platform/encoding.h"

namespace tidewell::exporting {
namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

// Deepest nesting read: opening the 513th container fails the read, so deeper text goes to
// nlohmann's parser.
constexpr size_t kMaxDepth = 512;

// Bytes a string may hold as they stand and that need no further look: printable ASCII but
// the quote and the backslash.
constexpr auto kPlain = [] {
    // Built at compile time: 0x20 to 0x7F are true except the quote and the backslash, so control
    // characters and every byte from 0x80 stop the fast scan for a closer look.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) {
        table[static_cast<size_t>(c)] = true;
    }
    table['"'] = false;
    table['\\'] = false;
    return table;
}();

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool inRange(char c, unsigned low, unsigned high) {
    const auto b = static_cast<unsigned char>(c);
    return b >= low && b <= high;
}

// The length of the well-formed UTF-8 sequence at p (RFC 3629), 0 where there is none.
size_t utf8Length(const char* p, const char* end) {
    const auto lead = static_cast<unsigned char>(*p);
    const auto left = static_cast<size_t>(end - p);
    // C0 and C1 are no lead here, since they could only spell ASCII in two bytes, and neither are
    // 0x80 to 0xBF, so a lone continuation byte gives 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return left >= 2 && inRange(p[1], 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 the next byte must be A0 to BF, which rules out three-byte forms of smaller
        // code points; after ED it must be 80 to 9F, which keeps out the surrogates D800 to DFFF.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return left >= 3 && inRange(p[1], low, high) && inRange(p[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 the next byte must be 90 to BF, with no overlong four-byte forms; after F4 it
        // must be 80 to 8F, which caps code points at U+10FFFF. F5 and above lead nothing.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && inRange(p[1], low, high) && inRange(p[2], 0x80, 0xBF) &&
                       inRange(p[3], 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

class Reader {
  public:
    Reader(std::string_view text, Sax& sax, bool validUtf8)
        : p_(text.data()), end_(text.data() + text.size()), sax_(sax), validUtf8_(validUtf8) {}

    bool Run() {
        skipBlanks();
        // True just after a container opens, so its first element needs no comma; an empty
        // container closes at once. It is false after any element, so the next element needs a
        // comma. Example: "[1,[]]" opens, reads 1, takes the comma, opens and at once closes the
        // inner array, then closes the outer one.
        bool opened = false;
        if (!value(opened)) {
            return false;
        }
        while (!open_.empty()) {
            skipBlanks();
            if (p_ == end_) {
                return false;
            }
            const bool object = open_.back();
            const char close = object ? '}' : ']';
            if (*p_ == close) {
                ++p_;
                open_.pop_back();
                opened = false;
                if (!(object ? sax_.end_object() : sax_.end_array())) {
                    return false;
                }
                continue;
            }
            // A value here that follows neither an opening bracket nor a comma fails, as in "[1
            // 2]"; a comma followed by a closing bracket fails in value() or at the missing key
            // quote.
            if (opened) {
                opened = false;
            } else if (*p_ == ',') {
                ++p_;
                skipBlanks();
            } else {
                return false;
            }
            if (object) {
                if (p_ == end_ || *p_ != '"') {
                    return false;
                }
                ++p_;
                if (!string() || !sax_.key(text_)) {
                    return false;
                }
                skipBlanks();
                if (p_ == end_ || *p_ != ':') {
                    return false;
                }
                ++p_;
                skipBlanks();
            }
            if (!value(opened)) {
                return false;
            }
        }
        // The top value is complete, so only blanks may follow: "1 2" or a second document fails.
        skipBlanks();
        return p_ == end_;
    }

  private:
    void skipBlanks() {
        while (p_ != end_ && isBlank(*p_)) {
            ++p_;
        }
    }

    // A value at p_: a scalar read whole, or a container opened (opened set).
    bool value(bool& opened) {
        if (p_ == end_) {
            return false;
        }
        switch (*p_) {
            case '{':
            case '[': {
                // The depth is checked before anything is consumed or handed to the handler.
                if (open_.size() == kMaxDepth) {
                    return false;
                }
                const bool object = *p_ == '{';
                ++p_;
                open_.push_back(object);
                opened = true;
                // The element count is not known before the container is read, so the size passed
                // is -1 cast to size_t.
                constexpr auto unknown = static_cast<std::size_t>(-1);
                return object ? sax_.start_object(unknown) : sax_.start_array(unknown);
            }
            case '"':
                ++p_;
                return string() && sax_.string(text_);
            case 't':
                return literal("true") && sax_.boolean(true);
            case 'f':
                return literal("false") && sax_.boolean(false);
            case 'n':
                return literal("null") && sax_.null();
            default:
                return number();
        }
    }

    bool literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // The string after its opening quote, decoded into text_. Runs of printable ASCII (but
    // the quote and the backslash) and well-formed UTF-8 are appended whole; in text known to
    // be well-formed, bytes from 0x80 on are taken as they stand.
    bool string() {
        // text_ is cleared here, so a handler may take the text it is given by reference; each
        // string is handed out before the next one is read.
        text_.clear();
        for (;;) {
            const char* plain = p_;
            while (p_ != end_) {
                // Takes eight bytes at once when detail::EscapeFree accepts them and, unless the
                // text is known to be well-formed, detail::AsciiWord does too; otherwise the scan
                // goes one byte at a time.
                if (end_ - p_ >= 8 && (validUtf8_ || detail::AsciiWord(p_)) &&
                    detail::EscapeFree(p_)) {
                    p_ += 8;
                    continue;
                }
                const auto c = static_cast<unsigned char>(*p_);
                if (kPlain[c]) {
                    ++p_;
                    continue;
                }
                // Below 0x80 and not plain means a quote, a backslash or a raw control character.
                // The span read so far is appended first, and then the byte is handled.
                if (c < 0x80) {
                    break;
                }
                // The caller vouches for the encoding, so a byte from 0x80 is kept without
                // checking its sequence.
                if (validUtf8_) {
                    ++p_;
                    continue;
                }
                // A byte that starts no well-formed sequence fails the read, and nlohmann's parser
                // then judges the whole text.
                const size_t length = utf8Length(p_, end_);
                if (length == 0) {
                    return false;
                }
                p_ += length;
            }
            text_.append(plain, p_);
            if (p_ == end_) {
                return false;
            }
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            // A control character, or an escape that is not well formed.
            if (*p_ != '\\' || !escape()) {
                return false;
            }
        }
    }

    // The escape at p_ (its backslash).
    bool escape() {
        ++p_;
        if (p_ == end_) {
            return false;
        }
        switch (*p_++) {
            case '"':
                text_ += '"';
                return true;
            case '\\':
                text_ += '\\';
                return true;
            case '/':
                text_ += '/';
                return true;
            case 'b':
                text_ += '\b';
                return true;
            case 'f':
                text_ += '\f';
                return true;
            case 'n':
                text_ += '\n';
                return true;
            case 'r':
                text_ += '\r';
                return true;
            case 't':
                text_ += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t cp = 0;
        if (!hex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) {
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                return false;
            }
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        platform::appendUtf8(text_, cp);
        return true;
    }

    // Adds four hex digits of either case onto value, which each caller starts at 0: "00e9" gives
    // 0xE9. Fewer than four bytes left, or any byte that is not a hex digit, fails.
    bool hex4(std::uint32_t& value) {
        if (end_ - p_ < 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            unsigned digit;
            if (isDigit(c)) {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
            value = value * 16 + digit;
        }
        return true;
    }

    // A number as nlohmann's lexer types it: an integer that fits 64 bits signed (with a minus)
    // or unsigned (without), else a floating-point number with its text as written.
    bool number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || !isDigit(*p_)) {
            return false;
        }
        // A leading 0 takes no further digits: in "012" the read stops after the 0, and the 1 left
        // over fails at the next check in Run.
        if (*p_++ != '0') {
            while (p_ != end_ && isDigit(*p_)) {
                ++p_;
            }
        }
        bool integer = true;
        if (p_ != end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (!digits()) {
                return false;
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digits()) {
                return false;
            }
        }
        if (integer) {
            if (negative) {
                std::int64_t value = 0;
                // from_chars reads the text including its minus sign; "-9223372036854775809" does
                // not fit 64 bits and goes on to the double below.
                const auto [at, error] = std::from_chars(start, p_, value);
                if (error == std::errc() && at == p_) {
                    return sax_.number_integer(value);
                }
            } else {
                // Fits up to 18446744073709551615; one more fails here and is read as a double.
                std::uint64_t value = 0;
                const auto [at, error] = std::from_chars(start, p_, value);
                if (error == std::errc() && at == p_) {
                    return sax_.number_unsigned(value);
                }
            }
        }
        // Out of range either way (too big, or too small for a double): nlohmann decides.
        double value = 0;
        const auto [at, error] = std::from_chars(start, p_, value);
        if (error != std::errc() || at != p_ || !std::isfinite(value)) {
            return false;
        }
        // The handler gets the number's text as written next to its double value.
        text_.assign(start, p_);
        return sax_.number_float(value, text_);
    }

    bool digits() {
        const char* first = p_;
        while (p_ != end_ && isDigit(*p_)) {
            ++p_;
        }
        return p_ != first;
    }

    const char* p_;
    const char* const end_;
    Sax& sax_;
    const bool validUtf8_;
    std::vector<bool> open_;  // per open container: an object (else an array)
    std::string text_;
};

}  // namespace

bool ReadJsonEvents(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler,
                    bool validUtf8) {
    // A fresh Reader for each call, so depth and buffer never carry over between texts.
    return Reader(text, handler, validUtf8).Run();
}

}  // namespace tidewell::exporting
