#include "collect/comment_filter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "pattern/pattern_matcher.h"
#include "platform/encoding.h"
#include "text/characters.h"
#include "text/count_chars.h"
#include "text/replace_list.h"
#include "text/split.h"
#include "text/text_between.h"

namespace tidewell::collect {
namespace {

// Every occurrence of the tag replaced by the value, exact case; the value is taken whole (it
// may hold the list separator, unlike a ReplaceList value).
std::string replaceEvery(const std::string& text, const std::string& tag,
                         const std::string& value) {
    std::string out;
    size_t from = 0;
    while (true) {
        size_t hit = text::FindText(text, tag, from, false);
        if (hit == std::string::npos) {
            break;
        }
        out.append(text, from, hit - from);
        out += value;
        from = hit + tag.size();
    }
    if (from == 0) {
        return text;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// What kBracketCodePattern removes from two-byte text (platform::isTwoByteText): every "["
// followed by one or more characters other than "[" and "]" and then "]", taken left to right.
// A bracket byte may still be the second byte of a character there, so a "[" counts only where a
// character starts. The text without the codes goes to out.
void removeBracketCodes(std::string_view text, std::string& out) {
    const size_t n = text.size();
    auto next = [&](size_t i) {
        return static_cast<unsigned char>(text[i]) >= 0x80 ? i + 2 : i + 1;
    };
    out.clear();
    size_t copied = 0;
    // A character starts at i.
    for (size_t i = 0; i < n;) {
        const size_t open = text.find('[', i);
        if (open == std::string_view::npos) {
            break;
        }
        if (!text::StartsCharacter(text, open, i)) {
            // The second byte of a character; the next one starts right after it.
            i = open + 1;
            continue;
        }
        size_t close = open + 1;
        while (close < n && text[close] != '[' && text[close] != ']') {
            close = next(close);
        }
        if (close < n && text[close] == ']' && close > open + 1) {
            out.append(text, copied, open - copied);
            copied = close + 1;
            i = close + 1;
        } else {
            // No code starts at this "["; the next try starts at the bracket that ended this one.
            i = close;
        }
    }
    out.append(text, copied, std::string_view::npos);
}

// Whether a field joined to others with "|" comes back whole from splitting the list at "|":
// it holds no "|" byte, and the "|" after it starts a character (its last run of bytes of 0x80
// or above pairs up).
bool splitsAsItStands(const std::string& field) {
    if (field.find('|') != std::string::npos) {
        return false;
    }
    size_t run = 0;
    while (run < field.size() &&
           static_cast<unsigned char>(field[field.size() - 1 - run]) >= 0x80) {
        ++run;
    }
    return run % 2 == 0;
}

// The tags of the template: the list filled from the record's fields, and the content.
struct TemplateTags {
    std::string list = platform::local("#IP#|#地方#|#时间#|#昵称#|#ID#");
    std::vector<std::string_view> split = text::SplitText(list, "|");
    std::string content = platform::local("#评论#");

    // The tag of a piece (0 to 4: the list's, CommentRenderer's kContent: the content's).
    std::string_view tag(size_t piece) const {
        return piece < split.size() ? split[piece] : std::string_view(content);
    }
};

const TemplateTags& templateTags() {
    static const TemplateTags tags;
    return tags;
}

// Whether text holds pattern at offset at, ASCII letters in either case. The content tag has no
// letters, so this is its exact match as well.
bool holdsFolded(std::string_view text, size_t at, std::string_view pattern) {
    if (at > text.size() || text.size() - at < pattern.size()) {
        return false;
    }
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (text::FoldAscii(text[at + k]) != text::FoldAscii(pattern[k])) {
            return false;
        }
    }
    return true;
}

// A field that fills the template as it stands: the tag-by-tag replacement could neither split
// it nor find a tag in or across it (no "|", no "#"), and its last bytes pair up, so the
// characters after it start where they did.
bool fillsAsItStands(const std::string& field) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    // 0x80 in each byte that is zero, and maybe in bytes after one (enough to tell whether any is).
    auto anyZero = [&](std::uint64_t x) { return ((x - ones) & ~x & highBits) != 0; };
    const size_t n = field.size();
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, field.data() + i, sizeof w);
        if (anyZero(w ^ (ones * '|')) || anyZero(w ^ (ones * '#'))) {
            return false;
        }
    }
    for (; i < n; ++i) {
        if (field[i] == '|' || field[i] == '#') {
            return false;
        }
    }
    return splitsAsItStands(field);
}

// The template rendered tag after tag, as the list text "ip|area|time|nick|uid" splits.
std::string renderByTags(const CommentRecord& record, const std::string& cleaned,
                         const std::string& templateText) {
    const TemplateTags& tags = templateTags();
    const std::string* const fields[] = {&record.ip, &record.area, &record.time, &record.nick,
                                         &record.uid};
    std::vector<std::string_view> values;
    std::string joined;
    if (std::all_of(std::begin(fields), std::end(fields),
                    [](const std::string* field) { return splitsAsItStands(*field); })) {
        for (const std::string* field : fields) {
            values.emplace_back(*field);
        }
    } else {
        // The list text "ip|area|time|nick|uid" as it splits: a "|" in a value shifts the rest.
        for (const std::string* field : fields) {
            if (field != fields[0]) {
                joined += '|';
            }
            joined += *field;
        }
        values = text::SplitText(joined, "|");
    }
    const std::string filled = text::ReplaceList(templateText, tags.split, values, true);
    return replaceEvery(filled, tags.content, cleaned);
}

}  // namespace

