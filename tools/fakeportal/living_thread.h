#pragma once

#include <cstdint>
#include <vector>

// The order of a thread that control requests change while it is served: comments put on top,
// taken down and brought back. A comment is known by its ordinal for life (the ordinal fixes its
// mid): the thread's first comments are 0 .. first-1 in service order, each later one the next
// number. Knows nothing of the bytes a comment is served as.
namespace tidewell::fakeportal {

class LivingThread {
  public:
    explicit LivingThread(std::uint64_t firstCount = 0);

    std::uint64_t served() const { return served_; }
    // Every comment the thread ever had, those taken down included.
    std::uint64_t known() const { return entries_.size(); }
    std::uint64_t nextOrdinal() const { return next_; }

    // Puts count new comments on top, the ordinals nextOrdinal() .. nextOrdinal()+count-1 in
    // the order they were written, so the last of them is served first.
    void grow(std::uint64_t count);
    // Takes down count comments from the from-th (1-based) of those served now. False, and
    // nothing changes, when the range is empty or reaches past the last one served.
    bool remove(std::uint64_t from, std::uint64_t count);
    // Serves every comment taken down again, in its old place.
    void restore();
    // The ordinals of the comments served at positions first .. first+count-1 (0-based), fewer
    // when the thread ends before.
    std::vector<std::uint64_t> servedOrdinals(std::uint64_t first, std::uint64_t count) const;

  private:
    struct Entry {
        std::uint64_t ordinal;
        bool removed;
    };

    std::vector<Entry> entries_;  // oldest first: growing appends
    std::uint64_t served_;
    std::uint64_t next_;
};

}  // namespace tidewell::fakeportal
