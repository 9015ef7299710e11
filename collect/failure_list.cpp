#include "collect/failure_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace tidewell::collect {
namespace {

// Encoded failures gather up to this much before they reach the scratch file, and a walk reads
// the file back in pieces of this size.
constexpr size_t kPiece = 64 * 1024;

template <typename Number>
void put(std::string& into, Number number) {
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    into.append(bytes, sizeof number);
}

void putText(std::string& into, const std::string& text) {
    put(into, static_cast<std::uint32_t>(text.size()));
    into += text;
}

}  // namespace

FailureList::FailureList(size_t inMemory) : inMemory_(std::max<size_t>(inMemory, 1)) {}

FailureList::FailureList(FailureList&& other) noexcept
    : inMemory_(other.inMemory_),
      count_(std::exchange(other.count_, 0)),
      held_(std::move(other.held_)),
      folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      pending_(std::move(other.pending_)),
      fileFailed_(std::exchange(other.fileFailed_, false)) {
    other.held_.clear();
    other.pending_.clear();
}

FailureList& FailureList::operator=(FailureList&& other) noexcept {
    if (this != &other) {
        inMemory_ = other.inMemory_;
        count_ = std::exchange(other.count_, 0);
        held_ = std::move(other.held_);
        folder_ = std::move(other.folder_);
        file_ = std::move(other.file_);
        pending_ = std::move(other.pending_);
        fileFailed_ = std::exchange(other.fileFailed_, false);
        other.held_.clear();
        other.pending_.clear();
    }
    return *this;
}

FailureList::~FailureList() = default;

void FailureList::SpillInto(std::string folder) {
    folder_ = std::move(folder);
}

void FailureList::encode(const Failure& failure, std::string& into) {
    put(into, static_cast<std::uint8_t>(failure.kind));
    put(into, static_cast<std::int32_t>(failure.code));
    put(into, static_cast<std::int32_t>(failure.position));
    put(into, static_cast<std::int32_t>(failure.page));
    putText(into, failure.address);
    putText(into, failure.url);
    putText(into, failure.path);
}

void FailureList::push_back(Failure failure) {
    ++count_;
    if (held_.size() < inMemory_) {
        held_.push_back(std::move(failure));
        return;
    }
    encode(failure, pending_);
    if (pending_.size() >= kPiece) {
        flush();
    }
}

bool FailureList::flush() {
    if (fileFailed_ || folder_.empty()) {
        return false;
    }
    if (!file_) {
        file_ = std::make_unique<platform::TemporaryFile>(folder_);
    }
    if (!file_->IsOpen() || !file_->Append(pending_)) {
        // What is not in the file stays in memory, after what is.
        fileFailed_ = true;
        return false;
    }
    pending_.clear();
    return true;
}

bool FailureList::readSpilled(std::uint64_t offset, size_t count, std::string& into) const {
    const std::uint64_t inFile = file_ ? file_->Size() : 0;
    if (offset < inFile) {
        const size_t fromFile =
            static_cast<size_t>(std::min<std::uint64_t>(count, inFile - offset));
        if (!file_->ReadAt(offset, fromFile, into)) {
            return false;
        }
        offset += fromFile;
        count -= fromFile;
    }
    const std::uint64_t at = offset - inFile;
    if (count > 0 && at < pending_.size()) {
        into.append(pending_, static_cast<size_t>(at),
                    std::min<size_t>(count, pending_.size() - static_cast<size_t>(at)));
    }
    return true;
}

FailureList::Iterator::Iterator(const FailureList* list, size_t index)
    : list_(list), index_(index) {
    settle();
}

const Failure& FailureList::Iterator::operator*() const {
    return index_ < list_->held_.size() ? list_->held_[index_] : spilled_;
}

FailureList::Iterator& FailureList::Iterator::operator++() {
    ++index_;
    settle();
    return *this;
}

void FailureList::Iterator::settle() {
    if (list_ == nullptr || index_ < list_->held_.size() || index_ >= list_->count_) {
        return;
    }
    // Makes sure `n` bytes are at hand from at_ on; false at a short read (a damaged file).
    const auto ensure = [this](size_t n) {
        if (bytes_.size() - at_ >= n) {
            return true;
        }
        bytes_.erase(0, at_);
        at_ = 0;
        const size_t want = std::max(kPiece, n - bytes_.size());
        const size_t before = bytes_.size();
        if (!list_->readSpilled(offset_, want, bytes_)) {
            bytes_.resize(before);
        }
        offset_ += bytes_.size() - before;
        return bytes_.size() >= n;
    };
    const auto number = [&](auto& value) {
        if (!ensure(sizeof value)) {
            value = {};
            return;
        }
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
    };
    const auto text = [&](std::string& value) {
        std::uint32_t size = 0;
        number(size);
        if (!ensure(size)) {
            value.clear();
            return;
        }
        value.assign(bytes_, at_, size);
        at_ += size;
    };
    std::uint8_t kind = 0;
    std::int32_t code = 0;
    std::int32_t position = 0;
    std::int32_t page = 0;
    number(kind);
    number(code);
    number(position);
    number(page);
    spilled_.kind = static_cast<FailureKind>(kind);
    spilled_.code = code;
    spilled_.position = position;
    spilled_.page = page;
    text(spilled_.address);
    text(spilled_.url);
    text(spilled_.path);
}

FailureList FailureList::MergedByPosition(std::vector<FailureList>& lists,
                                          const std::string& folder) {
    FailureList merged;
    merged.SpillInto(folder);
    std::vector<Iterator> at;
    at.reserve(lists.size());
    for (const FailureList& list : lists) {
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

}  // namespace tidewell::collect
