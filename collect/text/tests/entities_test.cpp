/*
 * Tests DecodeEntities, which turns named and numeric character references in local text into
 * local characters. It checks it against fixed cases and against a two-pass decoder kept in the
 * file. That decoder runs decodeNamed over the text and then decodeNumeric over the result. Both
 * look only at those "&" that detail::startsCharacter says begin a character, so an "&" taken as
 * part of a two-byte character is left alone. ReferenceTexts builds seeded random texts from
 * whole, broken and nested references, random local runs and lone bytes, and one test compares the
 * two decoders on 3000 of them. Other tests cover many distinct code points and check that long
 * texts let the event pump run.
 */
#include "collect/text/entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "collect/text/detail/characters.h"
#include "collect/text/tests/random_local_text.h"
#include "platform/encoding.h"
#include "platform/event_pump.h"

namespace tidewell::text {
namespace {

using platform::local;

// The two-pass version the program used before decoding both kinds in one walk; the current
// one must give the same bytes for every text.
namespace reference {

// Bytes of text handled between two calls of the event pump.
constexpr size_t kBytesPerPump = 64 * 1024;

// Both views point into string literals, so the table and the map built from it own no text.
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

// The longest names in kNamed ("divide", "middot", "hellip", "permil", "there4") have six bytes;
// decodeNamed looks no further than this for the ";", so a longer name added to the table needs
// this raised.
constexpr size_t kLongestName = 6;

const std::unordered_map<std::string_view, std::string_view>& namedTable() {
    // Built once, on the first call; every later call returns the same map, whose keys and values
    // are views into kNamed.
    static const std::unordered_map<std::string_view, std::string_view> table = [] {
        std::unordered_map<std::string_view, std::string_view> t;
        for (const NamedReference& r : kNamed) {
            t.emplace(r.name, r.value);
        }
        return t;
    }();
    return table;
}

// Walks the "&" of a text that start characters, calling the event pump now and then.
class AmpersandWalk {
  public:
    // Only a view is kept, so the text must outlive the walk.
    explicit AmpersandWalk(std::string_view text) : text_(text) {}

    // Offset of the next "&" at or after from that starts a character, or npos.
    size_t next(size_t from) {
        while (from < text_.size()) {
            // nextPump_ starts at 0, so the first call pumps at once; after that it pumps again
            // only when a search starts kBytesPerPump or more bytes past the last pump, e.g. a
            // pump at 0 and the next at offset 65536 or later.
            if (from >= nextPump_) {
                platform::pumpEvents();
                nextPump_ = from + kBytesPerPump;
            }
            // Searches the rest of the text in one call; no "&" left means the walk is over.
            const void* p = std::memchr(text_.data() + from, '&', text_.size() - from);
            if (p == nullptr) {
                return std::string_view::npos;
            }
            const size_t at = static_cast<size_t>(static_cast<const char*>(p) - text_.data());
            const bool starts = detail::startsCharacter(text_, at, known_);
            // The hint for the next startsCharacter call: the "&" itself when it starts a
            // character, otherwise the byte after it.
            known_ = starts ? at : at + 1;
            if (starts) {
                return at;
            }
            from = at + 1;
        }
        return std::string_view::npos;
    }

