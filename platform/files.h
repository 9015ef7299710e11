#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// File access by local-text paths. Paths are local text inside the program and become UTF-8
// when they meet the file system; file contents are bytes and are never converted.
namespace tidewell::platform {

// The file-system path of a local-text path.
std::filesystem::path fsPath(std::string_view localPath);
// The local-text form of a file-system path.
std::string localPath(const std::filesystem::path& path);

// The whole file, or std::nullopt when it cannot be read.
std::optional<std::string> readWholeFile(std::string_view localPath);

// A file written through a temporary file beside it: the target takes the new bytes only when
// Commit succeeds, so it holds either its old or its whole new content at every moment. A
// writer dropped without Commit removes its temporary and leaves the target as it was.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(std::string_view localPath);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be created.
    bool IsOpen() const { return fd_ >= 0; }
    // Appends the bytes; false once any write has failed. Small pieces gather in memory and
    // reach the file in large writes.
    bool Write(std::string_view bytes);
    // Flushes the temporary to disk and renames it over the target; false when anything failed.
    bool Commit();

  private:
    void discard();
    bool flush();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string pending_;
    int fd_ = -1;
    bool failed_ = false;
};

// A scratch file of this process: made in a folder under the name whole-file writes give their
// temporaries and unlinked at once, so that nothing of it stays in the folder and the disk space
// comes back when it closes (or the process ends). Bytes are appended and read back by offset.
class TemporaryFile {
  public:
    // Made in the folder (local text); IsOpen() is false when it could not be made.
    explicit TemporaryFile(std::string_view localFolder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Appends the bytes at the end; false when the write failed (the file is as long as before).
    bool Append(std::string_view bytes);
    // The bytes appended so far.
    std::uint64_t Size() const { return size_; }
    // Up to `count` bytes from `offset` on, appended to `into`; false when the read failed.
    bool ReadAt(std::uint64_t offset, size_t count, std::string& into) const;

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Writes all the bytes to the descriptor, again after an interrupted or partial write; false
// when a write fails.
bool writeAll(int fd, std::string_view bytes);

// Writes the bytes to a temporary file beside the target, flushes it to disk and renames it
// over the target, so the target holds either its old or its new bytes at every moment.
bool writeFileAtomic(std::string_view localPath, std::string_view bytes);

// The process that made a file name, when it is the name of a temporary file of a whole-file
// write (which only this program makes); std::nullopt for any other name.
std::optional<long> temporaryOwner(std::string_view fileName);

// Removes the temporary files that whole-file writes of processes no longer running left in
// the folder (a write killed before its rename); returns how many it removed. Nothing else is
// ever removed, whatever its name.
int removeStaleTemporaries(std::string_view localFolder);

// Creates the folder and any missing parents; true when the folder exists afterwards.
bool createDirectories(std::string_view localPath);

bool isDirectory(std::string_view localPath);
bool fileExists(std::string_view localPath);

}  // namespace tidewell::platform
