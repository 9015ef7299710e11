#include "pattern/text_similarity.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace tidewell::pattern {
namespace {

const std::string& separatorPattern() {
    static const std::string pattern = platform::local("<[\\s\\S]+?>|[。，！\\?!,;；]|\\r\\n");
    return pattern;
}

// A single two-byte character that comment text hardly ever holds.
const std::string& pieceMark() {
    static const std::string mark = platform::local("ㄓ");
    return mark;
}

std::size_t characterSize(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
}

// Splits at the mark, whole characters only, and keeps the pieces that are not empty.
std::vector<std::string_view> splitAtMark(std::string_view text, std::string_view mark) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, mark.size(), mark) == 0) {
            if (i > start) {
                pieces.push_back(text.substr(start, i - start));
            }
            i += mark.size();
            start = i;
        } else {
            i += characterSize(text, i);
        }
    }
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

// A text to look pieces up in. Pieces of four bytes or more are looked up through an index of
// the text's four-byte runs, built on first need: a piece that is not there then costs a few
// table reads instead of a pass over the text.
class Haystack {
  public:
    explicit Haystack(std::string_view text) : text_(text) {}

    // Whether a character begins at i: when the run of bytes of 0x80 and above just before it
    // is of even length, as a character always begins right after a byte below 0x80. Long runs
    // are read from a table of character starts, made on first need.
    bool beginsCharacter(std::size_t i) {
        constexpr std::size_t kLongestLookBack = 256;
        std::size_t j = i;
        while (j > 0 && static_cast<unsigned char>(text_[j - 1]) >= 0x80) {
            if (i - j == kLongestLookBack) {
                return starts()[i] != 0;
            }
            --j;
        }
        return (i - j) % 2 == 0;
    }

    // Whether the piece occurs at a place where a character begins.
    bool find(std::string_view piece) {
        std::size_t from = 0;
        while (from < text_.size() && text_.size() - from >= piece.size()) {
            const void* hit =
                memmem(text_.data() + from, text_.size() - from, piece.data(), piece.size());
            if (!hit) {
                break;
            }
            const std::size_t at =
                static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
            if (beginsCharacter(at)) {
                return true;
            }
            from = at + 1;
        }
        return false;
    }

    bool contains(std::string_view piece) {
        if (piece.empty()) {
            return !text_.empty();
        }
        if (piece.size() < kGram) {
            return find(piece);
        }
        if (piece.size() > text_.size()) {
            return false;
        }
        buildIndex();
        // Follow the rarest run of the piece.
        std::size_t offset = 0;
        std::uint32_t best = UINT32_MAX;
        for (std::size_t k = 0; k + kGram <= piece.size() && best > 0; ++k) {
            const std::uint32_t n = counts_[bucket(piece.data() + k)];
            if (n < best) {
                best = n;
                offset = k;
            }
        }
        for (std::int32_t at = heads_[bucket(piece.data() + offset)]; at >= 0; at = next_[at]) {
            const auto pos = static_cast<std::size_t>(at);
            if (pos < offset) {
                continue;
            }
            const std::size_t start = pos - offset;
            if (start + piece.size() <= text_.size() &&
                std::memcmp(text_.data() + start, piece.data(), piece.size()) == 0 &&
                beginsCharacter(start)) {
                return true;
            }
        }
        return false;
    }

  private:
    static constexpr std::size_t kGram = 4;

    std::uint32_t bucket(const char* p) const {
        std::uint32_t run;
        std::memcpy(&run, p, sizeof run);
        return (run * 0x9E3779B1u) >> (32 - bits_);
    }

    void buildIndex() {
        if (!next_.empty()) {
            return;
        }
        while (bits_ < 20 && (std::size_t{2} << bits_) < text_.size()) {
            ++bits_;
        }
        heads_.assign(std::size_t{1} << bits_, -1);
        counts_.assign(std::size_t{1} << bits_, 0);
        next_.assign(text_.size(), -1);
        for (std::size_t i = 0; i + kGram <= text_.size(); ++i) {
            const std::uint32_t b = bucket(text_.data() + i);
            next_[i] = heads_[b];
            heads_[b] = static_cast<std::int32_t>(i);
            if (counts_[b] < UINT16_MAX) {
                ++counts_[b];
            }
        }
    }

