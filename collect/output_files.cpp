#include "collect/output_files.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/encoding.h"
#include "platform/event_pump.h"
#include "platform/files.h"
#include "platform/program_dir.h"
#include "text/duplicate_lines.h"
#include "text/file_name.h"
#include "text/split.h"

namespace tidewell::collect {
namespace {

// Longest base name in UTF-8 bytes: leaves room for "(n)", "_index" and ".txt" under the
// 255-byte limit of the usual file systems.
constexpr size_t kMaxBaseBytes = 200;

// The base exactly as the file system will name it, shortened at a character boundary when it
// is too long. Bytes that are no character become replacement characters on their way to
// UTF-8, so titles that differ only there share one name on disk; they must share it here too,
// or a later thread would take an earlier thread's file instead of a name of its own.
std::string asNamedOnDisk(const std::string& base) {
    std::string utf8 = platform::utf8FromLocal(base);
    if (utf8.size() > kMaxBaseBytes) {
        size_t cut = kMaxBaseBytes;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        utf8.resize(cut);
    }
    return platform::localFromUtf8(utf8);
}

// Bytes that no file name should hold: NUL and the other control characters.
std::string withoutControls(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string SaveFolderIn(std::string_view programDirectory) {
    return std::string(programDirectory) + "/" + platform::local("保存目录");
}

std::string SaveDirectory(std::string_view typed, std::string_view defaultFolder) {
    std::string dir;
    if (typed.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] == '/') {
            dir = platform::localFromUtf8(home);
            dir += typed.substr(1);
        }
    } else if (typed.starts_with("/")) {
        dir = typed;
    }
    if (dir.empty()) {
        dir = std::string(defaultFolder) + "/";
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

bool CreateFolderChain(std::string_view directory) {
    for (size_t slash = directory.find('/'); slash != std::string_view::npos;
         slash = directory.find('/', slash + 1)) {
        const std::string_view part = directory.substr(0, slash);
        if (part.empty() || platform::isDirectory(part)) {
            continue;
        }
        std::error_code ec;
        std::filesystem::create_directory(platform::fsPath(part), ec);
        if (ec && !platform::isDirectory(part)) {
            return false;
        }
    }
    return true;
}

bool WriteWholeFile(std::string_view path, std::string_view bytes) {
    return platform::writeFileAtomic(path, bytes);
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    Close();
}

bool OutputFile::Open(std::string_view path) {
    Close();
    path_ = path;
    writer_.emplace(path);
    failed_ = !writer_->IsOpen();
    if (failed_) {
        writer_.reset();
    }
    return !failed_;
}

void OutputFile::Write(std::string_view bytes) {
    if (writer_ && !failed_) {
        failed_ = !writer_->Write(bytes);
    }
}

bool OutputFile::Close() {
    bool ok = !failed_;
    if (writer_) {
        ok = ok && writer_->Commit();
        writer_.reset();
    }
    failed_ = false;
    return ok;
}

bool OutputFile::IsOpen() const {
    return writer_.has_value();
}

ThreadWriter::ThreadWriter(std::string saveDirectory, bool utf8Output,
                           std::set<std::string> ownFiles)
    : directory_(std::move(saveDirectory)),
      utf8Output_(utf8Output),
      ownFiles_(std::move(ownFiles)) {}

bool ThreadWriter::taken(const std::string& path) const {
    if (written_.count(path) != 0) {
        return true;
    }
    // A file of an earlier run or of another program is never overwritten.
    return ownFiles_.count(path) == 0 && replaceable_.count(path) == 0 &&
           platform::fileExists(path);
}

std::string ThreadWriter::BaseName(const std::string& title, const ThreadKey& key) {
    std::string base = withoutControls(text::CleanFileName(title));
    if (base.empty()) {
        std::string named = key.channel;
        if (!key.newsid.empty()) {
            if (!named.empty()) {
                named += '_';
            }
            named += key.newsid;
        }
        base = withoutControls(text::CleanFileName(named));
    }
    if (base.empty()) {
        base = platform::local("无标题");
    }
    return asNamedOnDisk(base);
}

std::vector<std::string> ThreadWriter::fileNames(const std::string& base, size_t files) const {
    std::vector<std::string> names;
    names.reserve(files);
    for (size_t index = 0; index < files; ++index) {
        std::string name = directory_ + base;
        if (index > 0) {
            name += '_';
            name += std::to_string(index);
        }
        name += ".txt";
        names.push_back(std::move(name));
    }
    return names;
}

std::string ThreadWriter::freeBase(const std::string& base, size_t files) const {
    for (int suffix = 1;; ++suffix) {
        std::string candidate = suffix == 1 ? base : base + "(" + std::to_string(suffix) + ")";
        bool clash = false;
        for (const std::string& name : fileNames(candidate, files)) {
            if (taken(name)) {
                clash = true;
                break;
            }
        }
        if (!clash) {
            return candidate;
        }
    }
}

bool ThreadWriter::mayWrite(const PlannedFiles& planned, const std::vector<WrittenFile>& files) {
    if (!planned || planned(files)) {
        return true;
    }
    // Their names stay the thread's, as if they had been written: a resumption writes them.
    for (const WrittenFile& file : files) {
        written_.insert(file.path);
        failures_.push_back(file.path);
    }
    return false;
}

bool ThreadWriter::finish(OutputFile& file) {
    const std::string path = file.Path();
    if (!file.Close()) {
        failures_.push_back(path);
        return false;
    }
    return true;
}

std::vector<WrittenFile> ThreadWriter::WriteThreadFiles(const std::string& title,
                                                        const std::string& articleText,
                                                        const ThreadKey& key, int perFile,
                                                        const PlannedFiles& planned) {
    static const std::string kLineBreak = "\r\n";
    const std::string article = text::RemoveDuplicateLines(articleText, kLineBreak);
    const std::string base = BaseName(title, key);
    // Local text goes out as it stands; only UTF-8 output needs a converted copy.
    std::string converted;
    auto encode = [&](std::string_view bytes) -> std::string_view {
        if (!utf8Output_) {
            return bytes;
        }
        converted = platform::utf8FromLocal(bytes);
        return converted;
    };

    std::vector<WrittenFile> written;
    if (perFile < 1) {
        const std::string path = fileNames(freeBase(base, 1), 1).front();
        written_.insert(path);
        const std::string_view bytes = encode(article);
        if (!mayWrite(planned, {{path, bytes.size()}})) {
            return written;
        }
        if (WriteWholeFile(path, bytes)) {
            written.push_back({path, bytes.size()});
        } else {
            failures_.push_back(path);
        }
        return written;
    }

    const auto lines = text::SplitText(article, kLineBreak);
    if (lines.empty()) {
        return written;
    }
    const size_t files = (lines.size() + static_cast<size_t>(perFile) - 1) / perFile;
    const std::vector<std::string> names = fileNames(freeBase(base, files), files);
    if (planned) {
        std::vector<WrittenFile> plan;
        size_t line = 0;
        for (const std::string& name : names) {
            WrittenFile entry{name, 0};
            for (int n = 0; n < perFile && line < lines.size(); ++n, ++line) {
                entry.size += (utf8Output_ ? platform::utf8FromLocal(lines[line]).size()
                                           : lines[line].size()) +
                              kLineBreak.size();
            }
            plan.push_back(std::move(entry));
        }
        if (!mayWrite(planned, plan)) {
            return written;
        }
    }
    OutputFile file;
    size_t index = 0;
    int count = perFile;
    std::uintmax_t size = 0;
    auto close = [&] {
        if (finish(file)) {
            written.push_back({names[index - 1], size});
        }
    };
    for (std::string_view line : lines) {
        platform::pumpEvents();
        if (count == perFile) {
            if (file.IsOpen()) {
                close();
            }
            written_.insert(names[index]);
            size = 0;
            if (!file.Open(names[index])) {
                failures_.push_back(names[index]);
            }
            ++index;
            count = 0;
        }
        const std::string_view bytes = encode(line);
        file.Write(bytes);
        file.Write(kLineBreak);
        size += bytes.size() + kLineBreak.size();
        ++count;
    }
    if (file.IsOpen()) {
        close();
    }
    return written;
}

}  // namespace tidewell::collect

namespace tidewell::collect {
namespace {

struct Member {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// Reads the members of a text in order, a chunk at a time.
class MemberReader {
  public:
    MemberReader(const ArticleText& text, std::size_t chunk) : text_(text), chunk_(chunk) {}

