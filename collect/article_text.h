#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tidewell::collect {

// A thread's collected text, kept in an unnamed temporary file beside the output files rather
// than in memory, so that a thread of a million comments needs no more memory than one of a
// hundred. Without a temporary file (a folder that takes none) the text stays in memory.
// Appends gather in memory (a mebibyte unless told otherwise) before they reach the file.
class ArticleText {
  public:
    explicit ArticleText(const std::string& folder, std::size_t gather = 1 << 20);
    ~ArticleText();
    ArticleText(const ArticleText&) = delete;
    ArticleText& operator=(const ArticleText&) = delete;

    void Append(std::string_view bytes);
    bool Empty() const { return size_ == 0; }
    std::uint64_t Size() const { return size_; }
    bool EndsWithLineBreak() const { return lastTwo_ == "\r\n"; }

    // Bytes of the text; fewer at its end.
    std::string Read(std::uint64_t offset, std::size_t length) const;
    std::string ReadAll() const { return Read(0, static_cast<std::size_t>(size_)); }

  private:
    // Moves the gathered bytes to the file; when the file takes no more, the whole text comes
    // back into memory and stays there.
    void flush();
    std::string readFile(std::uint64_t offset, std::size_t length) const;

    int fd_ = -1;
    std::size_t gather_;
    // The whole text without a file; with one, the bytes past those in the file.
    std::string memory_;
    std::uint64_t stored_ = 0;  // bytes in the file
    std::uint64_t size_ = 0;
    std::string lastTwo_;
};

}  // namespace tidewell::collect
