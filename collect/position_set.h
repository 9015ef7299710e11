#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace tidewell::collect {

// List positions (from 1), a bit each: a resumed run of a long list may have finished most of
// its positions, and a set of them one node a position would cost more than the list itself.
class PositionSet {
  public:
    PositionSet() = default;
    PositionSet(std::initializer_list<int> positions) {
        for (const int position : positions) {
            insert(position);
        }
    }

    void insert(int position) {
        if (position < 1) {
            return;
        }
        const auto at = static_cast<size_t>(position);
        if (at >= bits_.size()) {
            bits_.resize(at + 1);
        }
        size_ += bits_[at] ? 0 : 1;
        bits_[at] = true;
    }
    size_t count(int position) const {
        return position >= 1 && static_cast<size_t>(position) < bits_.size() &&
                       bits_[static_cast<size_t>(position)]
                   ? 1
                   : 0;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

  private:
    std::vector<bool> bits_;
    size_t size_ = 0;
};

}  // namespace tidewell::collect