    std::string_view Get(const Member& m) {
        if (m.offset < start_ || m.offset + m.length > start_ + buffer_.size()) {
            start_ = m.offset;
            buffer_ = text_.Read(m.offset, std::max<std::size_t>(chunk_, m.length));
        }
        return std::string_view(buffer_).substr(static_cast<std::size_t>(m.offset - start_),
                                                m.length);
    }

  private:
    const ArticleText& text_;
    const std::size_t chunk_;
    std::uint64_t start_ = 0;
    std::string buffer_;
};

}  // namespace

std::vector<std::string> ThreadWriter::claimNames(const std::string& title, const ThreadKey& key,
                                                  size_t files) {
    std::vector<std::string> names = fileNames(freeBase(BaseName(title, key), files), files);
    for (const std::string& name : names) {
        written_.insert(name);
    }
    return names;
}

std::vector<WrittenFile> ThreadWriter::WriteThreadFiles(const std::string& title,
                                                        const ArticleText& article,
                                                        const ThreadKey& key, int perFile,
                                                        const PlannedFiles& planned) {
    if (article.Size() <= streamAbove_) {
        return WriteThreadFiles(title, article.ReadAll(), key, perFile, planned);
    }
    // In well-formed local text every "\r\n" is a line break: the members of the text split
    // at it are found by a plain byte search, chunk by chunk, with a hash of each. A member
    // ends two bytes before the next one starts; the last one at the end of the text, or
    // before the break the text ends with. A text with a member that is not well-formed
    // (where a "\r" might be the second byte of a character) is written the plain way.
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> hashes;
    std::uint64_t lastEnd = 0;
    bool wellFormed = true;
    {
        const std::hash<std::string_view> hashOf;
        std::uint64_t start = 0;
        // The bytes of the member in progress that earlier chunks held.
        std::string carried;
        // The members that lie whole in a chunk between its first and its last break are
        // checked in one pass: a "\r" is no second byte, so such a stretch is two-byte text
        // exactly when each of its members is.
        std::size_t checkedFrom = 0;
        std::size_t checkedTo = 0;
        const auto take = [&](std::string_view member, bool checked) {
            hashes.push_back(lineHash_ != nullptr ? lineHash_(member) : hashOf(member));
            if (wellFormed && !checked && !platform::isTwoByteText(member) &&
                !platform::utf8FromLocalStrict(member)) {
                wellFormed = false;
            }
        };
        // checked: the member lies whole in the chunk's checked stretch.
        const auto ended = [&](std::string_view tail, bool checked, std::uint64_t next) {
            if (carried.empty()) {
                take(tail, checked);
            } else {
                carried.append(tail);
                take(carried, false);
                carried.clear();
            }
            starts.push_back(start);
            start = next;
        };
        for (std::uint64_t at = 0; at < article.Size(); at += chunk_) {
            const std::string chunk = article.Read(at, chunk_);
            checkedFrom = checkedTo = 0;
            if (const std::size_t first = chunk.find("\r\n"); first != std::string::npos) {
                const std::size_t last = chunk.rfind("\r\n");
                if (last > first && platform::isTwoByteText(std::string_view(chunk).substr(
                                        first + 2, last - first - 2))) {
                    checkedFrom = first + 2;
                    checkedTo = last;
                }
            }
            std::size_t from = 0;  // where the member in progress starts in this chunk
            // A "\r" that ended the chunk before and a "\n" that starts this one.
            if (!carried.empty() && carried.back() == '\r' && !chunk.empty() && chunk[0] == '\n') {
                carried.pop_back();
                ended({}, false, at + 1);
                from = 1;
            }
            for (std::size_t i = from;;) {
                const void* found = std::memchr(chunk.data() + i, '\r', chunk.size() - i);
                if (found == nullptr) {
                    break;
                }
                const auto cr =
                    static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
                if (cr + 1 < chunk.size() && chunk[cr + 1] == '\n') {
                    ended(std::string_view(chunk).substr(from, cr - from),
                          from >= checkedFrom && cr <= checkedTo, at + cr + 2);
                    from = cr + 2;
                }
                i = cr + 1;
                if (i >= chunk.size()) {
                    break;
                }
            }
            carried.append(chunk, from, std::string::npos);
        }
        if (start < article.Size()) {
            ended({}, false, article.Size());
            lastEnd = article.Size();
        } else if (start >= 2) {
            lastEnd = start - 2;  // the text ends with a break: no member after it
        }
    }
    const std::size_t n = starts.size();
    if (n < 2 || !wellFormed) {
        return WriteThreadFiles(title, article.ReadAll(), key, perFile, planned);
    }
    const auto member = [&](std::size_t i) {
        const std::uint64_t end = i + 1 < n ? starts[i + 1] - 2 : lastEnd;
        return Member{starts[i], static_cast<std::uint32_t>(end - starts[i])};
    };

    // Of equal members only the last stays. From the last member back, each is looked up
    // among the kept members of its hash, compared byte for byte; a table of hashes leads to
    // the latest kept member of each, and that one to the earlier kept ones of the same hash.
    std::vector<bool> keep(n, false);
    {
        constexpr std::uint32_t kNone = UINT32_MAX;
        const std::size_t slots = std::bit_ceil(2 * n);
        std::vector<std::uint32_t> table(slots, kNone);
        std::vector<std::uint32_t> sameHash(n, kNone);
        for (std::size_t i = n; i-- > 0;) {
            const std::uint64_t hash = hashes[i];
            std::size_t slot = static_cast<std::size_t>(hash) & (slots - 1);
            while (table[slot] != kNone && hashes[table[slot]] != hash) {
                slot = (slot + 1) & (slots - 1);
            }
            bool repeated = false;
            if (table[slot] != kNone) {
                const Member latest = member(i);
                const std::string bytes = article.Read(latest.offset, latest.length);
                for (std::uint32_t k = table[slot]; k != kNone && !repeated; k = sameHash[k]) {
                    const Member other = member(k);
                    repeated = other.length == latest.length &&
                               article.Read(other.offset, other.length) == bytes;
                }
            }
            if (!repeated) {
                keep[i] = true;
                sameHash[i] = table[slot];
                table[slot] = static_cast<std::uint32_t>(i);
            }
        }
    }
    std::vector<std::uint64_t>().swap(hashes);

    // The kept members joined by "\r\n" are the text to write. Split again into lines, a
    // last empty member would stand after a final break and is no line.
    static const std::string kLineBreak = "\r\n";
    MemberReader reader(article, chunk_);
    auto encodedSize = [&](std::size_t i) -> std::uint64_t {
        const Member m = member(i);
        return utf8Output_ ? platform::utf8FromLocal(reader.Get(m)).size() : m.length;
    };
    auto put = [&](OutputFile& file, std::size_t i) {
        const Member m = member(i);
        if (utf8Output_) {
            file.Write(platform::utf8FromLocal(reader.Get(m)));
        } else {
            file.Write(reader.Get(m));
        }
    };
    std::size_t keptCount = 0;
    std::size_t lastKept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (keep[i]) {
            ++keptCount;
            lastKept = i;
        }
    }

