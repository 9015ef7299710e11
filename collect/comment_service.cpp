#include "collect/comment_service.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "collect/text/detail/characters.h"
#include "collect/text/text_between.h"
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

// The quoted field whose name starts with a byte (either case), or kFields.
constexpr std::array<unsigned char, 256> kFieldByInitial = [] {
    std::array<unsigned char, 256> table{};
    table.fill(kFields);
    for (unsigned f = kIp; f <= kUid; ++f) {
        const auto initial = static_cast<unsigned char>(kFieldMarkers[f].left[1]);
        table[initial] = static_cast<unsigned char>(f);
        table[initial - 32] = static_cast<unsigned char>(f);
    }
    return table;
}();

bool leftMarkerAt(std::string_view record, size_t at, std::string_view left) {
    if (left.size() > record.size() - at) {
        return false;
    }
    for (size_t k = 0; k < left.size(); ++k) {
        if (text::detail::foldAscii(record[at + k]) != left[k]) {
            return false;
        }
    }
    return true;
}

// Offset of the first c at or after from that starts a character, or npos. known: a character
// start at or before from.
size_t findCharacter(std::string_view text, char c, size_t from, size_t known) {
    const char* data = text.data();
    const size_t n = text.size();
    size_t i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
             bits != 0; bits &= bits - 1) {
            const size_t at = i + static_cast<size_t>(std::countr_zero(bits));
            if (text::detail::startsCharacter(text, at, known)) {
                return at;
            }
            known = at + 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (data[i] == c) {
            if (text::detail::startsCharacter(text, i, known)) {
                return i;
            }
            known = i + 1;
        }
    }
    return std::string_view::npos;
}

bool isAsciiLetter(char c) {
    return text::detail::isAsciiLetter(c);
}

// Finds where each field's left marker first stands; values are cut from there on demand.
class RecordCutter {
  public:
    explicit RecordCutter(std::string_view record) : record_(record) { Run(); }

    std::string_view Value(Field f) const {
        if (!(found_ & (1u << f))) {
            return {};
        }
        const size_t start = leftAt_[f] + kFieldMarkers[f].left.size();
        const size_t end = findCharacter(record_, kFieldMarkers[f].right, start, leftAt_[f]);
        if (end == std::string_view::npos) {
            return {};
        }
        return record_.substr(start, end - start);
    }

  private:
    static constexpr unsigned kAllFields = (1u << kFields) - 1;

    // Visits the places a left marker may start: a double quote before a letter, "wb".
    void Run() {
        const char* data = record_.data();
        const size_t n = record_.size();
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i beforeA = _mm_set1_epi8('a' - 1);
        const __m128i afterZ = _mm_set1_epi8('z' + 1);
        const __m128i lowerW = _mm_set1_epi8('w');
        const __m128i lowerB = _mm_set1_epi8('b');
        for (; i + 17 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i next = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1)), caseBit);
            // Signed compares: bytes of 0x80 and above are below 'a'.
            const __m128i letterNext =
                _mm_and_si128(_mm_cmpgt_epi8(next, beforeA), _mm_cmplt_epi8(next, afterZ));
            const __m128i quoteKey = _mm_and_si128(_mm_cmpeq_epi8(v, quote), letterNext);
            const __m128i query = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), lowerW),
                                                _mm_cmpeq_epi8(next, lowerB));
            for (auto bits =
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quoteKey, query)));
                 bits != 0; bits &= bits - 1) {
                if (Visit(i + static_cast<size_t>(std::countr_zero(bits)))) {
                    return;
                }
            }
        }
#endif
        for (; i + 1 < n; ++i) {
            const char c = data[i];
            const char next = data[i + 1];
            if (((c == '"' && isAsciiLetter(next)) ||
                 ((c | 0x20) == 'w' && (next | 0x20) == 'b')) &&
                Visit(i)) {
                return;
            }
        }
    }

    // A place a left marker may start; true once every field is found.
    bool Visit(size_t at) {
        if (!text::detail::startsCharacter(record_, at, known_)) {
            known_ = at + 1;  // at is the second byte of a character
            return false;
        }
        known_ = at;
        if (record_[at] == '"') {
            const unsigned f = kFieldByInitial[static_cast<unsigned char>(record_[at + 1])];
            if (f != kFields) {
                Found(static_cast<Field>(f), at);
            }
        } else if (at + 3 < record_.size() && record_[at + 2] == '_') {
            const char initial = text::detail::foldAscii(record_[at + 3]);
            if (initial == 's') {
                Found(kScreenName, at);
            } else if (initial == 'u') {
                Found(kUserId, at);
            }
        }
        return found_ == kAllFields;
    }

    void Found(Field f, size_t at) {
        const unsigned bit = 1u << f;
        if (!(found_ & bit) && leftMarkerAt(record_, at, kFieldMarkers[f].left)) {
            found_ |= bit;
            leftAt_[f] = at;
        }
    }

    std::string_view record_;
    size_t known_ = 0;    // a character start at or before the place visited next
    unsigned found_ = 0;  // the fields whose left marker was found, one bit each
    std::array<size_t, kFields> leftAt_{};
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

std::string ReplyTitle(std::string_view reply) {
    return std::string(markers().title.Cut(reply));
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
