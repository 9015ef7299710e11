#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/article_text.h"
#include "collect/comment_service.h"
#include "collect/run_observer.h"
#include "platform/files.h"

namespace tidewell::collect {

// The save directory from the typed text, always ending in "/": an absolute path ("/..." or
// "~/...") as typed, anything else the default folder (a portable copy's 保存目录 beside it).
std::string SaveDirectory(std::string_view typed, std::string_view defaultFolder);

// "<program directory>/保存目录", the default folder of a copy that keeps everything together.
std::string SaveFolderIn(std::string_view programDirectory);

// Creates every missing folder of a path that ends in "/"; false at the first that fails.
bool CreateFolderChain(std::string_view directory);

// Replaces a file with the bytes, through a temporary file beside it.
bool WriteWholeFile(std::string_view path, std::string_view bytes);

// The one open output file. Its lines go to a temporary file beside the target, which takes
// the target's name only when it is closed whole; a file that failed is reported by Close.
class OutputFile {
  public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Closes the open file, if any, then starts the new one (empty).
    bool Open(std::string_view path);
    // Appends the bytes; does nothing when no file is open or an earlier write failed.
    void Write(std::string_view bytes);
    // Finishes the open file; false when it could not be written whole.
    bool Close();
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

  private:
    std::optional<platform::AtomicFileWriter> writer_;
    std::string path_;
    bool failed_ = false;
};

// Learns a thread's files before they are written; false: they must not be.
using PlannedFiles = std::function<bool(const std::vector<WrittenFile>&)>;

// Writes the threads of one run into the save directory. It remembers the names it wrote, so
// that a later thread never overwrites an earlier thread's file, and the files it could not
// write, for the run's end message.
class ThreadWriter {
  public:
    // ownFiles: files this run wrote before (a resumed run); it may write them again. Any
    // other file already on disk keeps its name: a thread takes the next free name instead.
    ThreadWriter(std::string saveDirectory, bool utf8Output, std::set<std::string> ownFiles = {});

    // Texts longer than this (and well-formed) are written in pieces, read `chunk` bytes at a
    // time; tests lower both.
    void SetStreamAbove(std::uint64_t bytes, std::size_t chunk = 1 << 20) {
        streamAbove_ = bytes;
        chunk_ = chunk;
    }

    // The hash that finds equal lines of a text written in pieces; equality is still decided
    // byte for byte. Tests give a poor one, so that different lines share a hash.
    using LineHash = std::uint64_t (*)(std::string_view line);
    void SetLineHash(LineHash hash) { lineHash_ = hash; }

    // Marks a name as taken by an earlier thread of the run.
    void Claim(const std::string& path) { written_.insert(path); }

    // The files earlier runs wrote for the thread written next, which its files may replace
    // (an updated thread); empty for a thread whose files take free names only.
    void MayReplace(std::set<std::string> files) { replaceable_ = std::move(files); }

    // Writes one thread's article text ("\r\n" between lines), perFile lines a file (below 1:
    // one file). Lets pending window events run between lines. Before the first byte is
    // written, `planned` learns the files with their sizes; when it answers false none of them
    // is written (each counts as a failure). Returns the files it wrote whole.
    std::vector<WrittenFile> WriteThreadFiles(const std::string& title,
                                              const std::string& articleText, const ThreadKey& key,
                                              int perFile, const PlannedFiles& planned = nullptr);

    // The same for a thread's text kept out of memory; a long well-formed text is read in
    // pieces, and what is held at once stays small whatever the thread's length.
    std::vector<WrittenFile> WriteThreadFiles(const std::string& title, const ArticleText& article,
                                              const ThreadKey& key, int perFile,
                                              const PlannedFiles& planned = nullptr);

    // Paths (local text) of the files that could not be written, or were not to be.
    const std::vector<std::string>& Failures() const { return failures_; }

    // The base of the file names for a thread: the cleaned title, or channel and newsid when
    // the thread has no title; never empty, never a path.
    static std::string BaseName(const std::string& title, const ThreadKey& key);

  private:
    std::vector<std::string> fileNames(const std::string& base, size_t files) const;
    std::string freeBase(const std::string& base, size_t files) const;
    bool finish(OutputFile& file);

    std::string directory_;
    bool utf8Output_;
    bool taken(const std::string& path) const;
    std::vector<std::string> claimNames(const std::string& title, const ThreadKey& key,
                                        size_t files);

    std::set<std::string> written_;
    std::set<std::string> ownFiles_;
    std::set<std::string> replaceable_;
    std::uint64_t streamAbove_ = 4 << 20;
    std::size_t chunk_ = 1 << 20;  // bytes read from the text at a time
    LineHash lineHash_ = nullptr;  // nullptr: std::hash
    // Asks planned about the files; when it refuses them, they count as failures.
    bool mayWrite(const PlannedFiles& planned, const std::vector<WrittenFile>& files);

    std::vector<std::string> failures_;
};

}  // namespace tidewell::collect