    const std::vector<std::uint8_t>& starts() {
        if (starts_.empty()) {
            starts_.assign(text_.size(), 0);
            for (std::size_t i = 0; i < text_.size(); i += characterSize(text_, i)) {
                starts_[i] = 1;
            }
        }
        return starts_;
    }

    std::string_view text_;
    std::vector<std::uint8_t> starts_;
    int bits_ = 10;
    std::vector<std::int32_t> heads_;
    std::vector<std::uint16_t> counts_;
    std::vector<std::int32_t> next_;
};

// The pieces of a text by hash. A piece of one page that is a piece of the other page as well
// (a repeated comment, a common phrase) is found there without a search.
class PieceTable {
  public:
    // Whether the piece equals one of the pieces, which are the same on every call.
    bool has(const std::vector<std::string_view>& pieces, std::string_view piece) {
        if (slots_.empty()) {
            build(pieces);
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(piece) & mask; slots_[slot] != kEmpty;
             slot = (slot + 1) & mask) {
            if (pieces_[slots_[slot]] == piece) {
                return true;
            }
        }
        return false;
    }

  private:
    static std::uint64_t hash(std::string_view piece) {
        std::uint64_t h = piece.size() * 0x9E3779B97F4A7C15ull;
        std::size_t i = 0;
        for (; i + 8 <= piece.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, piece.data() + i, sizeof word);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, piece.data() + i, piece.size() - i);
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }

    void build(const std::vector<std::string_view>& pieces) {
        std::size_t count = 16;
        while (count < pieces.size() * 2) {
            count *= 2;
        }
        slots_.assign(count, kEmpty);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::size_t slot = hash(pieces[i]) & (count - 1);
            while (slots_[slot] != kEmpty && pieces[slots_[slot]] != pieces[i]) {
                slot = (slot + 1) & (count - 1);
            }
            slots_[slot] = static_cast<std::uint32_t>(i);
        }
        pieces_ = pieces.data();
    }

    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    const std::string_view* pieces_ = nullptr;
    std::vector<std::uint32_t> slots_;  // indexes into pieces_, by hash
};

}  // namespace

// The pieces of one text, the text they are views of, and the text to look pieces up in.
struct TextSimilarity::Side {
    std::string text;
    std::string cut;   // the text with every separator replaced by the mark (pattern way only)
    std::string seen;  // the text as the pattern sees it, when that differs (pattern way only)
    std::vector<std::string_view> pieces;
    bool twoByte = false;
    // Pieces of two-byte text begin on characters of it: one equal to a piece is there.
    PieceTable table;
    std::optional<Haystack> haystack;

    bool contains(std::string_view piece) {
        return (twoByte && table.has(pieces, piece)) || haystack->contains(piece);
    }
};

namespace {

// A two-byte character as one number: first byte, second byte.
std::uint16_t twoByteCode(const std::string& local) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(local[0]) << 8 |
                                      static_cast<unsigned char>(local[1]));
}

// The two-byte characters that cut a text: the four wide punctuation separators and the mark.
struct WideCuts {
    std::uint16_t codes[5] = {twoByteCode(platform::local("。")),
                              twoByteCode(platform::local("，")),
                              twoByteCode(platform::local("！")),
                              twoByteCode(platform::local("；")), twoByteCode(pieceMark())};
    // First bytes of the codes, to pass over all other characters with one table read.
    bool leads[256] = {};

    WideCuts() {
        for (std::uint16_t c : codes) {
            leads[c >> 8] = true;
        }
    }

    bool has(std::uint16_t code) const {
        if (!leads[code >> 8]) {
            return false;
        }
        for (std::uint16_t c : codes) {
            if (c == code) {
                return true;
            }
        }
        return false;
    }
};

