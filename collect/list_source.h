#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tidewell::collect {

// Reads the members of an address list one after the other, from the first.
class ListReader {
  public:
    virtual ~ListReader() = default;
    // The next member as it stands in the list (local text, without its line break); false
    // past the last one.
    virtual bool Next(std::string& member) = 0;
};

// An address list a run reads as it goes, one member at a time, so that a long list costs no
// memory beyond the member at hand. Its members are those of the list as text with CR LF
// between them (the AddressList setting), blank ones included; a last line break ends the last
// member and starts none.
class ListSource {
  public:
    virtual ~ListSource() = default;

    // Members in the list.
    virtual int Count() = 0;
    // The size of the list as text: the members with CR LF between them, and after the last one
    // when the list ends in a line break.
    virtual std::int64_t TextSize() = 0;
    virtual bool EndsWithLineBreak() = 0;
    // A reader from the first member on; every engine of a shared run reads with its own.
    virtual std::unique_ptr<ListReader> Read() = 0;
};

// A list held as text, CR LF between members.
class TextList : public ListSource {
  public:
    explicit TextList(std::string text);

    int Count() override { return count_; }
    std::int64_t TextSize() override { return static_cast<std::int64_t>(text_.size()); }
    bool EndsWithLineBreak() override;
    std::unique_ptr<ListReader> Read() override;

  private:
    std::string text_;
    int count_ = 0;
};

// Whether the list, as text (CR LF between members), is the text.
bool SameListText(ListSource& list, std::string_view text);

// Calls write with the list as text, a piece at a time (members and line breaks); false as
// soon as write returns false.
template <typename Write>
bool WriteListText(ListSource& list, Write&& write) {
    std::unique_ptr<ListReader> reader = list.Read();
    std::string member;
    const int count = list.Count();
    for (int position = 1; position <= count; ++position) {
        if (!reader->Next(member)) {
            member.clear();
        }
        if (!write(std::string_view(member))) {
            return false;
        }
        if ((position < count || list.EndsWithLineBreak()) && !write(std::string_view("\r\n"))) {
            return false;
        }
    }
    return true;
}

}  // namespace tidewell::collect