  private:
    std::string_view text_;
    size_t known_ = 0;
    size_t nextPump_ = 0;
};

// Copies the text in pieces: each known reference appends the text since copied, then its value,
// and copied moves past its ";". An "&" with no known name is copied later along with the text
// around it.
std::string decodeNamed(std::string_view text) {
    const auto& table = namedTable();
    std::string out;
    out.reserve(text.size());
    AmpersandWalk walk(text);
    size_t copied = 0;
    for (size_t at = walk.next(0); at != std::string_view::npos; at = walk.next(at + 1)) {
        // The ";" must lie within kLongestName bytes after the "&" and its first name byte: for
        // "&divide;" at 0, limit is min(size, 8) and bytes 1 to 7 are searched, finding ";" at 7.
        // An "&" as the last byte searches zero bytes and finds nothing.
        const size_t limit = std::min(text.size(), at + 2 + kLongestName);
        const void* semi = std::memchr(text.data() + at + 1, ';', limit - at - 1);
        if (semi == nullptr) {
            continue;
        }
        const size_t end = static_cast<size_t>(static_cast<const char*>(semi) - text.data());
        // The lookup is exact, so "&AMP;" and "&Lt;" stay, and "&;" looks up an empty name, which
        // is not in the table.
        const auto it = table.find(text.substr(at + 1, end - at - 1));
        if (it == table.end()) {
            continue;
        }
        out.append(text.substr(copied, at - copied));
        out.append(it->second);
        copied = end + 1;
    }
    // copied becomes end + 1, which is above zero, after any replacement, so zero means nothing
    // changed and the text is returned as it came.
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

// Gives -1 for any byte that is not a digit of the base; hex letters are compared after foldAscii.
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

// The code point of the reference at text[at] ("&#..."), and the offset just after its ";".
struct NumericReference {
    char32_t codePoint;
    size_t end;
};

// The caller has checked that text[at] is "&" and text[at + 1] is "#". An "x" or "X" after them
// selects hex, and leading zeros are allowed, so "&#0000065;" reads 65.
std::optional<NumericReference> readNumeric(std::string_view text, size_t at) {
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) {
        ++i;
    }
    const size_t digitsStart = i;
    constexpr char32_t kTooLarge = 0x110000;
    char32_t value = 0;
    // d is set in the condition, so the loop stops with i on the first byte that is not a digit of
    // the base. value is capped at kTooLarge, so "&#99999999999999999999;" stays at 0x110000
    // instead of wrapping, and 0x110000 * 16 + 15 still fits char32_t.
    for (int d; i < text.size() && (d = digitValue(text[i], hex)) >= 0; ++i) {
        value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(d), kTooLarge);
    }
    // Refused when there are no digits ("&#;", "&#x;", and "&#abc;", which reads decimal and finds
    // none), when the text ends in the digits, or when anything but ";" follows them, as in
    // "&#65\r\nx;".
    if (i == digitsStart || i >= text.size() || text[i] != ';') {
        return std::nullopt;
    }
    // Zero, values above U+10FFFF and the surrogate range D800 to DFFF are refused, and the
    // reference stays as written.
    if (value == 0 || value >= kTooLarge || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return NumericReference{value, i + 1};
}

// Standard UTF-8 for a code point readNumeric accepted: U+4E2D has three bytes, 0xE0|0x4 = E4,
// 0x80|0x38 = B8, 0x80|0x2D = AD.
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

// Local forms of the code points met in one text; comments repeat the same few characters.
class LocalForms {
  public:
    // Empty when the code point has no local form.
    const std::string& of(char32_t cp) {
        // Empty results are cached too, so a code point with no local form is converted only once.
        // The returned reference stays valid while the LocalForms lives, since unordered_map
        // inserts do not move existing elements.
        auto it = forms_.find(cp);
        if (it == forms_.end()) {
            std::string form;
            // ASCII is its own local form and skips the conversion.
            if (cp < 0x80) {
                form.push_back(static_cast<char>(cp));
            } else if (auto converted = platform::localFromUtf8Strict(utf8Of(cp))) {
                form = std::move(*converted);
            }
            it = forms_.emplace(cp, std::move(form)).first;
        }
        return it->second;
    }

