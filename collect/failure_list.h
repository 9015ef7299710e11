#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tidewell::platform {
class TemporaryFile;
}  // namespace tidewell::platform

namespace tidewell::collect {

// Why an address or a file failed.
enum class FailureKind {
    NoReply,         // no reply came, also after the retries
    HttpStatus,      // the reply's status was an error (code: the status)
    ServiceError,    // the comment service said it failed (code: its "code" value)
    NoThread,        // the article page names no comment thread
    FileUnwritable,  // an output file could not be written
};

struct Failure {
    FailureKind kind = FailureKind::NoReply;
    int code = 0;
    int position = 0;     // list position of the address (1-based)
    std::string address;  // the list member (or, for a file, the address whose file it was)
    std::string url;      // the page whose fetch failed
    int page = 0;         // the comment page that failed; 0 for the article page
    std::string path;     // the file that could not be written

    bool operator==(const Failure&) const = default;
};

// The failures of a run in the order they came. A run of a long list may fail at every one of
// its addresses, and the end message names them all: past the first ones, held in memory,
// failures go to a scratch file in a folder given (the save folder) and are read back each time
// the list is walked, so that the run's memory does not grow with them. Without a folder, or
// when the scratch file cannot be made or written, they stay in memory.
class FailureList {
  public:
    // How many failures stay in memory before the rest go to the scratch file.
    static constexpr size_t kInMemory = 1024;

    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Failure;
        using difference_type = std::ptrdiff_t;
        using pointer = const Failure*;
        using reference = const Failure&;

        Iterator() = default;
        reference operator*() const;
        pointer operator->() const { return &**this; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

      private:
        friend class FailureList;
        Iterator(const FailureList* list, size_t index);
        void settle();

        const FailureList* list_ = nullptr;
        size_t index_ = 0;
        // Past the ones in memory: the failure read back, and the bytes read ahead of it.
        Failure spilled_;
        std::string bytes_;
        size_t at_ = 0;
        std::uint64_t offset_ = 0;
    };

    explicit FailureList(size_t inMemory = kInMemory);
    FailureList(FailureList&&) noexcept;
    FailureList& operator=(FailureList&&) noexcept;
    ~FailureList();

    // Failures past the ones held in memory go to a scratch file in the folder (local text).
    void SpillInto(std::string folder);

    void push_back(Failure failure);
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Failure& front() const { return held_.front(); }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count_); }

    // The failures of several lists, each in list order, as one list in list order: equal
    // positions in the order of the lists. Spills into the folder as it goes.
    static FailureList MergedByPosition(std::vector<FailureList>& lists, const std::string& folder);

  private:
    // Spilled bytes from the offset on (the scratch file's, then those not yet written).
    bool readSpilled(std::uint64_t offset, size_t count, std::string& into) const;
    bool flush();
    static void encode(const Failure& failure, std::string& into);

    size_t inMemory_;
    size_t count_ = 0;
    std::vector<Failure> held_;
    std::string folder_;
    std::unique_ptr<platform::TemporaryFile> file_;
    // Encoded failures on their way to the scratch file; all that are not in it once a write to
    // it has failed.
    std::string pending_;
    bool fileFailed_ = false;
};

}  // namespace tidewell::collect
