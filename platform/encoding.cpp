#include "platform/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/two_byte_blocks.h"

namespace tidewell::platform {
namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// Opening a converter costs far more than most conversions, so each thread keeps the ones it
// has used. A converter is reset before every use.
iconv_t converter(const char* from, const char* to) {
    thread_local std::map<std::pair<std::string, std::string>, IconvHandle> cache;
    auto key = std::make_pair(std::string(from), std::string(to));
    auto it = cache.find(key);
    if (it == cache.end()) {
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return cd;
        }
        it = cache.emplace(std::move(key), IconvHandle(cd)).first;
    }
    iconv_t cd = static_cast<iconv_t>(it->second.get());
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

bool isUnicodeEncoding(const char* name) {
    return std::strncmp(name, "UTF", 3) == 0;
}

std::string replacementFor(const char* to) {
    if (!isUnicodeEncoding(to)) {
        return "?";
    }
    std::string out;
    iconv_t cd = converter("UTF-8", to);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return "?";
    }
    char in[] = "\xEF\xBF\xBD";
    char* inPtr = in;
    size_t inLeft = 3;
    char buf[16];
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        return "?";
    }
    return std::string(buf, outPtr);
}

// Where a conversion writes: bytes that are not set until written (a long text need not be
// cleared first, and a strict conversion that fails early costs nothing for it), grown by
// doubling.
class Output {
  public:
    explicit Output(size_t size)
        : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
    char* At(size_t offset) { return bytes_.get() + offset; }
    size_t Size() const { return size_; }
    // Room for at least `size` bytes, the first `used` kept.
    void Grow(size_t size, size_t used) {
        if (size <= size_) {
            return;
        }
        auto bigger = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(bigger.get(), bytes_.get(), used);
        bytes_ = std::move(bigger);
        size_ = size;
    }
    std::string Text(size_t used) const { return std::string(bytes_.get(), used); }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_;
};

// Runs the conversion; on an invalid or incomplete sequence either gives up (strict) or
// writes the replacement and skips one input unit (lenient).
std::optional<std::string> run(std::string_view bytes, const char* from, const char* to,
                               bool strict) {
    if (bytes.empty()) {
        return std::string();
    }
    iconv_t cd = converter(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (strict) {
            return std::nullopt;
        }
        return std::string(bytes);
    }
    const size_t unit = std::strncmp(from, "UTF-16", 6) == 0 ? 2 : 1;
    std::string replacement;
    Output out(bytes.size() * 2 + 16);
    char* inPtr = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (true) {
        char* outPtr = out.At(used);
        size_t outLeft = out.Size() - used;
        size_t rc = inLeft == 0 ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.Size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.Grow(out.Size() * 2, used);
            continue;
        }
        if (strict) {
            return std::nullopt;
        }
        // EILSEQ, EINVAL: replace the offending unit and go on after it.
        if (replacement.empty()) {
            replacement = replacementFor(to);
        }
        out.Grow(used + replacement.size() + 16, used);
        std::memcpy(out.At(used), replacement.data(), replacement.size());
        used += replacement.size();
        size_t skip = std::min(unit, inLeft);
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out.Text(used);
}

std::u16string toU16(const std::string& bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string_view asBytes(std::u16string_view text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() * 2};
}

constexpr const char* kLocal = "GB18030";
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kUtf16Native = "UTF-16LE";
#else
constexpr const char* kUtf16Native = "UTF-16BE";
#endif

}  // namespace

std::optional<std::string> convertStrict(std::string_view bytes, const char* from, const char* to) {
    return run(bytes, from, to, true);
}

std::string convertLenient(std::string_view bytes, const char* from, const char* to) {
    return *run(bytes, from, to, false);
}

namespace {

// ASCII reads the same in UTF-8 and in the local encoding: most names and addresses need no
// converter.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether the eight bytes at p are ASCII.
bool asciiWord(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & kHighBits) == 0;
}

bool isAscii(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    for (; end - p >= 8; p += 8) {
        if (!asciiWord(p)) {
            return false;
        }
    }
    return std::all_of(p, end, [](unsigned char c) { return c < 0x80; });
}

}  // namespace

std::string localFromUtf8(std::string_view utf8) {
    if (isAscii(utf8)) {
        return std::string(utf8);
    }
    return convertLenient(utf8, "UTF-8", kLocal);
}

