#include "cli/list_file.h"

#include <cstdio>
#include <string_view>

#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::cli {
namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The lines of a file, each without its end (LF, CR LF or a lone CR), after a UTF-8 byte order
// mark at its start.
class LineReader {
  public:
    explicit LineReader(File file) : file_(std::move(file)) {
        fill();
        if (std::string_view(buffer_, end_).starts_with("\xEF\xBB\xBF")) {
            at_ = 3;
        }
    }

    // False past the last line, or when the file cannot be read on (failed then says so).
    bool Next(std::string& line, bool& ended) {
        line.clear();
        ended = false;
        for (;;) {
            if (at_ == end_ && !fill()) {
                return !line.empty();
            }
            const std::string_view rest(buffer_ + at_, end_ - at_);
            const size_t stop = rest.find_first_of("\r\n");
            if (stop == std::string_view::npos) {
                line.append(rest);
                at_ = end_;
                continue;
            }
            line.append(rest.substr(0, stop));
            const char c = rest[stop];
            at_ += stop + 1;
            if (c == '\r' && (at_ < end_ || fill()) && buffer_[at_] == '\n') {
                ++at_;
            }
            ended = true;
            return true;
        }
    }

    bool Failed() const { return failed_; }

  private:
    bool fill() {
        at_ = 0;
        end_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
        failed_ = failed_ || std::ferror(file_.get()) != 0;
        return end_ > 0;
    }

    File file_;
    char buffer_[64 * 1024];
    size_t at_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
};

File openFile(const std::string& path) {
    if (platform::isDirectory(path)) {
        return nullptr;
    }
    return File(std::fopen(platform::fsPath(path).c_str(), "rb"));
}

bool ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool inShard(int position, int shard, int shards) {
    return shards <= 0 || position % shards == shard % shards;
}

class FileListReader : public collect::ListReader {
  public:
    FileListReader(File file, bool utf8, int shard, int shards)
        : lines_(std::move(file)), utf8_(utf8), shard_(shard), shards_(shards) {}

    bool Next(std::string& member) override {
        bool ended = false;
        if (!lines_.Next(member, ended)) {
            return false;
        }
        ++position_;
        if (!inShard(position_, shard_, shards_)) {
            member.clear();
        } else if (utf8_ && !ascii(member)) {
            member = platform::localFromUtf8(member);
        }
        return true;
    }

  private:
    LineReader lines_;
    bool utf8_;
    int shard_;
    int shards_;
    int position_ = 0;
};

}  // namespace

std::unique_ptr<ListFile> ListFile::Open(const std::string& path, int shard, int shards) {
    File file = openFile(path);
    if (!file) {
        return nullptr;
    }
    std::unique_ptr<ListFile> list(new ListFile(path, shard, shards));
    // Members in the shard, as UTF-8 would be turned into local text and as they stand: which
    // of the two the file is, only its end tells.
    std::int64_t converted = 0;
    std::int64_t asIs = 0;
    LineReader lines(std::move(file));
    std::string line;
    bool ended = false;
    while (lines.Next(line, ended)) {
        ++list->count_;
        list->endsWithBreak_ = ended;
        if (list->utf8_ && !platform::isValidUtf8(line)) {
            list->utf8_ = false;
        }
        if (inShard(list->count_, shard, shards)) {
            asIs += static_cast<std::int64_t>(line.size());
            if (list->utf8_) {
                converted += static_cast<std::int64_t>(
                    ascii(line) ? line.size() : platform::localFromUtf8(line).size());
            }
        }
    }
    if (lines.Failed()) {
        return nullptr;
    }
    // A last member left blank by the shard leaves its line break alone at the end of the text,
    // which ends the member before it.
    if (list->count_ > 0 && !list->endsWithBreak_ && !inShard(list->count_, shard, shards)) {
        --list->count_;
        list->endsWithBreak_ = true;
    }
    const std::int64_t breaks =
        list->count_ == 0 ? 0 : list->count_ - 1 + (list->endsWithBreak_ ? 1 : 0);
    list->textSize_ = (list->utf8_ ? converted : asIs) + 2 * breaks;
    return list;
}

std::unique_ptr<collect::ListReader> ListFile::Read() {
    File file = openFile(path_);
    if (!file) {
        // Gone since it was opened: a list of blank members.
        file = File(std::fopen("/dev/null", "rb"));
    }
    return std::make_unique<FileListReader>(std::move(file), utf8_, shard_, shards_);
}

}  // namespace tidewell::cli