// Eight bytes (a character begins at the first) that hold no separator and no byte that makes
// the text other than two-byte text, and end on a character boundary: eight ASCII characters
// none of which can cut, or four two-byte characters with both bytes of 0x80 and above, none of
// them a bad pair or one whose first byte the wide separators and the mark have. A walk passes
// over such words whole.
bool plainWord(const char* p, const WideCuts& wide) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    // Whether any byte of x is zero.
    const auto anyZeroByte = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t high = word & kHigh;
    if (high == 0) {
        for (const unsigned char c : {'?', '!', ',', ';', '\r', '<'}) {
            if (anyZeroByte(word ^ (kOnes * c))) {
                return false;
            }
        }
        return true;
    }
    if (high != kHigh || anyZeroByte(~word)) {
        return false;
    }
    for (int k = 0; k < 8; k += 2) {
        const auto lead = static_cast<unsigned char>(p[k]);
        if (lead == 0x80 || wide.leads[lead]) {
            return false;
        }
    }
    return true;
}

// Cuts a two-byte text where the separator pattern "<[\s\S]+?>|[。，！\?!,;；]|\r\n" matches
// and at every mark, and keeps the pieces that are not empty as views of the text. Returns false,
// with the side unfinished, when the text is not two-byte text (the rule of
// platform::isTwoByteText: every byte of 0x80 and above starts a character of two whose first byte
// is not 0x80 or 0xFF and whose second byte is 0x40 or above, not 0x7F and not 0xFF). So an ASCII
// separator byte, being below 0x40, is always a character of its own. The walk goes through tags
// too, to check them.
bool cutTwoByteText(TextSimilarity::Side& side) {
    static const WideCuts wide;
    const std::string& text = side.text;
    // text[size] is the string's terminating zero: the second byte of a last lone first byte
    // reads as 0, which is no second byte.
    const char* p = text.c_str();
    const std::size_t size = text.size();
    std::vector<std::string_view>& pieces = side.pieces;
    pieces.clear();
    std::size_t start = 0;
    std::size_t resume = 0;  // no cut inside a tag, which ends just before resume
    for (std::size_t i = 0; i < size;) {
        if (i + 8 <= size && plainWord(p + i, wide)) {
            i += 8;
            continue;
        }
        const auto byte = static_cast<unsigned char>(p[i]);
        std::size_t length = 0;
        std::size_t step = 1;
        if (byte >= 0x80) {
            const auto trail = static_cast<unsigned char>(p[i + 1]);
            if (byte == 0x80 || byte == 0xFF || trail < 0x40 || trail == 0x7F || trail == 0xFF) {
                return false;
            }
            step = 2;
            if (i >= resume && wide.has(static_cast<std::uint16_t>(byte << 8 | trail))) {
                length = 2;
            }
        } else if (i >= resume && byte < 0x40) {
            if (byte == '?' || byte == '!' || byte == ',' || byte == ';') {
                length = 1;
            } else if (byte == '\r' && i + 1 < size && p[i + 1] == '\n') {
                length = 2;
            } else if (byte == '<' && i + 1 < size) {
                // One character of any kind, then everything up to the first ">".
                const std::size_t close = text.find('>', i + 1 + characterSize(text, i + 1));
                length = close == std::string::npos ? 0 : close + 1 - i;
            }
        }
        if (length > 0) {
            if (i > start) {
                pieces.emplace_back(p + start, i - start);
            }
            start = i + length;
            resume = start;
        }
        i += step;
    }
    if (start < size) {
        pieces.emplace_back(p + start, size - start);
    }
    return true;
}

// Cuts the text into its pieces: straight in the local bytes where that gives what the pattern
// gives, through the pattern otherwise. The side must not move afterwards (the pieces are views
// of its texts).
void cutText(PatternMatcher& matcher, bool ready, std::string_view text,
             TextSimilarity::Side& side) {
    side.text = text;
    side.twoByte = ready && cutTwoByteText(side);
    side.haystack.emplace(side.text);
    if (side.twoByte) {
        return;
    }
    side.pieces.clear();
    // The pattern sees the text as UTF-16, where bytes that are no character have become
    // replacement characters. Its pieces are looked up in that form of the other text too,
    // or a page holding such bytes would not even be like itself.
    side.seen = platform::localFromUtf16(platform::utf16FromLocal(text));
    if (side.seen != side.text) {
        side.haystack.emplace(side.seen);
    }
    side.cut = matcher.Replace(text, pieceMark());
    if (side.cut.empty()) {
        // No engine: the whole text is one piece.
        side.cut = side.seen;
    }
    side.pieces = splitAtMark(side.cut, pieceMark());
}

