#include "collect/comment_service.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/two_byte_blocks.h"
#include "text/characters.h"
#include "text/text_between.h"
#include "tidewell_config.h"

namespace tidewell::collect {
namespace {

using text::MarkerPair;

// The markers as the program stores them: "''" stands for a double quote. Each pair is
// prepared once; a reply is cut into hundreds of values.
struct ReplyMarkers {
    MarkerPair title{"''title'': ''", "''"};
    MarkerPair record{"{''status'': ''", "}"};
};

const ReplyMarkers& markers() {
    static const ReplyMarkers instance;
    return instance;
}

// The fields of a record are cut in one pass over it instead of one search per marker. What
// the markers' rules come to for these markers: a field's left marker is the first place it
// stands at a character start, letters in either case; its value runs to the first right marker
// at a character start after it. The second attempt without double quotes never gives text
// here, as the right marker '' then stands for the start of the text, before the value.
enum Field : unsigned { kIp, kArea, kContent, kTime, kNick, kUid, kScreenName, kUserId, kFields };

struct FieldMarkers {
    std::string_view left;  // lower case: its letters match either case, other bytes exactly
    char right;
};

constexpr std::array<FieldMarkers, kFields> kFieldMarkers{{
    {"\"ip\": \"", '"'},
    {"\"area\": \"", '"'},
    {"\"content\": \"", '"'},
    {"\"time\": \"", '"'},
    {"\"nick\": \"", '"'},
    {"\"uid\": \"", '"'},
    {"wb_screen_name=", '&'},
    {"wb_user_id=", '&'},
}};

constexpr unsigned kAllFields = (1u << kFields) - 1;
constexpr unsigned kAmpersandFields = (1u << kScreenName) | (1u << kUserId);

// A left marker laid over 16 bytes: (byte | caseBit) & used must equal byte of the marker. The
// entry after the last field never matches (every byte it checks has 0x20 set, against 0).
struct MarkerPattern {
    alignas(16) unsigned char bytes[16];
    alignas(16) unsigned char caseBits[16];
    alignas(16) unsigned char used[16];
    size_t size;
};

constexpr std::array<MarkerPattern, kFields + 1> kPatterns = [] {
    std::array<MarkerPattern, kFields + 1> patterns{};
    for (unsigned f = 0; f <= kFields; ++f) {
        MarkerPattern& p = patterns[f];
        for (size_t k = 0; k < 16; ++k) {
            if (f == kFields) {
                p.caseBits[k] = 0x20;
                p.used[k] = 0xFF;
                continue;
            }
            const std::string_view left = kFieldMarkers[f].left;
            p.size = left.size();
            if (k < left.size()) {
                p.bytes[k] = static_cast<unsigned char>(left[k]);
                p.caseBits[k] = (left[k] >= 'a' && left[k] <= 'z') ? 0x20 : 0;
                p.used[k] = 0xFF;
            }
        }
    }
    return patterns;
}();

// The field whose left marker may start at a double quote (by the byte after it) or at "w" (by
// the byte three on), or kFields.
constexpr std::array<std::array<unsigned char, 256>, 2> kFieldAt = [] {
    std::array<std::array<unsigned char, 256>, 2> table{};
    table[0].fill(kFields);
    table[1].fill(kFields);
    for (unsigned f = 0; f < kFields; ++f) {
        const bool query = kFieldMarkers[f].left[0] != '"';
        const auto initial = static_cast<unsigned char>(kFieldMarkers[f].left[query ? 3 : 1]);
        table[query][initial] = static_cast<unsigned char>(f);
        table[query][initial - 32] = static_cast<unsigned char>(f);
    }
    return table;
}();

// p: 16 readable bytes.
bool markerAt(const char* p, unsigned f) {
    const MarkerPattern& pattern = kPatterns[f];
#if defined(__SSE2__)
    const auto vector = [](const unsigned char* bytes) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    };
    const __m128i folded =
        _mm_and_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                   vector(pattern.caseBits)),
                      vector(pattern.used));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(folded, vector(pattern.bytes))) == 0xFFFF;