std::optional<std::string> localFromUtf8Strict(std::string_view utf8) {
    return convertStrict(utf8, "UTF-8", kLocal);
}

namespace {

// The UTF-8 of every two-byte character (first byte 0x81 to 0xFE, second 0x40 to 0xFE but
// 0x7F) as the converter gives it, taken from the converter once: a length of 0 where it gives
// none or more than three bytes.
struct TwoByteUtf8 {
    struct Entry {
        std::array<char, 3> bytes{};
        std::uint8_t length = 0;
    };
    static constexpr unsigned kSeconds = 0xFF - 0x40;
    std::vector<Entry> entries = std::vector<Entry>((0xFF - 0x81) * kSeconds);

    TwoByteUtf8() {
        for (unsigned first = 0x81; first <= 0xFE; ++first) {
            for (unsigned second = 0x40; second <= 0xFE; ++second) {
                const char pair[] = {static_cast<char>(first), static_cast<char>(second)};
                const std::optional<std::string> utf8 =
                    convertStrict(std::string_view(pair, 2), kLocal, "UTF-8");
                if (second == 0x7F || !utf8 || utf8->empty() || utf8->size() > 3) {
                    continue;
                }
                Entry& e = entries[(first - 0x81) * kSeconds + (second - 0x40)];
                std::memcpy(e.bytes.data(), utf8->data(), utf8->size());
                e.length = static_cast<std::uint8_t>(utf8->size());
            }
        }
    }
    const Entry& of(unsigned char first, unsigned char second) const {
        return entries[(first - 0x81U) * kSeconds + (second - 0x40U)];
    }
};

// Local text of ASCII and whole characters converted without the converter's per-character
// calls: two-byte characters from the table, four-byte ones (rare: emoji, rare CJK) one by one.
// nullopt where a byte is not part of a whole character: the converter then decides what to
// make of it. A converter that keeps no state between characters gives the same bytes.
std::optional<std::string> utf8FromWholeCharacters(std::string_view local) {
    static const TwoByteUtf8 table;
    std::string out(local.size() + local.size() / 2 + 16, '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(local.data());
    const auto* const end = p + local.size();
    // Four-byte characters already converted (a text that has one mostly has it again).
    thread_local std::unordered_map<std::uint32_t, std::string> fourByte;
    while (p != end) {
        if (*p < 0x80) {
            // A run of ASCII eight bytes at a time.
            while (end - p >= 8 && asciiWord(p)) {
                std::memcpy(o, p, 8);
                o += 8;
                p += 8;
            }
            while (p != end && *p < 0x80) {
                *o++ = static_cast<char>(*p++);
            }
            continue;
        }
        if (*p == 0x80 || *p == 0xFF || end - p < 2) {
            return std::nullopt;
        }
        if (p[1] >= 0x40 && p[1] != 0x7F && p[1] != 0xFF) {
            const TwoByteUtf8::Entry& e = table.of(p[0], p[1]);
            if (e.length == 0) {
                return std::nullopt;
            }
            std::memcpy(o, e.bytes.data(), 3);
            o += e.length;
            p += 2;
            continue;
        }
        if (end - p < 4 || p[1] < 0x30 || p[1] > 0x39 || p[2] < 0x81 || p[2] > 0xFE ||
            p[3] < 0x30 || p[3] > 0x39) {
            return std::nullopt;
        }
        std::uint32_t code;
        std::memcpy(&code, p, sizeof code);
        auto known = fourByte.find(code);
        if (known == fourByte.end()) {
            const std::optional<std::string> four = convertStrict(
                std::string_view(reinterpret_cast<const char*>(p), 4), kLocal, "UTF-8");
            if (!four || four->empty() || four->size() > 4) {
                return std::nullopt;
            }
            if (fourByte.size() >= 4096) {
                fourByte.clear();
            }
            known = fourByte.emplace(code, *four).first;
        }
        std::memcpy(o, known->second.data(), known->second.size());
        o += known->second.size();
        p += 4;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

// Below this the table is not worth building: short texts go to the converter.
constexpr size_t kWholeCharactersFrom = 512;

}  // namespace

std::string utf8FromLocal(std::string_view local) {
    if (isAscii(local)) {
        return std::string(local);
    }
    if (local.size() >= kWholeCharactersFrom) {
        if (std::optional<std::string> utf8 = utf8FromWholeCharacters(local)) {
            return std::move(*utf8);
        }
    }
    return convertLenient(local, kLocal, "UTF-8");
}

std::optional<std::string> utf8FromLocalStrict(std::string_view local) {
    return convertStrict(local, kLocal, "UTF-8");
}

std::u16string utf16FromLocal(std::string_view local) {
    return toU16(convertLenient(local, kLocal, kUtf16Native));
}

std::string localFromUtf16(std::u16string_view utf16) {
    return convertLenient(asBytes(utf16), kUtf16Native, kLocal);
}

std::optional<std::string> localFromUtf16Strict(std::u16string_view utf16) {
    return convertStrict(asBytes(utf16), kUtf16Native, kLocal);
}

std::optional<std::string> localFromUtf16LE(std::string_view bytes) {
    return convertStrict(bytes, "UTF-16LE", kLocal);
}

std::optional<std::string> localFromUtf16BE(std::string_view bytes) {
    return convertStrict(bytes, "UTF-16BE", kLocal);
}

std::optional<std::string> localFromBig5(std::string_view bytes) {
    return convertStrict(bytes, "BIG5", kLocal);
}

std::optional<std::string> localFromBig5Hkscs(std::string_view bytes) {
    return convertStrict(bytes, "BIG5-HKSCS", kLocal);
}

namespace {

#if defined(__SSE2__)
// 64 bytes at p: the first bytes (0x80 and above, no second byte) and second bytes must be
// of the two-byte ranges, whatever the bytes of the block are.
bool twoByteBlock(const char* p, std::uint64_t& carry) {
    const auto bits = [](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
    };
    std::uint64_t high = 0;
    std::uint64_t badFirst = 0;
    std::uint64_t badSecond = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i ff = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFF)));
        const __m128i from40 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x40)), v);
        const unsigned shift = 16 * k;
        high |= bits(v) << shift;
        badFirst |=
            bits(_mm_or_si128(ff, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x80)))))
            << shift;
        badSecond |= bits(_mm_or_si128(_mm_or_si128(ff, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))),
                                       _mm_cmpeq_epi8(from40, _mm_setzero_si128())))
                     << shift;
    }
    if ((high | carry) == 0) {
        return true;
    }
    const std::uint64_t second = secondBytesOfBlock(high, carry);
    return ((high & ~second & badFirst) | (second & badSecond)) == 0;
}
#else
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes that hold only ASCII, or only four two-byte characters whose first bytes are 0x81
// to 0xFE and second bytes 0x80 to 0xFE: Chinese text passes eight bytes a step.
bool isTwoByteWord(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t high = w & kHighBits;
    if (high == 0) {
        return true;
    }
    if (high != kHighBits) {
        return false;
    }
    // 0x80 where a byte is zero, exactly (no carries between bytes).
    auto zeroBytes = [](std::uint64_t x) {
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
        return ~(((x & low7) + low7) | x | low7);
    };
    const std::uint64_t ff = zeroBytes(~w);
    const std::uint64_t eighty = zeroBytes(w ^ kHighBits);
    // A first byte of 0x80 is what the even offsets may not hold; the byte order decides which
    // bits those are.
    constexpr std::uint64_t firstBytes =
        std::endian::native == std::endian::little ? 0x0080008000800080ull : 0x8000800080008000ull;
    return (ff | (eighty & firstBytes)) == 0;
}
#endif

}  // namespace

bool isTwoByteText(std::string_view local) {
#if defined(__SSE2__)
    const size_t n = local.size();
    std::uint64_t carry = 0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        if (!twoByteBlock(local.data() + i, carry)) {
            return false;
        }
    }
    if (i < n) {
        // Zeros after the end: a first byte that ends the text meets one, which is no second
        // byte.
        char tail[64] = {};
        std::memcpy(tail, local.data() + i, n - i);
        return twoByteBlock(tail, carry);
    }
    return carry == 0;
#else
    const size_t n = local.size();
    for (size_t i = 0; i < n;) {
        if (n - i >= 8 && isTwoByteWord(local.data() + i)) {
            i += 8;
            continue;
        }
        const auto lead = static_cast<unsigned char>(local[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 == n) {
            return false;
        }
        const auto trail = static_cast<unsigned char>(local[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            return false;
        }
        i += 2;
    }
    return true;
#endif
}

bool localeIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string upper;
        for (const char* c = value; *c != '\0'; ++c) {
            upper += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
        }
        return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
    }
    return false;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace tidewell::platform