bool FilterComment(const CommentRecord& record, pattern::PatternMatcher& brackets,
                   const LengthRange& range, std::string& cleaned) {
    // A bracket code needs a "[" byte; without one the matcher could not change the text.
    // Two-byte text comes out of the matcher as the walk above leaves it, without the round
    // trip through UTF-16.
    if (record.content.find('[') == std::string::npos) {
        cleaned = record.content;
    } else if (platform::isTwoByteText(record.content)) {
        removeBracketCodes(record.content, cleaned);
    } else {
        cleaned = brackets.Replace(record.content);
    }
    if (cleaned.empty()) {
        return false;
    }
    // A character takes one to four bytes, so the byte count alone often settles the test.
    const auto bytes = static_cast<long long>(cleaned.size());
    const long long fewest = (bytes + 3) / 4;
    if (bytes <= range.max && fewest >= range.min) {
        return true;
    }
    if (fewest > range.max || bytes < range.min) {
        return false;
    }
    const int length = text::CountChars(cleaned);
    return length >= range.min && length <= range.max;
}

std::string RenderComment(const CommentRecord& record, const std::string& cleaned,
                          const std::string& templateText) {
    CommentRenderer renderer;
    std::string out;
    renderer.AppendTo(out, record, cleaned, templateText);
    return out;
}

// The tags are replaced one after another in the text as it has become, so a field's bytes or
// a tag's closing "#" could make a tag that the template does not show. The pieces are kept only
// when that cannot happen for fields that fill as they stand: every "#" of the template starts a
// tag where a character starts, and no tag can start at a tag's closing "#" while it is there.
void CommentRenderer::prepare(const std::string& templateText) {
    const TemplateTags& tags = templateTags();
    template_ = templateText;
    prepared_ = true;
    plain_ = false;
    pieces_.clear();
    const std::string_view t = template_;
    auto addText = [&](size_t from, size_t to) {
        if (to > from) {
            pieces_.push_back(Piece{Piece::kText, static_cast<std::uint32_t>(from),
                                    static_cast<std::uint32_t>(to - from)});
        }
    };
    // Which tag, if any, the text at `at` is; the pieces number them.
    auto tagAt = [&](size_t at) -> int {
        for (size_t piece = 0; piece <= static_cast<size_t>(Piece::kContent); ++piece) {
            if (holdsFolded(t, at, tags.tag(piece))) {
                return static_cast<int>(piece);
            }
        }
        return -1;
    };
    size_t from = 0;  // a character starts here
    while (true) {
        const size_t hash = t.find('#', from);
        if (hash == std::string_view::npos) {
            break;
        }
        const int tag = hash > UINT32_MAX ? -1 : tagAt(hash);
        if (tag < 0 || !text::StartsCharacter(t, hash, from)) {
            return;
        }
        addText(from, hash);
        pieces_.push_back(Piece{static_cast<std::int8_t>(tag), 0, 0});
        from = hash + tags.tag(static_cast<size_t>(tag)).size();
        // The text after the closing "#" stays there until this tag is replaced. Up to the next
        // "#" it must not begin any tag's name; right before another tag, that tag must be
        // replaced no earlier than this one (a field in between could begin a name).
        const size_t nextHash = t.find('#', from);
        const std::string_view between = t.substr(from, nextHash - from);
        if (between.empty() && nextHash != std::string_view::npos) {
            const int following = tagAt(nextHash);
            if (following < tag) {
                return;
            }
        } else if (!between.empty()) {
            for (size_t piece = 0; piece <= static_cast<size_t>(Piece::kContent); ++piece) {
                const std::string_view name = tags.tag(piece).substr(1);
                if (between.size() <= name.size() &&
                    holdsFolded(name.substr(0, between.size()), 0, between)) {
                    return;
                }
            }
        }
    }
    addText(from, t.size());
    plain_ = true;
}

void CommentRenderer::AppendTo(std::string& out, const CommentRecord& record,
                               const std::string& cleaned, const std::string& templateText) {
    if (!prepared_ || template_ != templateText) {
        prepare(templateText);
    }
    const std::string* const fields[] = {&record.ip, &record.area, &record.time, &record.nick,
                                         &record.uid};
    if (!plain_ || !std::all_of(std::begin(fields), std::end(fields),
                                [](const std::string* field) { return fillsAsItStands(*field); })) {
        out += renderByTags(record, cleaned, templateText);
        return;
    }
    // One growth of out, then the pieces copied in.
    auto bytesOf = [&](const Piece& piece) -> std::string_view {
        if (piece.source == Piece::kText) {
            return std::string_view(template_).substr(piece.offset, piece.size);
        }
        return piece.source == Piece::kContent ? cleaned : *fields[piece.source];
    };
    size_t total = 0;
    for (const Piece& piece : pieces_) {
        total += bytesOf(piece).size();
    }
    size_t at = out.size();
    out.resize(at + total);
    for (const Piece& piece : pieces_) {
        const std::string_view bytes = bytesOf(piece);
        std::memcpy(out.data() + at, bytes.data(), bytes.size());
        at += bytes.size();
    }
}

}  // namespace tidewell::collect