#else
    for (size_t k = 0; k < 16; ++k) {
        if (((static_cast<unsigned char>(p[k]) | pattern.caseBits[k]) & pattern.used[k]) !=
            pattern.bytes[k]) {
            return false;
        }
    }
    return true;
#endif
}

// One bit a byte of a 64-byte block.
struct BlockBits {
    uint64_t quote = 0;
    uint64_t ampersand = 0;
    uint64_t high = 0;    // 0x80 and above
    uint64_t marker = 0;  // a double quote before a letter, or "wb": a left marker may start
};

// p: 65 readable bytes.
BlockBits blockBits(const char* p) {
    BlockBits bits;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i beforeA = _mm_set1_epi8('a' - 1);
    const __m128i afterZ = _mm_set1_epi8('z' + 1);
    const __m128i lowerW = _mm_set1_epi8('w');
    const __m128i lowerB = _mm_set1_epi8('b');
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i next = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1)), caseBit);
        // Signed compares: bytes of 0x80 and above are below 'a'.
        const __m128i letterNext =
            _mm_and_si128(_mm_cmpgt_epi8(next, beforeA), _mm_cmplt_epi8(next, afterZ));
        const __m128i isQuote = _mm_cmpeq_epi8(v, quote);
        const __m128i marker =
            _mm_or_si128(_mm_and_si128(isQuote, letterNext),
                         _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), lowerW),
                                       _mm_cmpeq_epi8(next, lowerB)));
        const auto mask = [](__m128i m) {
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
        };
        const int shift = 16 * k;
        bits.quote |= mask(isQuote) << shift;
        bits.ampersand |= mask(_mm_cmpeq_epi8(v, ampersand)) << shift;
        bits.high |= mask(v) << shift;
        bits.marker |= mask(marker) << shift;
    }
#else
    for (int k = 0; k < 64; ++k) {
        const char c = p[k];
        const char next = static_cast<char>(p[k + 1] | 0x20);
        const uint64_t bit = uint64_t{1} << k;
        const bool letterNext = next >= 'a' && next <= 'z';
        bits.quote |= c == '"' ? bit : 0;
        bits.ampersand |= c == '&' ? bit : 0;
        bits.high |= text::IsLeadByte(c) ? bit : 0;
        bits.marker |= ((c == '"' && letterNext) || ((c | 0x20) == 'w' && next == 'b')) ? bit : 0;
    }
#endif
    return bits;
}

// Reads a record in 64-byte blocks: every left marker that starts a character, the first of
// each field kept, then the first right marker at a character start after it.
class RecordCutter {
  public:
    explicit RecordCutter(std::string_view record) : record_(record) {
        const size_t n = record.size();
        uint64_t carry = 0;
        char tail[64 + 32];
        for (size_t i = 0; i < n && closed_ != kAllFields; i += 64) {
            const char* p = record.data() + i;
            if (n - i < 64 + 17) {
                // The last blocks are read from a copy padded with NULs, which match nothing.
                std::memset(tail, 0, sizeof tail);
                std::memcpy(tail, p, n - i);
                p = tail;
            }
            const BlockBits bits = blockBits(p);
            const uint64_t starts = ~platform::secondBytesOfBlock(bits.high, carry);
            for (uint64_t markers = bits.marker & starts; markers != 0; markers &= markers - 1) {
                const auto k = static_cast<size_t>(std::countr_zero(markers));
                const bool query = p[k] != '"';
                const unsigned f =
                    kFieldAt[query][static_cast<unsigned char>(p[k + 1 + 2 * query])];
                const unsigned first = ((~found_ >> f) & 1u) & (markerAt(p + k, f) ? 1u : 0u);
                found_ |= first << f;
                // No branch on the outcome: the places of a block are checked side by side.
                start_[first ? f : kFields] = i + k + kPatterns[f].size;
            }
            Close(bits.quote & starts, found_ & ~closed_ & ~kAmpersandFields, i);
            Close(bits.ampersand & starts, found_ & ~closed_ & kAmpersandFields, i);
        }
    }

    std::string_view Value(Field f) const {
        if (!((closed_ >> f) & 1u)) {
            return {};
        }
        return record_.substr(start_[f], end_[f] - start_[f]);
    }

