#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidewell::collect {

// A thread's collected text, kept in an unnamed temporary file beside the output files rather
// than in memory, so that a thread of a million comments needs no more memory than one of a
// hundred. Without a temporary file (a folder that takes none) the text stays in memory.
class ArticleText {
  public:
    explicit ArticleText(const std::string& folder);
    ~ArticleText();
    ArticleText(const ArticleText&) = delete;
    ArticleText& operator=(const ArticleText&) = delete;

    void Append(std::string_view bytes);
    bool Empty() const { return size_ == 0; }
    std::uint64_t Size() const { return size_; }
    bool EndsWithLineBreak() const { return lastTwo_ == "\r\n"; }
    // True while everything appended was well-formed local text: then every "\r\n" in it
    // ends a line, whatever stands around it.
    bool WellFormed() const { return wellFormed_; }

    // Bytes of the text; fewer at its end.
    std::string Read(std::uint64_t offset, std::size_t length) const;
    std::string ReadAll() const { return Read(0, static_cast<std::size_t>(size_)); }

  private:
    int fd_ = -1;
    std::string memory_;
    std::uint64_t size_ = 0;
    std::string lastTwo_;
    bool wellFormed_ = true;
};

}  // namespace tidewell::collect