  private:
    std::unordered_map<char32_t, std::string> forms_;
};

// Every reference is read from the text as it stands; a decoded character never becomes part
// of another reference.
std::string decodeNumeric(std::string_view text) {
    // out stays empty until the first replacement, so a text with no references never reserves a
    // copy.
    std::string out;
    LocalForms forms;
    AmpersandWalk walk(text);
    size_t copied = 0;
    platform::pumpEvents();
    for (size_t at = walk.next(0); at != std::string_view::npos; at = walk.next(at + 1)) {
        // Only "&#" can start a numeric reference; an "&" as the last byte fails the first test
        // before text[at + 1] is read.
        if (at + 1 >= text.size() || text[at + 1] != '#') {
            continue;
        }
        const std::optional<NumericReference> ref = readNumeric(text, at);
        if (!ref) {
            continue;
        }
        const std::string& form = forms.of(ref->codePoint);
        // A code point with no local form leaves its reference in the text as written.
        if (form.empty()) {
            continue;
        }
        if (out.empty()) {
            out.reserve(text.size());
        }
        out.append(text.substr(copied, at - copied));
        out.append(form);
        copied = ref->end;
    }
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

// The order matters: "&amp;#65;" becomes "&#65;" and then "A", while the numeric pass's output is
// never read by the named pass, so "&#38;lt;" gives "&lt;".
std::string DecodeEntities(std::string_view text) {
    return decodeNumeric(decodeNamed(text));
}

}  // namespace reference

// Each reference sits between "a" and "b", so a decoder that drops or repeats a neighbouring byte
// fails.
TEST(DecodeEntities, NamedReferencesGiveTheirCharacters) {
    struct Case {
        const char* reference;
        const char* character;  // UTF-8
    };
    const Case cases[] = {
        {"&ndash;", "–"},  {"&mdash;", "—"},  {"&ldquo;", "“"}, {"&rdquo;", "”"}, {"&nbsp;", " "},
        {"&lt;", "<"},     {"&gt;", ">"},     {"&quot;", "\""}, {"&times;", "×"}, {"&divide;", "÷"},
        {"&middot;", "·"}, {"&hellip;", "…"}, {"&lsquo;", "‘"}, {"&rsquo;", "’"}, {"&permil;", "‰"},
        {"&prime;", "′"},  {"&Prime;", "″"},  {"&larr;", "←"},  {"&uarr;", "↑"},  {"&rarr;", "→"},
        {"&darr;", "↓"},   {"&radic;", "√"},  {"&prop;", "∝"},  {"&infin;", "∞"}, {"&ang;", "∠"},
        {"&and;", "∧"},    {"&or;", "∨"},     {"&cap;", "∩"},   {"&cup;", "∪"},   {"&int;", "∫"},
        {"&there4;", "∴"}, {"&sim;", "～"},   {"&asymp;", "≈"}, {"&ne;", "≠"},    {"&equiv;", "≡"},
        {"&le;", "≤"},     {"&ge;", "≥"},     {"&oplus;", "⊕"}, {"&perp;", "⊥"},  {"&amp;", "&"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeEntities(std::string("a") + c.reference + "b"),
                  std::string("a").append(local(c.character)).append("b"))
            << c.reference;
    }
}

TEST(DecodeEntities, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // "&#38;#65;" gives "&#65;" because decoded text is not read again. "\xB0&lt;" stays because
    // that "&" is taken as inside a character, while after the whole character local("中") the same
    // references decode.
    const Case cases[] = {
        {"nothing to do", local("评论 a&b; c"), local("评论 a&b; c")},
        {"ampersand comes last", "&amp;lt;", "&lt;"},
        {"numeric after named", "&amp;#65;", "A"},
        {"named case respected", "&AMP; &Lt;", "&AMP; &Lt;"},
        {"unknown name", "&foo; &amp", "&foo; &amp"},
        {"several", local("&ldquo;好&rdquo;&hellip;&#20013;&#x6587;"), local("“好”…中文")},
        {"decimal", "&#65;&#066;", "AB"},
        {"hex", "&#x41;&#X42;&#x4a;", "ABJ"},
        {"chinese", "&#20013;", local("中")},
        {"beyond U+FFFF", "&#128512;&#x1F600;", local("😀😀")},
        {"no semicolon", "&#65 and more", "&#65 and more"},
        {"semicolon later stays", "&#65\r\nx;", "&#65\r\nx;"},
        {"no digits", "&#; &#x; &#abc; &#-5;", "&#; &#x; &#abc; &#-5;"},
        {"zero", "&#0;&#x0;", "&#0;&#x0;"},
        {"surrogate", "&#xD800;&#57343;", "&#xD800;&#57343;"},
        {"too large", "&#1114112;&#x110000;&#99999999999999999999;",
         "&#1114112;&#x110000;&#99999999999999999999;"},
        {"largest", "&#x10FFFF;", local("\U0010FFFF")},
        {"leading zeros", "&#0000065;", "A"},
        {"decoded text is not read again", "&#38;#65;", "&#65;"},
        {"named pass is over", "&#38;lt;", "&lt;"},
        {"ampersand as second byte", "\xB0&lt;\xB0&#65;", "\xB0&lt;\xB0&#65;"},
        {"after a two-byte character", local("中") + "&lt;&#65;", local("中") + "<A"},
        {"at the end", "x&", "x&"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeEntities(c.text), c.expected) << c.name;
    }
}

// Texts full of references of every kind, whole and broken, nested in each other and placed
// after the first byte of a two-byte character, among Chinese and ASCII text.
class ReferenceTexts {
  public:
    // The pieces are every table reference in its exact form, hand-made broken and nested forms,
    // single bytes that can join neighbouring pieces into references, and local characters.
    explicit ReferenceTexts(uint32_t seed) : random_(seed) {
        for (const reference::NamedReference& r : reference::kNamed) {
            pieces_.emplace_back("&").append(r.name).append(";");
        }
        for (const char* p : {"&AMP;",      "&Lt;",
                              "&Amp;",      "&amp",
                              "&lt",        "&quot",
                              "&;",         "&&",
                              "&hellipx;",  "&lt ;",
                              "&l;t;",      "&amp;#65;",
                              "&amp;#x41;", "&amp;amp;",
                              "&amp;lt;",   "&#38;#65;",
                              "&#38;lt;",   "&amp;#38;#65;",
                              "&amp;&#65;", "&amp;#6&amp;5;",
                              "&#6&amp;5;", "&amp;#x&lt;",
                              "&#x;",       "&#;",
                              "&#X;",       "&#-5;",
                              "&#0;",       "&#x0;",
                              "&#00;",      "&#99999999999999999999;",
                              "&#x110000;", "&#1114112;",
                              "&#x10FFFF;", "&#xD800;",
                              "&#57343;",   "&#65",
                              "&#x4e2d",    "&#0000065;",
                              "&#38;",      "&#x26;",
                              "&",          "#",
                              ";",          "x",
                              "X",          "a",
                              "F",          "0",
                              "9",          " ",
                              "\r\n",       "\r",
                              "\n",         "\xB0",
                              "\xB0&",      "\xB0\xB0",
                              "\x81\x30",   "\xFF",
                              "\xA1"}) {
            pieces_.emplace_back(p);
        }
        for (const char* p : {"中", "评论", "网友说：", "“", "…", "😀"}) {
            pieces_.push_back(local(p));
        }
    }

