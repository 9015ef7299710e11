#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tidewell::platform {
class TemporaryFile;
}  // namespace tidewell::platform

namespace tidewell::collect {

// Encoded elements on their way to an unlinked scratch file in a folder given, read back from
// the start as often as asked. Without a folder, or once the scratch file cannot be made or
// written, the bytes stay in memory.
class SpillBytes {
  public:
    SpillBytes();
    SpillBytes(SpillBytes&&) noexcept;
    SpillBytes& operator=(SpillBytes&&) noexcept;
    ~SpillBytes();

    void SpillInto(std::string folder) { folder_ = std::move(folder); }

    // Adds the bytes `encode` appends to the string it is given.
    template <typename Encode>
    void Add(Encode&& encode) {
        encode(pending_);
        if (pending_.size() >= kPiece) {
            flush();
        }
    }

    template <typename Number>
    static void Put(std::string& into, Number number) {
        static_assert(std::is_trivially_copyable_v<Number>);
        char bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number);
        into.append(bytes, sizeof number);
    }
    static void PutText(std::string& into, const std::string& text);
    // An int as 32 bits (list positions, counts, codes).
    static void PutInt(std::string& into, int number) {
        Put(into, static_cast<std::int32_t>(number));
    }

    // Reads the bytes back in order, from the first on. Past the end, or at a short read (a
    // damaged file), numbers read as 0 and texts as empty.
    class Reader {
      public:
        explicit Reader(const SpillBytes* bytes = nullptr) : from_(bytes) {}

        template <typename Number>
        void Take(Number& value) {
            static_assert(std::is_trivially_copyable_v<Number>);
            if (!ensure(sizeof value)) {
                value = {};
                return;
            }
            std::memcpy(&value, read_.data() + at_, sizeof value);
            at_ += sizeof value;
        }
        void TakeText(std::string& value);
        // An int PutInt wrote.
        int TakeInt() {
            std::int32_t number = 0;
            Take(number);
            return number;
        }

      private:
        // Makes sure `n` bytes are at hand from at_ on.
        bool ensure(size_t n);

        const SpillBytes* from_;
        std::string read_;
        size_t at_ = 0;
        std::uint64_t offset_ = 0;
    };

  private:
    // Bytes gather up to this much before they reach the scratch file, and a reader reads the
    // file back in pieces of this size.
    static constexpr size_t kPiece = 64 * 1024;

    bool flush();
    // Bytes from the offset on (the scratch file's, then those not yet written).
    bool read(std::uint64_t offset, size_t count, std::string& into) const;

    std::string folder_;
    std::unique_ptr<platform::TemporaryFile> file_;
    // Encoded elements on their way to the scratch file; all that are not in it once a write to
    // it has failed.
    std::string pending_;
    bool fileFailed_ = false;
};

// A list of a run that may grow with the run's list: its first elements are held in memory,
// the rest go to a scratch file in a folder given (the save folder) and are read back each time
// the list is walked, so that the run's memory does not grow with them. Codec gives an
// element's bytes: static void Encode(const T&, std::string& into) with SpillBytes::Put, and
// static void Decode(SpillBytes::Reader&, T&) taking them back in the same order.
template <typename T, typename Codec>
class SpillList {
  public:
    // How many elements stay in memory before the rest go to the scratch file.
    static constexpr size_t kInMemory = 1024;

    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator() = default;
        reference operator*() const {
            return index_ < list_->held_.size() ? list_->held_[index_] : spilled_;
        }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            ++index_;
            settle();
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

      private:
        friend class SpillList;
        Iterator(const SpillList* list, size_t index)
            : list_(list), index_(index), reader_(&list->bytes_) {
            settle();
        }
        void settle() {
            if (list_ != nullptr && index_ >= list_->held_.size() && index_ < list_->count_) {
                Codec::Decode(reader_, spilled_);
            }
        }

        const SpillList* list_ = nullptr;
        size_t index_ = 0;
        SpillBytes::Reader reader_;
        T spilled_{};  // the element past the ones in memory, read back
    };

    explicit SpillList(size_t inMemory = kInMemory) : inMemory_(std::max<size_t>(inMemory, 1)) {}
    SpillList(SpillList&& other) noexcept
        : inMemory_(other.inMemory_),
          count_(std::exchange(other.count_, 0)),
          held_(std::move(other.held_)),
          bytes_(std::move(other.bytes_)) {
        other.held_.clear();
    }
    SpillList& operator=(SpillList&& other) noexcept {
        if (this != &other) {
            inMemory_ = other.inMemory_;
            count_ = std::exchange(other.count_, 0);
            held_ = std::move(other.held_);
            bytes_ = std::move(other.bytes_);
            other.held_.clear();
        }
        return *this;
    }

    // Elements past the ones held in memory go to a scratch file in the folder (local text).
    void SpillInto(std::string folder) { bytes_.SpillInto(std::move(folder)); }

    void push_back(T element) {
        ++count_;
        if (held_.size() < inMemory_) {
            held_.push_back(std::move(element));
            return;
        }
        bytes_.Add([&](std::string& into) { Codec::Encode(element, into); });
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T& front() const { return held_.front(); }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count_); }

    // The elements of several lists, each in list order by their position, as one list in list
    // order: equal positions in the order of the lists. Spills into the folder as it goes.
    static SpillList MergedByPosition(std::vector<SpillList>& lists, const std::string& folder) {
        SpillList merged;
        merged.SpillInto(folder);
        std::vector<Iterator> at;
        at.reserve(lists.size());
        for (const SpillList& list : lists) {
            at.push_back(list.begin());
        }
        for (;;) {
            size_t next = lists.size();
            for (size_t i = 0; i < lists.size(); ++i) {
                if (at[i] != lists[i].end() &&
                    (next == lists.size() || at[i]->position < at[next]->position)) {
                    next = i;
                }
            }
            if (next == lists.size()) {
                break;
            }
            merged.push_back(*at[next]);
            ++at[next];
        }
        return merged;
    }

  private:
    size_t inMemory_;
    size_t count_ = 0;
    std::vector<T> held_;
    SpillBytes bytes_;
};

}  // namespace tidewell::collect
