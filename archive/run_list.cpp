#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "archive/archive.h"
#include "archive/schema.h"
#include "archive/sqlite.h"
#include "archive/text_columns.h"
#include "collect/list_source.h"
#include "platform/encoding.h"

namespace tidewell::archive {
namespace {

// A run's list is read back in pieces of this size.
constexpr int kPiece = 64 * 1024;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Reads `count` bytes from `offset` on into `into`; false when they cannot be read.
using ReadPiece = std::function<bool(std::int64_t offset, int count, std::string& into)>;

// The members of the stored list (CR LF between them), each turned into local text when the
// list is stored as UTF-8.
class StoredListReader : public collect::ListReader {
  public:
    StoredListReader(ReadPiece read, std::int64_t size, bool utf8)
        : read_(std::move(read)), size_(size), utf8_(utf8) {}

    bool Next(std::string& member) override {
        for (;;) {
            const size_t end = buffer_.find("\r\n", at_);
            if (end != std::string::npos) {
                take(end, member);
                at_ = end + 2;
                return true;
            }
            if (offset_ < size_) {
                buffer_.erase(0, at_);
                at_ = 0;
                const int count = static_cast<int>(std::min<std::int64_t>(kPiece, size_ - offset_));
                if (!read_(offset_, count, buffer_)) {
                    // The archive cannot be read on: the rest of the list reads as its end.
                    offset_ = size_;
                    buffer_.clear();
                    return false;
                }
                offset_ += count;
                continue;
            }
            if (at_ >= buffer_.size()) {
                return false;
            }
            take(buffer_.size(), member);
            at_ = buffer_.size();
            return true;
        }
    }

  private:
    void take(size_t end, std::string& member) {
        member.assign(buffer_, at_, end - at_);
        if (utf8_ && !isAscii(member)) {
            member = platform::localFromUtf8(member);
        }
    }

    ReadPiece read_;
    std::int64_t size_;
    bool utf8_;
    std::int64_t offset_ = 0;
    std::string buffer_;
    size_t at_ = 0;
};

class StoredList : public collect::ListSource {
  public:
    StoredList(ReadPiece read, std::int64_t size, bool utf8)
        : read_(std::move(read)), size_(size), utf8_(utf8) {}

    // Reads the list once through to learn its members and its size as local text.
    bool Measure() {
        StoredListReader reader(read_, size_, utf8_);
        std::string member;
        while (reader.Next(member)) {
            ++count_;
            textSize_ += static_cast<std::int64_t>(member.size()) + 2;
        }
        if (size_ > 0) {
            std::string last;
            const int tail = static_cast<int>(std::min<std::int64_t>(size_, 2));
            if (!read_(size_ - tail, tail, last)) {
                return false;
            }
            endsWithBreak_ = last == "\r\n";
        }
        if (count_ > 0 && !endsWithBreak_) {
            textSize_ -= 2;
        }
        return true;
    }

    int Count() override { return count_; }
    std::int64_t TextSize() override { return textSize_; }
    bool EndsWithLineBreak() override { return endsWithBreak_; }
    std::unique_ptr<collect::ListReader> Read() override {
        return std::make_unique<StoredListReader>(read_, size_, utf8_);
    }

  private:
    ReadPiece read_;
    std::int64_t size_;
    bool utf8_;
    int count_ = 0;
    std::int64_t textSize_ = 0;
    bool endsWithBreak_ = false;
};

// Where a run's list is kept: a row of run_lists by the run, or before the archive version
// that made that table, the run's own row.
const char* listTable(int version) {
    return version >= detail::kRunListsVersion ? "run_lists" : "runs";
}

}  // namespace

bool Archive::readListPiece(RunId run, std::int64_t offset, int count, std::string& into) {
    const auto lock = hold();
    // A handle for each piece: one held open would expire when the run's row changes.
    sql::Blob blob;
    return blob.Open(*db_, listTable(version_), "address_list", run, false) == SQLITE_OK &&
           blob.Read(offset, count, into) == SQLITE_OK;
}

Result<std::unique_ptr<collect::ListSource>> Archive::RunList(RunId run) {
    const auto lock = hold();
    if (Result<RunRecord> found = Run(run); !found) {
        return found.error();
    }
    const std::string unreadable =
        path_ + ": cannot read the address list of run " + std::to_string(run);
    // By rowid: the run's id in both tables.
    sql::Statement s(*db_, std::string("SELECT typeof(address_list) FROM ") + listTable(version_) +
                               " WHERE rowid = ?1");
    s.BindInt(1, run);
    const int code = s.Step();
    if (code == SQLITE_DONE) {
        return Error{ErrorKind::Damaged,
                     path_ + ": run " + std::to_string(run) + " has no address list"};
    }
    if (code != SQLITE_ROW) {
        return Error{ErrorKind::ReadFailed, unreadable + ": " + db_->Message()};
    }
    const std::string type = s.ColumnBytes(0);
    if (type != "text" && type != "blob") {
        return Error{ErrorKind::Damaged,
                     path_ + ": run " + std::to_string(run) + ": its address list is no text"};
    }
    // Its size from a handle on it, which reads none of it (as a SELECT of the list, or of its
    // length in bytes, would read it whole).
    sql::Blob blob;
    if (blob.Open(*db_, listTable(version_), "address_list", run, false) != SQLITE_OK) {
        return Error{ErrorKind::ReadFailed, unreadable + ": " + db_->Message()};
    }
    const std::int64_t size = blob.Size();
    // Stored as UTF-8 text from version 4 on when it converts there and back; else its bytes.
    const bool utf8 = version_ >= detail::kUtf8TextsVersion && type == "text";
    auto list = std::make_unique<StoredList>(
        [this, run](std::int64_t offset, int count, std::string& into) {
            return readListPiece(run, offset, count, into);
        },
        size, utf8);
    if (!list->Measure()) {
        return Error{ErrorKind::ReadFailed, unreadable + ": " + db_->Message()};
    }
    return std::unique_ptr<collect::ListSource>(std::move(list));
}

}  // namespace tidewell::archive
