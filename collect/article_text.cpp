/*
 * Holds a growing text in an unnamed temporary file, gathering appends in memory and writing them
 * out once enough have accumulated. Reads are served from the file, from memory, or from both when
 * a range spans the boundary at `stored_`. If a write fails, the whole text is moved back into
 * memory and the file is dropped for good.
 */
#include "collect/article_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::collect {
namespace {

// An unnamed file in the folder (it vanishes with the process, whatever ends it), else in the
// system's temporary folder.
int openUnnamed(const std::string& folder) {
    // O_TMPFILE creates a file with no name, so it disappears once its descriptor closes.
    for (const std::string& where :
         {platform::fsPath(folder).string(),
          std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp")}) {
        const int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
    }
    // With no usable folder the object keeps everything in memory, since flush is only called when
    // fd_ is valid.
    return -1;
}

// Loops over partial writes and retries interrupted ones; a zero-byte write or any other error
// gives false.
bool writeAll(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

ArticleText::ArticleText(const std::string& folder, std::size_t gather)
    : fd_(openUnnamed(folder)), gather_(gather) {}

ArticleText::~ArticleText() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ArticleText::Append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    memory_.append(bytes);
    size_ += bytes.size();
    if (fd_ >= 0 && memory_.size() >= gather_) {
        flush();
    }
    // Keeps the last two bytes seen across appends; for example, appending "\r" then "\n" leaves
    // "\r\n".
    lastTwo_.append(bytes.substr(bytes.size() > 2 ? bytes.size() - 2 : 0));
    if (lastTwo_.size() > 2) {
        lastTwo_.erase(0, lastTwo_.size() - 2);
    }
}

void ArticleText::flush() {
    if (writeAll(fd_, memory_, stored_)) {
        stored_ += memory_.size();
        memory_.clear();
        return;
    }
    // The disk is full: what is in the file comes back into memory, and the rest stays there.
    memory_.insert(0, readFile(0, static_cast<std::size_t>(stored_)));
    ::close(fd_);
    fd_ = -1;
    stored_ = 0;
}

std::string ArticleText::Read(std::uint64_t offset, std::size_t length) const {
    if (offset >= size_) {
        return {};
    }
    // Clamps to the text's end; for example, with size_ 10, offset 8 and length 5, two bytes are
    // returned.
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    if (offset >= stored_) {
        return memory_.substr(static_cast<std::size_t>(offset - stored_), length);
    }
    std::string out = readFile(offset, length);
    // Spans the boundary: with stored_ 100, offset 90 and length 20, ten bytes come from the file
    // and ten from memory_. The memory part is added only if the file part came back whole.
    if (offset + length > stored_ && out.size() == stored_ - offset) {
        out.append(memory_, 0, static_cast<std::size_t>(offset + length - stored_));
    }
    return out;
}

std::string ArticleText::readFile(std::uint64_t offset, std::size_t length) const {
    // Clamps to the stored bytes; a read error ends the loop and returns only what was read.
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, stored_ - offset));
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

}  // namespace tidewell::collect