// Texts that are nothing but separators (runs of punctuation, bare tags) have no pieces: such a
// text is like only itself, and like nothing when the other text has pieces.
int ratingWithoutPieces(std::string_view first, std::string_view second) {
    return first == second ? 100 : 0;
}

std::int64_t countFound(const std::vector<std::string_view>& pieces, TextSimilarity::Side& other) {
    std::int64_t found = 0;
    for (std::string_view piece : pieces) {
        if (other.contains(piece)) {
            ++found;
        }
    }
    return found;
}

}  // namespace

TextSimilarity::TextSimilarity() {
    CreateRegExp();
}

bool TextSimilarity::CreateRegExp() {
    if (!ready_) {
        ready_ = matcher_.CreateRegExp() && matcher_.SetPattern(separatorPattern());
    }
    return ready_;
}

std::pair<std::shared_ptr<TextSimilarity::Side>, std::shared_ptr<TextSimilarity::Side>>
TextSimilarity::sides(std::string_view first, std::string_view second) {
    // The collection run compares each page with the page before, which was the first text of
    // the call before: its pieces and index are kept from then.
    auto a = std::make_shared<Side>();
    cutText(matcher_, ready_, first, *a);
    std::shared_ptr<Side> b = last_;
    if (!b || b->text != second || lastReady_ != ready_) {
        b = std::make_shared<Side>();
        cutText(matcher_, ready_, second, *b);
    }
    last_ = a;
    lastReady_ = ready_;
    return {std::move(a), std::move(b)};
}

int TextSimilarity::Compare(std::string_view first, std::string_view second) {
    if (first.empty() || second.empty()) {
        return first.empty() && second.empty() ? 100 : 0;
    }
    const auto [a, b] = sides(first, second);
    const auto na = static_cast<std::int64_t>(a->pieces.size());
    const auto nb = static_cast<std::int64_t>(b->pieces.size());
    if (na == 0 || nb == 0) {
        return na == nb ? ratingWithoutPieces(first, second) : 0;
    }
    const std::int64_t foundA = countFound(a->pieces, *b);
    const std::int64_t foundB = countFound(b->pieces, *a);
    // (foundA / na * 100 + foundB / nb * 100) / 2, truncated, in exact arithmetic.
    return static_cast<int>((foundA * nb + foundB * na) * 100 / (2 * na * nb));
}

bool TextSimilarity::MoreAlikeThan(std::string_view first, std::string_view second, int percent) {
    if (first.empty() || second.empty() || percent < 0 || percent >= 100) {
        return Compare(first, second) > percent;
    }
    const auto [a, b] = sides(first, second);
    const auto na = static_cast<std::int64_t>(a->pieces.size());
    const auto nb = static_cast<std::int64_t>(b->pieces.size());
    if (na == 0 || nb == 0) {
        return (na == nb ? ratingWithoutPieces(first, second) : 0) > percent;
    }
    // The rating is above percent exactly when (foundA * nb + foundB * na) * 100 reaches need.
    // Every piece looked up narrows the range the sum can still reach; the lookups stop as soon
    // as the range lies wholly on one side.
    const std::int64_t need = (percent + 1) * 2 * na * nb;
    std::int64_t foundA = 0;
    std::int64_t leftA = na;
    for (std::string_view piece : a->pieces) {
        --leftA;
        if (b->contains(piece)) {
            ++foundA;
        }
        if (((foundA + leftA) * nb + nb * na) * 100 < need) {
            return false;
        }
        if (foundA * nb * 100 >= need) {
            return true;
        }
    }
    std::int64_t foundB = 0;
    std::int64_t leftB = nb;
    for (std::string_view piece : b->pieces) {
        --leftB;
        if (a->contains(piece)) {
            ++foundB;
        }
        if ((foundA * nb + (foundB + leftB) * na) * 100 < need) {
            return false;
        }
        if ((foundA * nb + foundB * na) * 100 >= need) {
            return true;
        }
    }
    return false;
}

}  // namespace tidewell::pattern
