/*
 * Splits a list held as text into members at each CR LF, and checks whether a list's text equals a
 * given string. TextList counts its members once, when it is built, by running a reader to the
 * end. Each Read hands out a new reader over the same held text. SameListText rebuilds the list's
 * text through WriteListText and compares it piece by piece.
 */
#include "collect/list_source.h"

#include <string_view>

namespace tidewell::collect {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

class TextListReader : public ListReader {
  public:
    // The reader only views the TextList's string, so it is usable only while that TextList lives.
    explicit TextListReader(std::string_view text) : text_(text) {}

    bool Next(std::string& member) override {
        if (at_ >= text_.size()) {
            return false;
        }
        size_t end = text_.find(kLineBreak, at_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        member.assign(text_.substr(at_, end - at_));
        // A break that closes the text starts no member. For "a\r\nb\r\n", at_ goes from 0 to 3 to
        // 6, so the third call returns false and the count is 2.
        at_ = end == text_.size() ? end : end + kLineBreak.size();
        return true;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

TextList::TextList(std::string text) : text_(std::move(text)) {
    TextListReader reader(text_);
    std::string member;
    while (reader.Next(member)) {
        ++count_;
    }
}

bool TextList::EndsWithLineBreak() {
    return std::string_view(text_).ends_with(kLineBreak);
}

std::unique_ptr<ListReader> TextList::Read() {
    return std::make_unique<TextListReader>(text_);
}

bool SameListText(ListSource& list, std::string_view text) {
    // Different sizes settle it at once, without reading a single member.
    if (list.TextSize() != static_cast<std::int64_t>(text.size())) {
        return false;
    }
    size_t at = 0;
    return WriteListText(list,
                         [&](std::string_view piece) {
                             if (text.substr(at, piece.size()) != piece) {
                                 return false;
                             }
                             at += piece.size();
                             return true;
                         }) &&
           at == text.size();
}

}  // namespace tidewell::collect
