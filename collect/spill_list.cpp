/*
 * Holds the out-of-line parts of SpillBytes and its Reader. Bytes gather in pending_ and move to a
 * scratch file, made on the first flush, once at least a piece has gathered. A read may span the
 * file and then pending_. The Reader refills a buffer in pieces, keeping its own offset into that
 * combined stream.
 */
#include "collect/spill_list.h"

#include "platform/files.h"

namespace tidewell::collect {

SpillBytes::SpillBytes() = default;

// The moved-from object is left with no pending bytes and no failure mark.
SpillBytes::SpillBytes(SpillBytes&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      pending_(std::move(other.pending_)),
      fileFailed_(std::exchange(other.fileFailed_, false)) {
    other.pending_.clear();
}

SpillBytes& SpillBytes::operator=(SpillBytes&& other) noexcept {
    if (this != &other) {
        folder_ = std::move(other.folder_);
        file_ = std::move(other.file_);
        pending_ = std::move(other.pending_);
        fileFailed_ = std::exchange(other.fileFailed_, false);
        other.pending_.clear();
    }
    return *this;
}

SpillBytes::~SpillBytes() = default;

// A text is its size as 32 bits, then its bytes; TakeText reads the same layout.
void SpillBytes::PutText(std::string& into, const std::string& text) {
    Put(into, static_cast<std::uint32_t>(text.size()));
    into += text;
}

// Returns false, leaving the bytes in pending_, when no folder was given or a write has failed
// before; the scratch file is made only on the first flush.
bool SpillBytes::flush() {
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

// Example: with 100 bytes in the file and 30 pending, read(90, 20) takes 10 bytes from the file at
// 90, then 10 from pending_ at 0. A read past both ends appends nothing and still succeeds.
bool SpillBytes::read(std::uint64_t offset, size_t count, std::string& into) const {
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

// Drops the bytes already taken, then reads at least a piece. For example, with 1 unread byte and
// n = 4, it asks for max(65536, 3) bytes.
bool SpillBytes::Reader::ensure(size_t n) {
    if (read_.size() - at_ >= n) {
        return true;
    }
    if (from_ == nullptr) {
        return false;
    }
    read_.erase(0, at_);
    at_ = 0;
    const size_t want = std::max(kPiece, n - read_.size());
    const size_t before = read_.size();
    if (!from_->read(offset_, want, read_)) {
        // A failed read drops whatever it appended, so offset_ does not move past bytes that were
        // not kept.
        read_.resize(before);
    }
    offset_ += read_.size() - before;
    return read_.size() >= n;
}

void SpillBytes::Reader::TakeText(std::string& value) {
    std::uint32_t size = 0;
    Take(size);
    if (!ensure(size)) {
        value.clear();
        return;
    }
    value.assign(read_, at_, size);
    at_ += size;
}

}  // namespace tidewell::collect
