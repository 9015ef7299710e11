#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collect/comment_service.h"
#include "collect/settings_source.h"

namespace tidewell::pattern {
class PatternMatcher;
}

namespace tidewell::collect {

// The bracket codes (emoticons such as [哈哈]) removed from every comment: the innermost
// square-bracket pairs with at least one character between them.
inline constexpr const char* kBracketCodePattern = "\\[[^\\[\\]]+?\\]";

// Cleans the content (bracket codes removed by the matcher, which holds kBracketCodePattern)
// and tests its length against the range. Returns whether the comment is kept; the cleaned
// content is left in `cleaned` either way.
bool FilterComment(const CommentRecord& record, pattern::PatternMatcher& brackets,
                   const LengthRange& range, std::string& cleaned);

// The kept comment rendered through the template (no line break at the end).
std::string RenderComment(const CommentRecord& record, const std::string& cleaned,
                          const std::string& templateText);

// RenderComment for comment after comment: what it learns of a template's text is kept until
// the text changes, and the rendering is appended to the caller's text.
class CommentRenderer {
  public:
    // Appends RenderComment(record, cleaned, templateText) to out.
    void AppendTo(std::string& out, const CommentRecord& record, const std::string& cleaned,
                  const std::string& templateText);

  private:
    // A stretch of the template's own text, a field of the record (0 to 4 in the order of the
    // tag list) or the cleaned content.
    struct Piece {
        static constexpr std::int8_t kText = -1;
        static constexpr std::int8_t kContent = 5;
        std::int8_t source;
        std::uint32_t offset;  // kText: the stretch in template_
        std::uint32_t size;
    };

    void prepare(const std::string& templateText);

    bool prepared_ = false;
    std::string template_;
    // Whether the pieces give the template's rendering for any fields without "#" or "|" whose
    // last bytes pair up; other fields, and other templates, take the tag-by-tag replacement.
    bool plain_ = false;
    std::vector<Piece> pieces_;
};

}  // namespace tidewell::collect