    std::vector<WrittenFile> written;
    if (perFile < 1) {
        const std::string path = claimNames(title, key, 1).front();
        std::uint64_t size = kLineBreak.size() * (keptCount - 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (keep[i]) {
                size += encodedSize(i);
            }
        }
        if (!mayWrite(planned, {{path, size}})) {
            return written;
        }
        OutputFile file;
        if (!file.Open(path)) {
            failures_.push_back(path);
            return written;
        }
        bool firstLine = true;
        for (std::size_t i = 0; i < n; ++i) {
            if (keep[i]) {
                if (!firstLine) {
                    file.Write(kLineBreak);
                }
                put(file, i);
                firstLine = false;
            }
        }
        if (finish(file)) {
            written.push_back({path, size});
        }
        return written;
    }

    if (member(lastKept).length == 0) {
        keep[lastKept] = false;
        --keptCount;
    }
    if (keptCount == 0) {
        return written;
    }
    const auto per = static_cast<std::size_t>(perFile);
    const std::size_t files = (keptCount + per - 1) / per;
    const std::vector<std::string> names = claimNames(title, key, files);
    std::vector<WrittenFile> plan;
    for (const std::string& name : names) {
        plan.push_back({name, 0});
    }
    for (std::size_t i = 0, line = 0; i < n; ++i) {
        if (keep[i]) {
            plan[line / per].size += encodedSize(i) + kLineBreak.size();
            ++line;
        }
    }
    if (!mayWrite(planned, plan)) {
        return written;
    }
    OutputFile file;
    std::size_t line = 0;
    std::size_t index = 0;
    bool fileOk = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i]) {
            continue;
        }
        if (line % per == 0) {
            if (file.IsOpen() && finish(file) && fileOk) {
                written.push_back(plan[index - 1]);
            }
            fileOk = file.Open(names[index]);
            if (!fileOk) {
                failures_.push_back(names[index]);
            }
            ++index;
        }
        put(file, i);
        file.Write(kLineBreak);
        ++line;
    }
    if (file.IsOpen() && finish(file) && fileOk) {
        written.push_back(plan[index - 1]);
    }
    return written;
}

}  // namespace tidewell::collect