    std::string numeric() {
        static const char32_t kPoints[] = {1,       9,        10,       38,        59,     65,
                                           127,     128,      0xA0,     0x2026,    0x4E2D, 0x6587,
                                           0xD7FF,  0xD800,   0xDFFF,   0xE000,    0xFFFD, 0xFFFF,
                                           0x1F600, 0x10FFFF, 0x110000, 0x7FFFFFFF};
        // One code point in three is drawn from 0 to 0x2FFFF, which can give 0 and surrogates; the
        // rest come from kPoints, which covers the edges of each UTF-8 length and of the accepted
        // range.
        const char32_t cp =
            pick(3) == 0 ? static_cast<char32_t>(pick(0x30000)) : kPoints[pick(std::size(kPoints))];
        std::string out = "&#";
        char digits[32];
        // Decimal, lowercase "x" with lowercase digits, or "X" with uppercase digits, one in three
        // each.
        switch (pick(3)) {
            case 0:
                std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(cp));
                break;
            case 1:
                out += 'x';
                std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(cp));
                break;
            default:
                out += 'X';
                std::snprintf(digits, sizeof digits, "%lX", static_cast<unsigned long>(cp));
                break;
        }
        // One reference in six gets zeros after the "#" or "x", e.g. "&#x0004e2d;".
        if (pick(6) == 0) {
            out += "000";
        }
        out += digits;
        // One in eight has no ";" and must stay as written.
        if (pick(8) != 0) {
            out += ';';
        }
        return out;
    }

    std::string text() {
        std::string out;
        // One text in ten has up to 1999 pieces and the rest up to 29; a count of 0 gives an empty
        // text.
        const size_t count = pick(10) == 0 ? pick(2000) : pick(30);
        for (size_t i = 0; i < count; ++i) {
            // Two kinds in eight give a numeric reference, one a random local run up to 100 bytes,
            // and five a fixed piece.
            const size_t kind = pick(8);
            if (kind < 2) {
                out += numeric();
            } else if (kind == 2) {
                out += generated::randomLocalRun(random_, 100);
            } else {
                out += pieces_[pick(pieces_.size())];
            }
        }
        return out;
    }

  private:
    // n is never 0 here: the constants are positive and pieces_ is filled by the constructor.
    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }

    std::mt19937 random_;
    std::vector<std::string> pieces_;
};

TEST(DecodeEntities, GivesWhatTheTwoPassVersionGave) {
    // A fixed seed makes each round repeatable; the failure message shows the round and the whole
    // text.
    ReferenceTexts texts(20240612);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = texts.text();
        ASSERT_EQ(DecodeEntities(text), reference::DecodeEntities(text))
            << "round " << round << ", text " << ::testing::PrintToString(text);
    }
}

TEST(DecodeEntities, GivesWhatTheTwoPassVersionGaveForManyCharacters) {
    // More different characters than a thread keeps converted, twice over.
    std::string text;
    for (int round = 0; round < 2; ++round) {
        // 5000 consecutive ideographs from U+4E00, written twice, give 10000 decimal references.
        for (char32_t cp = 0x4E00; cp < 0x4E00 + 5000; ++cp) {
            text.append("&#").append(std::to_string(cp)).append(";");
        }
    }
    EXPECT_EQ(DecodeEntities(text), reference::DecodeEntities(text));
}

TEST(DecodeEntities, LetsPendingEventsRun) {
    int pumps = 0;
    // The callback counts each pump while the scope lasts.
    platform::ScopedEventPump pump([&] { ++pumps; });
    DecodeEntities("&#65;");
    EXPECT_GE(pumps, 1);

    pumps = 0;
    std::string longText;
    while (longText.size() < 1024 * 1024) {
        longText += local("评论&amp;&#20013;内容 ");
    }
    DecodeEntities(longText);
    // The text is at least 1024 * 1024 bytes, and the walk pumps at least once per 65536 bytes, so
    // 1048576 / 65536 = 16.
    EXPECT_GE(pumps, 16);
}

}  // namespace
}  // namespace tidewell::text
