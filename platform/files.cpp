/*
 * Puts files behind the local-text paths the rest of the program uses: each path is converted to
 * UTF-8 before it reaches the file system, and names read back are converted to local text.
 * Replacing a file goes through a temporary in the same folder that is synced, then renamed over
 * the target, so readers see the old file or the new one and never a partial one. Temporaries
 * carry the creating process id in their name, which lets removeStaleTemporaries delete only those
 * left by processes that are gone. TemporaryFile is an unnamed scratch file that is appended to
 * and read back by offset.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/encoding.h"

namespace tidewell::platform {
namespace {

// Writes of a file through AtomicFileWriter gather up to this much before they reach the file.
constexpr size_t kWriteBuffer = 256 * 1024;

constexpr std::string_view kTemporaryPrefix = ".tidewell-tmp-";
constexpr size_t kTemporaryRandomDigits = 16;

// ".tidewell-tmp-<pid>-<16 hex digits>": a name no other program makes, and short, so that it
// fits beside a target whose name is as long as the file system allows.
std::string temporaryName() {
    // Seeded once per thread, so threads of one process do not repeat each other's names.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kTemporaryPrefix);
    name += std::to_string(::getpid());
    name += '-';
    std::uint64_t random = rng();
    // Each step takes the low four bits of the random value and shifts them out, which gives
    // exactly 16 digits.
    for (size_t i = 0; i < kTemporaryRandomDigits; ++i, random >>= 4) {
        name += kHex[random & 0xF];
    }
    return name;
}

}  // namespace

std::optional<long> temporaryOwner(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix)) {
        return std::nullopt;
    }
    name.remove_prefix(kTemporaryPrefix.size());
    const size_t dash = name.find('-');
    // The pid may have at most nine digits, so it stays below 10^9 and cannot overflow a long; the
    // rest must be exactly 16 lowercase hex digits, as temporaryName writes them.
    if (dash == std::string_view::npos || dash == 0 || dash > 9 ||
        name.size() != dash + 1 + kTemporaryRandomDigits) {
        return std::nullopt;
    }
    long pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        pid = pid * 10 + (name[i] - '0');
    }
    for (size_t i = dash + 1; i < name.size(); ++i) {
        if ((name[i] < '0' || name[i] > '9') && (name[i] < 'a' || name[i] > 'f')) {
            return std::nullopt;
        }
    }
    return pid;
}

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // A partial write goes on from where it stopped. A write of zero bytes is treated as a
        // failure, so the loop cannot spin.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

int removeStaleTemporaries(std::string_view localFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(fsPath(localFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::optional<long> owner = temporaryOwner(it->path().filename().string());
        if (!owner) {
            continue;
        }
        const auto pid = static_cast<pid_t>(*owner);
        // The file is kept when it belongs to this process, when its owner still runs, or when
        // kill fails for any reason other than ESRCH (for example EPERM: the process exists but
        // belongs to another user).
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        std::error_code removeError;
        if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError)) {
            ++removed;
        }
    }
    return removed;
}

std::filesystem::path fsPath(std::string_view localPath) {
    return std::filesystem::path(utf8FromLocal(localPath));
}

std::string localPath(const std::filesystem::path& path) {
    return localFromUtf8(path.string());
}

std::optional<std::string> readWholeFile(std::string_view path) {
    std::ifstream in(fsPath(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // Reads up to the size found by seeking, then trims to what was actually read. An empty file
    // gives an empty string rather than nullopt.
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(bytes.data(), size);
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

AtomicFileWriter::AtomicFileWriter(std::string_view localPath) : target_(fsPath(localPath)) {
    // Created beside the target, because rename cannot move a file to another file system. When
    // open fails fd_ stays negative, and Write and Commit then return false.
    temp_ = target_.parent_path() / temporaryName();
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

bool AtomicFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0 || failed_) {
        return false;
    }
    // Example: with 200 KiB pending, writing 100 KiB flushes the 200 KiB and buffers the 100 KiB.
    // A chunk of 256 KiB or more is written straight to the file. Once failed_ is set, every later
    // call fails.
    if (pending_.size() + bytes.size() > kWriteBuffer) {
        if (!flush()) {
            return false;
        }
        if (bytes.size() >= kWriteBuffer) {
            failed_ = !writeAll(fd_, bytes);
            return !failed_;
        }
    }
    pending_.append(bytes);
    return true;
}

bool AtomicFileWriter::flush() {
    if (!failed_ && !pending_.empty()) {
        failed_ = !writeAll(fd_, pending_);
    }
    // Cleared even after a failed write, so the same bytes are never written twice.
    pending_.clear();
    return !failed_;
}

bool AtomicFileWriter::Commit() {
    if (fd_ < 0) {
        return false;
    }
    bool ok = flush() && ::fsync(fd_) == 0;
    // Close runs even when flush or fsync failed. Setting fd_ to -1 makes a second Commit return
    // false and stops the destructor from closing the descriptor again.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
        return true;
    }
    ::unlink(temp_.c_str());
    return false;
}

void AtomicFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }
}

TemporaryFile::TemporaryFile(std::string_view localFolder) {
    const std::filesystem::path path = fsPath(localFolder) / temporaryName();
    // The file is unlinked as soon as it opens, so it has no name and its space is freed when the
    // descriptor closes.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        ::unlink(path.c_str());
    }
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool TemporaryFile::Append(std::string_view bytes) {
    if (fd_ < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // Writes at size_, the end as this object counts it. size_ grows only after a complete
        // write, so a partial write is overwritten by the next Append.
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(size_ + done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    size_ += done;
    return true;
}

bool TemporaryFile::ReadAt(std::uint64_t offset, size_t count, std::string& into) const {
    if (fd_ < 0) {
        return false;
    }
    const size_t start = into.size();
    into.resize(start + count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, into.data() + start + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    into.resize(start + done);
    // Appends to into and trims it to what was read. Example: size_ 100, offset 90, count 20: ten
    // bytes arrive, then a read of zero; 90 + 10 >= 100, so the call returns true.
    return done == count || offset + done >= size_;
}

bool writeFileAtomic(std::string_view path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    // When Write fails, Commit is skipped and the destructor removes the temporary.
    return writer.Write(bytes) && writer.Commit();
}

bool createDirectories(std::string_view path) {
    std::error_code ec;
    const std::filesystem::path p = fsPath(path);
    std::filesystem::create_directories(p, ec);
    // A folder that already exists counts as success; the error from create_directories is not
    // reported.
    return std::filesystem::is_directory(p, ec);
}

bool isDirectory(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_directory(fsPath(path), ec);
}

bool fileExists(std::string_view path) {
    std::error_code ec;
    return std::filesystem::exists(fsPath(path), ec);
}

}  // namespace tidewell::platform
