#include "pattern/text_similarity.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/two_byte_blocks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// (a repeated comment, a common phrase) is found there without a search. The hash reads a few
// words of a piece, not all of it, and a piece whose place would be far from where its hash
// points is left out: pieces alike in those words (a page of "user 1234 says" lines) then cost
// no long runs of probes, and are searched for as if they were not pieces.
class PieceTable {
  public:
    // Forgets the pieces, keeping the memory for the next ones.
    void clear() { slots_.clear(); }

    // True when the piece equals one of the pieces, which are the same on every call until
    // clear(); false when it does not or when that piece was left out.
    bool has(const std::vector<std::string_view>& pieces, std::string_view piece) {
        if (slots_.empty()) {
            build(pieces);
        }
        const std::uint64_t h = hash(piece);
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = h & mask;
        for (int probe = 0; probe < kProbes && slots_[slot].index != kEmpty;
             ++probe, slot = (slot + 1) & mask) {
            if (slots_[slot].tag == tag(h) && pieces_[slots_[slot].index] == piece) {
                return true;
            }
        }
        return false;
    }

  private:
    // The length and the first, middle and last eight bytes.
    static std::uint64_t hash(std::string_view piece) {
        std::uint64_t head = 0;
        std::uint64_t middle = 0;
        std::uint64_t tail = 0;
        const std::size_t size = piece.size();
        if (size >= 8) {
            std::memcpy(&head, piece.data(), sizeof head);
            std::memcpy(&middle, piece.data() + (size - 8) / 2, sizeof middle);
            std::memcpy(&tail, piece.data() + size - 8, sizeof tail);
        } else {
            std::memcpy(&head, piece.data(), size);
        }
        std::uint64_t h = (head ^ size) * 0x9E3779B97F4A7C15ull ^ middle * 0xFF51AFD7ED558CCDull ^
                          tail * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }

    static std::uint32_t tag(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

    void build(const std::vector<std::string_view>& pieces) {
        std::size_t count = 16;
        while (count < pieces.size() * 2) {
            count *= 2;
        }
        slots_.assign(count, Slot{});
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::uint64_t h = hash(pieces[i]);
            std::size_t slot = h & (count - 1);
            for (int probe = 0; probe < kProbes; ++probe, slot = (slot + 1) & (count - 1)) {
                if (slots_[slot].index == kEmpty) {
                    slots_[slot] = Slot{static_cast<std::uint32_t>(i), tag(h)};
                    break;
                }
                if (slots_[slot].tag == tag(h) && pieces[slots_[slot].index] == pieces[i]) {
                    break;
                }
            }
        }
        pieces_ = pieces.data();
    }

    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    static constexpr int kProbes = 8;
    struct Slot {
        std::uint32_t index = kEmpty;  // into pieces_
        std::uint32_t tag = 0;         // the high half of the piece's hash
    };
    const std::string_view* pieces_ = nullptr;
    std::vector<Slot> slots_;  // by hash
};

// Bit i set where a character of a text begins, for each byte i of the text.
using StartBits = std::vector<std::uint64_t>;

bool beginsAt(const StartBits& starts, std::size_t i) {
    return (starts[i / 64] >> (i % 64) & 1) != 0;
}