  private:
    // Ends the open fields whose value starts before the block's right marker in rightMarkers.
    void Close(uint64_t rightMarkers, unsigned open, size_t blockStart) {
        for (; open != 0; open &= open - 1) {
            const int f = std::countr_zero(open);
            const size_t start = start_[f];
            if (start >= blockStart + 64) {
                continue;
            }
            const uint64_t after = start > blockStart
                                       ? rightMarkers & (~uint64_t{0} << (start - blockStart))
                                       : rightMarkers;
            if (after != 0) {
                end_[f] = blockStart + static_cast<size_t>(std::countr_zero(after));
                closed_ |= 1u << f;
            }
        }
    }

    std::string_view record_;
    unsigned found_ = 0;   // fields whose left marker was found, one bit each
    unsigned closed_ = 0;  // fields whose right marker was found as well
    std::array<size_t, kFields + 1> start_{};
    std::array<size_t, kFields> end_{};
};

}  // namespace

std::string CommentPageAddress(const ThreadKey& key, int page, std::string_view host) {
    std::string address = "http://";
    address += host.empty() ? std::string_view(TIDEWELL_COMMENT_HOST) : host;
    address += "/page/info?format=js&channel=";
    address += key.channel;
    address += "&newsid=";
    address += key.newsid;
    address += "&group=0&compress=1&ie=gbk&oe=gbk&page=";
    address += std::to_string(page);
    address += "&page_size=100";
    return address;
}

std::optional<std::string> OtherCommentPage(std::string_view address, int page, int other) {
    static constexpr std::string_view kSize = "&page_size=100";
    const std::string tail = "&page=" + std::to_string(page) + std::string(kSize);
    if (address.size() < tail.size() || address.substr(address.size() - tail.size()) != tail) {
        return std::nullopt;
    }
    std::string made(address.substr(0, address.size() - tail.size()));
    made += "&page=";
    made += std::to_string(other);
    made += kSize;
    return made;
}

std::string ReplyTitle(std::string_view reply) {
    return std::string(markers().title.Cut(reply));
}

long long ReplyTotal(std::string_view reply) {
    static constexpr std::string_view kCount = "\"count\":";
    static constexpr std::string_view kTotal = "\"total\":";
    const size_t count = reply.find(kCount);
    if (count == std::string_view::npos) {
        return -1;
    }
    // The total belongs to the count's own braces, not to a later object.
    const size_t close = reply.find('}', count);
    size_t i = reply.find(kTotal, count);
    if (i == std::string_view::npos || i > close) {
        return -1;
    }
    i += kTotal.size();
    while (i < reply.size() && (reply[i] == ' ' || reply[i] == '\t' || reply[i] == '"')) {
        ++i;
    }
    const std::optional<long long> total = NumberAt(reply, i);
    return total && *total >= 0 ? *total : -1;
}

std::optional<long long> NumberAt(std::string_view reply, size_t at) {
    size_t i = at;
    while (i < reply.size() && (reply[i] == ' ' || reply[i] == '\t')) {
        ++i;
    }
    const bool negative = i < reply.size() && reply[i] == '-';
    if (negative) {
        ++i;
    }
    long long value = 0;
    bool digits = false;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
        digits = true;
        value = std::min<long long>(value * 10 + (reply[i] - '0'), 1LL << 40);
    }
    if (!digits) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

int PagesForTotal(long long total) {
    if (total <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<long long>((total + 99) / 100, 1 << 30));
}

std::string NextCommentRecord(std::string_view reply, int& position) {
    return std::string(markers().record.Cut(reply, &position));
}

CommentRecord ParseCommentRecord(std::string_view record) {
    const RecordCutter cutter(record);
    CommentRecord out;
    out.ip = cutter.Value(kIp);
    out.area = cutter.Value(kArea);
    out.content = cutter.Value(kContent);
    out.time = cutter.Value(kTime);
    // The query-style screen name and user id win wherever they stand in the record.
    const std::string_view nick = cutter.Value(kScreenName);
    out.nick = nick.empty() ? cutter.Value(kNick) : nick;
    const std::string_view uid = cutter.Value(kUserId);
    out.uid = uid.empty() ? cutter.Value(kUid) : uid;
    return out;
}

}  // namespace tidewell::collect