// Whether the piece occurs in the text at a place where a character begins, searched through the
// whole text: for pieces too short for the sampled index, which seldom get this far.
bool findAtStart(std::string_view text, const StartBits& starts, std::string_view piece) {
    std::size_t from = 0;
    while (text.size() - from >= piece.size()) {
        const void* hit =
            memmem(text.data() + from, text.size() - from, piece.data(), piece.size());
        if (!hit) {
            return false;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (beginsAt(starts, at)) {
            return true;
        }
        from = at + 1;
    }
    return false;
}

// The eight-byte runs of a text at every fourth byte: which are there, as bits by hash, and their
// places, by hash, built only when a piece is searched for. Wherever a piece occurs, one of its
// runs at offsets 0 to 3 lies on a sampled byte, and so does every fourth run after it: a piece of
// which one run of each offset is absent is known missing from a few bit reads, and one that may be
// there is looked up through one chain for each offset, that of its rarest run. Building it reads a
// quarter of the places a full index reads.
class SampledIndex {
  public:
    static constexpr std::size_t kStride = 4;
    static constexpr std::size_t kGram = 8;
    // The shortest pieces that lacks() can tell missing and that contains() searches for.
    static constexpr std::size_t kShortest = kGram + kStride - 1;

    // Forgets the text, keeping the memory for the next one.
    void clear() {
        marked_ = false;
        chained_ = false;
    }

    // True when the piece, no longer than the text, is known to be nowhere in the text: one of
    // its runs of each offset is absent. False when it may be there, or is too short to tell.
    bool lacks(std::string_view text, std::string_view piece) {
        if (piece.size() < kShortest) {
            return false;
        }
        if (!marked_) {
            markPresent(text);
        }
        const std::size_t lastRun = piece.size() - kGram;
        for (std::size_t first = 0; first < kStride; ++first) {
            bool absent = false;
            for (std::size_t k = first; k <= lastRun && !absent; k += kStride) {
                absent = !isPresent(hash(piece.data() + k));
            }
            if (!absent) {
                return false;
            }
        }
        return true;
    }

    // Whether the piece, of kShortest bytes or more and no longer than the text, occurs in the
    // text at a place where a character begins.
    bool contains(std::string_view text, const StartBits& starts, std::string_view piece) {
        if (!marked_) {
            markPresent(text);
        }
        if (!chained_) {
            chain(text);
        }
        const std::size_t lastRun = piece.size() - kGram;
        for (std::size_t first = 0; first < kStride; ++first) {
            // The run of this offset whose bucket has the fewest places, or none when a run of
            // it is nowhere in the text.
            const Bucket* fewest = nullptr;
            std::size_t offset = first;
            for (std::size_t k = first; k <= lastRun; k += kStride) {
                const std::uint64_t h = hash(piece.data() + k);
                if (!isPresent(h)) {
                    fewest = nullptr;
                    break;
                }
                const Bucket& b = buckets_[h >> (64 - bucketBits_)];
                if (!fewest || b.count < fewest->count) {
                    fewest = &b;
                    offset = k;
                }
            }
            for (std::uint32_t place = fewest ? fewest->head : 0; place != 0;
                 place = next_[place - 1]) {
                const std::size_t at = std::size_t{place - 1} * kStride;
                if (at < offset) {
                    continue;
                }
                const std::size_t start = at - offset;
                if (start + piece.size() <= text.size() &&
                    std::memcmp(text.data() + start, piece.data(), piece.size()) == 0 &&
                    beginsAt(starts, start)) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    // Sampled places are numbered from 1 in the chains: 0 ends a chain.
    struct Bucket {
        std::uint32_t head;  // the last sampled place of the bucket
        std::uint32_t count;
    };

    static std::uint64_t hash(const char* p) {
        std::uint64_t run;
        std::memcpy(&run, p, sizeof run);
        return run * 0x9E3779B97F4A7C15ull;
    }

    bool isPresent(std::uint64_t h) const {
        const std::uint64_t bit = h >> (64 - presentBits_);
        return (present_[bit / 64] >> (bit % 64) & 1) != 0;
    }

    static std::size_t places(std::string_view text) {
        return text.size() < kGram ? 0 : (text.size() - kGram) / kStride + 1;
    }

    // Runs that are nowhere in the text are told by a bit each, in some sixteen times as many
    // bits as places: few bits are set, and those of absent runs seldom.
    void markPresent(std::string_view text) {
        marked_ = true;
        const std::size_t count = places(text);
        int presentBits = 12;
        while (presentBits < 26 && (std::size_t{1} << presentBits) < count * 16) {
            ++presentBits;
        }
        presentBits_ = presentBits;
        present_.assign((std::size_t{1} << presentBits) / 64, 0);
        std::uint64_t* present = present_.data();
        for (std::size_t slot = 0; slot < count; ++slot) {
            const std::uint64_t bit = hash(text.data() + slot * kStride) >> (64 - presentBits);
            present[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }

    void chain(std::string_view text) {
        chained_ = true;
        const std::size_t count = places(text);
        // Half as many buckets as places: which runs are absent is told by the bits.
        int bucketBits = 8;
        while (bucketBits < 20 && (std::size_t{2} << bucketBits) < count) {
            ++bucketBits;
        }
        bucketBits_ = bucketBits;
        buckets_.assign(std::size_t{1} << bucketBits, Bucket{});
        next_.resize(count);
        Bucket* buckets = buckets_.data();
        std::uint32_t* next = next_.data();
        for (std::size_t slot = 0; slot < count; ++slot) {
            Bucket& b = buckets[hash(text.data() + slot * kStride) >> (64 - bucketBits)];
            next[slot] = b.head;
            b.head = static_cast<std::uint32_t>(slot + 1);
            ++b.count;
        }
    }

    bool marked_ = false;
    bool chained_ = false;
    int presentBits_ = 12;
    std::vector<std::uint64_t> present_;
    int bucketBits_ = 8;
    std::vector<Bucket> buckets_;
    std::vector<std::uint32_t> next_;  // the sampled place before, in the same bucket
};

}  // namespace

// The pieces of one text, the text they are views of, and what pieces are looked up through.
struct TextSimilarity::Side {
    std::string text;
    std::string cut;   // the text with every separator replaced by the mark (pattern way only)
    std::string seen;  // the text as the pattern sees it, when that differs (pattern way only)
    std::vector<std::string_view> pieces;
    bool twoByte = false;
    // Two-byte text, whose pieces begin on characters of it: one equal to a piece is there, and
    // the others are searched for through the sampled index.
    PieceTable table;
    StartBits starts;
    SampledIndex index;
    // Any other text, as the pattern sees it.
    std::optional<Haystack> haystack;
    // Pieces of this text that the other text may hold, while they are counted.
    std::vector<std::string_view> undecided;

    bool contains(std::string_view piece) {
        if (!twoByte) {
            return haystack->contains(piece);
        }
        if (piece.empty()) {
            return !text.empty();
        }
        if (table.has(pieces, piece)) {
            return true;
        }
        if (piece.size() > text.size() || index.lacks(text, piece)) {
            return false;
        }
        return piece.size() < SampledIndex::kShortest ? findAtStart(text, starts, piece)
                                                      : index.contains(text, starts, piece);
    }

    // True when the piece is known to be nowhere in the text from a few bit reads; false when it
    // may be there, or when this is not two-byte text.
    bool lacks(std::string_view piece) {
        return twoByte && !piece.empty() &&
               (piece.size() > text.size() || index.lacks(text, piece));
    }
};

namespace {

// The two-byte characters that cut a text, as first byte and second byte: the GBK codes of the
// four wide punctuation separators 。，！； and of the mark ㄓ.
constexpr std::uint16_t kWideCuts[] = {0xA1A3, 0xA3AC, 0xA3A1, 0xA3BB, 0xA8D3};

bool isWideCut(unsigned char first, unsigned char second) {
    const auto code = static_cast<std::uint16_t>(first << 8 | second);
    for (std::uint16_t c : kWideCuts) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

// What the bytes of a block of 64 are, one bit a byte, the first byte in the lowest bit.
struct ByteClasses {
    std::uint64_t high = 0;      // 0x80 and above
    std::uint64_t leadBad = 0;   // can not be a first byte: 0x80, 0xFF
    std::uint64_t trailBad = 0;  // can not be a second byte: below 0x40, 0x7F, 0xFF, past the end
    // Where a separator can begin: ? ! , ; <, CR before LF, and the first byte of a wide cut's
    // code before its second byte (which may be in the next block).
    std::uint64_t cuts = 0;
};

// The first 64 bytes at p, a byte at a time, where n bytes are left in the text.
ByteClasses classifyBytes(const char* p, std::size_t n) {
    ByteClasses c;
    for (std::size_t k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (k >= n) {
            c.trailBad |= bit;
            continue;
        }
        const auto byte = static_cast<unsigned char>(p[k]);
        const auto next = static_cast<unsigned char>(k + 1 < n ? p[k + 1] : 0);
        c.high |= byte >= 0x80 ? bit : 0;
        c.leadBad |= byte == 0x80 || byte == 0xFF ? bit : 0;
        c.trailBad |= byte < 0x40 || byte == 0x7F || byte == 0xFF ? bit : 0;
        const bool cut = byte == '?' || byte == '!' || byte == ',' || byte == ';' || byte == '<' ||
                         (byte == '\r' && next == '\n') || isWideCut(byte, next);
        c.cuts |= cut ? bit : 0;
    }
    return c;
}

#if defined(__SSE2__)
// The 64 bytes at p, sixteen at a time, where the byte after them can be read (the string's
// terminating zero at the end of the text); the same as classifyBytes(p, 65). Blocks holding
// 0x7F, 0x80 or 0xFF, which two-byte text seldom has, go a byte at a time.
ByteClasses classifyBlock(const char* p) {
    const auto bits = [](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
    };
    const auto eq = [](__m128i v, unsigned char b) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)));
    };
    const auto either = [](__m128i x, __m128i y) { return _mm_or_si128(x, y); };
    ByteClasses c;
    std::uint64_t rare = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
        const std::uint64_t high = bits(v);
        // Signed: below 0x40 or 0x80 and above.
        const std::uint64_t below40 = bits(_mm_cmplt_epi8(v, _mm_set1_epi8(0x40))) & ~high;
        const __m128i odd = either(either(eq(v, 0x7F), eq(v, 0x80)), eq(v, 0xFF));
        __m128i cuts = either(either(eq(v, '?'), eq(v, '!')), either(eq(v, ','), eq(v, ';')));
        cuts = either(cuts, either(eq(v, '<'), _mm_and_si128(eq(v, '\r'), eq(after, '\n'))));
        const __m128i afterA1 = either(either(eq(after, 0xAC), eq(after, 0xA1)), eq(after, 0xBB));
        cuts = either(cuts, either(_mm_and_si128(eq(v, 0xA1), eq(after, 0xA3)),
                                   _mm_and_si128(eq(v, 0xA3), afterA1)));
        cuts = either(cuts, _mm_and_si128(eq(v, 0xA8), eq(after, 0xD3)));
        const unsigned shift = 16 * k;
        c.high |= high << shift;
        c.trailBad |= below40 << shift;
        c.cuts |= bits(cuts) << shift;
        rare |= bits(odd) << shift;
    }
    return rare == 0 ? c : classifyBytes(p, 65);
}
#else
ByteClasses classifyBlock(const char* p) {
    return classifyBytes(p, 65);
}
#endif

// Cuts a two-byte text where the separator pattern "<[\s\S]+?>|[。，！\?!,;；]|\r\n" matches
// and at every mark, and keeps the pieces that are not empty as views of the text; notes where
// its characters begin. Returns false, with the side unfinished, when the text is not two-byte
// text (the rule of platform::isTwoByteText: every byte of 0x80 and above starts a character of
// two whose first byte is not 0x80 or 0xFF and whose second byte is 0x40 or above, not 0x7F and
// not 0xFF). So an ASCII separator byte, being below 0x40, is always a character of its own.
//
// The text is read in blocks of 64 bytes. A character begins right after a byte below 0x80, so in
// a run of bytes of 0x80 and above the first bytes are those at an even distance from the run's
// start, and the byte after a run of odd length is a second byte: found for all runs of a block
// at once with a few word operations, as the start of each run added to the run clears it.
bool cutTwoByteText(TextSimilarity::Side& side) {
    const std::string& text = side.text;
    const char* p = text.data();
    const std::size_t size = text.size();
    std::vector<std::string_view>& pieces = side.pieces;
    pieces.clear();
    side.starts.assign((size + 63) / 64, 0);
    std::size_t start = 0;
    std::size_t resume = 0;   // no cut inside a tag, which ends just before resume
    std::uint64_t carry = 0;  // 1 when the block begins with a second byte
    for (std::size_t base = 0; base < size; base += 64) {
        const ByteClasses c =
            size - base >= 64 ? classifyBlock(p + base) : classifyBytes(p + base, size - base);
        const std::uint64_t trails = platform::secondBytesOfBlock(c.high, carry);
        // A first byte is the byte before a second byte, or the block's last byte when the
        // next block starts with its second byte.
        const std::uint64_t leads = trails >> 1 | carry << 63;
        if ((leads & c.leadBad) != 0 || (trails & c.trailBad) != 0) {
            return false;
        }
        const std::size_t n = std::min<std::size_t>(64, size - base);
        side.starts[base / 64] =
            ~trails & (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1);
        // A wide cut's code can also be a second byte and the next first byte; the other cuts
        // are below 0x40, so no second byte.
        for (std::uint64_t cuts = c.cuts & ~trails; cuts != 0; cuts &= cuts - 1) {
            const int bit = std::countr_zero(cuts);
            const std::size_t i = base + static_cast<std::size_t>(bit);
            if (i < resume) {
                continue;
            }
            const auto byte = static_cast<unsigned char>(p[i]);
            // Two bytes for CR LF and the wide cuts, one for the others.
            std::size_t length = 1 + static_cast<std::size_t>(byte == '\r' || byte >= 0x80);
            if (byte == '<') {
                if (i + 1 == size) {
                    continue;
                }
                // One character of any kind, then everything up to the first ">".
                const std::size_t close = text.find('>', i + 1 + characterSize(text, i + 1));
                if (close == std::string::npos) {
                    continue;
                }
                length = close + 1 - i;
            }
            if (i > start) {
                pieces.emplace_back(p + start, i - start);
            }
            start = i + length;
            resume = start;
        }
    }
    if (carry != 0) {
        // The last byte is a first byte with no second.
        return false;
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
    side.table.clear();
    side.index.clear();
    side.haystack.reset();
    side.twoByte = ready && cutTwoByteText(side);
    if (side.twoByte) {
        return;
    }
    side.pieces.clear();
    side.starts.clear();
    // The pattern sees the text as UTF-16, where bytes that are no character have become
    // replacement characters. Its pieces are looked up in that form of the other text too,
    // or a page holding such bytes would not even be like itself.
    side.seen = platform::localFromUtf16(platform::utf16FromLocal(text));
    side.haystack.emplace(side.seen != side.text ? side.seen : side.text);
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

std::shared_ptr<TextSimilarity::Side> TextSimilarity::freeSide() {
    std::shared_ptr<Side> side = std::move(spare_);
    // A copy of this object may still hold it.
    return side && side.use_count() == 1 ? side : std::make_shared<Side>();
}

std::pair<std::shared_ptr<TextSimilarity::Side>, std::shared_ptr<TextSimilarity::Side>>
TextSimilarity::sides(std::string_view first, std::string_view second) {
    // The collection run compares each page with the page before, which was the first text of
    // the call before: its pieces and index are kept from then.
    std::shared_ptr<Side> a = freeSide();
    cutText(matcher_, ready_, first, *a);
    std::shared_ptr<Side> b = last_;
    if (!b || b->text != second || lastReady_ != ready_) {
        b = freeSide();
        cutText(matcher_, ready_, second, *b);
    }
    last_ = a;
    lastReady_ = ready_;
    // Not needed after the next call: its memory is used again then.
    spare_ = b;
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
    // Every piece looked up narrows the range the sum can still reach, between the pieces found
    // and those that may still be; the lookups stop as soon as the range lies wholly on one side.
    const std::int64_t need = (percent + 1) * 2 * na * nb;
    std::int64_t foundA = 0;
    std::int64_t possibleA = na;
    std::int64_t foundB = 0;
    std::int64_t possibleB = nb;
    const auto settled = [&]() -> std::optional<bool> {
        if ((possibleA * nb + possibleB * na) * 100 < need) {
            return false;
        }
        if ((foundA * nb + foundB * na) * 100 >= need) {
            return true;
        }
        return std::nullopt;
    };
    // First the pieces that the other text surely lacks, which a few bit reads tell: two pages
    // of a thread that goes on are told apart by these alone. Then a search for each other piece.
    const auto lookUp = [&settled](Side& side, Side& other, std::int64_t& found,
                                   std::int64_t& possible) -> std::optional<bool> {
        std::vector<std::string_view>& undecided = side.undecided;
        undecided.clear();
        for (std::string_view piece : side.pieces) {
            if (!other.lacks(piece)) {
                undecided.push_back(piece);
                continue;
            }
            --possible;
            if (const std::optional<bool> answer = settled()) {
                return answer;
            }
        }
        for (std::string_view piece : undecided) {
            if (other.contains(piece)) {
                ++found;
            } else {
                --possible;
            }
            if (const std::optional<bool> answer = settled()) {
                return answer;
            }
        }
        return std::nullopt;
    };
    if (const std::optional<bool> answer = lookUp(*a, *b, foundA, possibleA)) {
        return *answer;
    }
    // With every piece looked up, found and possible are equal: the range is one value.
    return lookUp(*b, *a, foundB, possibleB).value_or(false);
}

}  // namespace tidewell::pattern
