#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/result.h"
#include "collect/comment_service.h"
#include "collect/page_fetcher.h"

namespace tidewell::archive {

namespace sql {
class Database;
class Statement;
}  // namespace sql

// The archive's file name in a save folder.
inline constexpr char kArchiveFileName[] = "tidewell-archive.sqlite";

using RunId = std::int64_t;
// Milliseconds since the epoch (UTC).
using Millis = std::int64_t;

enum class RunEnding { Finished, Stopped, Failed };
enum class AddressEnding { Collected, Failed, Stopped };

struct RunRecord {
    RunId id = 0;
    Millis startedAt = 0;
    // Both empty while the run is unfinished, or when its process died.
    std::optional<Millis> endedAt;
    std::optional<RunEnding> ending;
    // The address list as the run was given it (local text, lines as typed).
    std::string addressList;
    // The run's options as JSON text, as the caller handed them in.
    std::string settings;
    std::string saveFolder;
    int resumeCount = 0;
    std::optional<Millis> resumedAt;
};

struct FileRecord {
    int position = 0;
    std::string path;
    std::int64_t size = 0;
    Millis writtenAt = 0;
};

struct AddressRecord {
    int position = 0;
    std::string address;
    collect::ThreadKey key;
    std::string title;
    // Empty while the address is in progress.
    std::optional<AddressEnding> ending;
    std::string reason;
    Millis startedAt = 0;
    std::optional<Millis> endedAt;
    // The files written for it, in the order they were written.
    std::vector<FileRecord> files;
};

// How an address ended, recorded by EndAddress.
struct AddressOutcome {
    AddressEnding ending = AddressEnding::Collected;
    collect::ThreadKey key;
    std::string title;
    // Why it failed (one line, local text); empty otherwise.
    std::string reason;
};

struct StoredReply {
    std::int64_t id = 0;  // order of receipt across the archive
    RunId run = 0;
    int position = 0;
    int sequence = 0;  // 1, 2, ... within the run's list position
    std::string address;
    Millis fetchedAt = 0;
    collect::PageReply reply;  // stopped is always false: stopped fetches are never stored
};

// A reply body as the archive stores it (compressed, with its check). Made before the write, it
// may be made on any thread, outside the archive's lock.
struct PreparedBody {
    std::string bytes;
    int encoding = 0;
    std::int64_t check = 0;
};
PreparedBody PrepareBody(std::string_view body);

class Archive;

namespace detail {
// The connection underneath, for tests that need to provoke a failure (a size limit).
sql::Database& database(Archive& archive);
// Open with the whole-file check only up to the size given (tests of the check of big files).
Result<Archive> openWithFullCheckUpTo(std::string_view path, std::int64_t bytes);
}  // namespace detail

// Replies in order, read one at a time so that no body is held longer than needed. A cursor
// holds no lock between calls, so the archive may be written while one is open; it must not
// outlive its archive.
class ReplyCursor {
  public:
    ReplyCursor(ReplyCursor&&) noexcept;
    ReplyCursor& operator=(ReplyCursor&&) noexcept;
    ~ReplyCursor();

    // The next reply, std::nullopt at the end, or the error that ended the walk (a damaged row
    // ends it for good).
    Result<std::optional<StoredReply>> Next();

  private:
    friend class Archive;
    struct State;
    explicit ReplyCursor(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

// The collection archive of one save folder: runs, their addresses, every reply received and the
// files written. Every write is committed before the call returns, so a crash or a kill loses
// nothing recorded; the start and end of a run, the end of an address and a written file also
// wait until the disk has them (and all before them), so a power cut costs at most the replies
// since the last of those, never the file. A failed write leaves nothing half-done: the caller
// reports it and stops recording. Nothing throws; a failure comes back as an Error. Workers of one
// run may call it at once: each call (and each step of a cursor) holds the archive's own lock.
class Archive {
  public:
    // Opens the archive file (local-text path), creating it when missing and bringing an older
    // one up to date. A file that is damaged, another program's, newer or unwritable is refused
    // with the kind and a one-line message, and is left as it was.
    static Result<Archive> Open(std::string_view path);
    // Opens an existing archive only to read it: the file is never changed, an older one is
    // read as it is (its schema is not brought up to date), and a missing or empty file is
    // refused. Every write is refused.
    static Result<Archive> OpenReadOnly(std::string_view path);
    // The archive path in a save folder (with or without a trailing "/").
    static std::string PathIn(std::string_view saveFolder);

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    // Replaces the clock that stamps rows (tests).
    void SetClock(std::function<Millis()> clock);

    // A new run with its address list, its options as JSON text and its save folder.
    Result<RunId> BeginRun(std::string_view addressList, std::string_view settingsJson,
                           std::string_view saveFolder);
    Status EndRun(RunId run, RunEnding ending);
    // The run goes on: its end is cleared and its resume count goes up.
    Status MarkResumed(RunId run);

    // The address at a list position (from 1) is being collected. Again for a position that
    // has a row (a resumed run): the row is in progress again and keeps its replies and files.
    Status BeginAddress(RunId run, int position, std::string_view address);
    Status EndAddress(RunId run, int position, const AddressOutcome& outcome);
    // Stores a reply of the address at the position; committed before it returns. Gives the
    // reply's sequence number within the position. A stopped reply is refused.
    Result<int> RecordReply(RunId run, int position, std::string_view address,
                            const collect::PageReply& reply);
    // The same with the body prepared beforehand (PrepareBody of reply.body).
    Result<int> RecordReply(RunId run, int position, std::string_view address,
                            const collect::PageReply& reply, const PreparedBody& body);
    Status RecordFile(RunId run, int position, std::string_view path, std::int64_t size);
    // A file entered before it was written did not come to be (a full disk): its entry goes.
    Status ForgetFile(RunId run, int position, std::string_view path);

    // The newest run that did not finish (no end recorded, or stopped), if any.
    Result<std::optional<RunRecord>> LastUnfinishedRun();
    Result<RunRecord> Run(RunId run);
    // Every run, oldest first.
    Result<std::vector<RunRecord>> Runs();
    // The run's addresses by position, each with its files.
    Result<std::vector<AddressRecord>> Addresses(RunId run);
    // The replies of one list position in sequence order.
    Result<ReplyCursor> Replies(RunId run, int position);
    // Every reply of the runs, run after run in the order given, each in order of receipt.
    Result<ReplyCursor> Replies(const std::vector<RunId>& runs);
    // How many replies the runs hold together (the total an export's progress counts to).
    Result<std::int64_t> ReplyCount(const std::vector<RunId>& runs);

  private:
    friend sql::Database& detail::database(Archive&);
    friend Result<Archive> detail::openWithFullCheckUpTo(std::string_view, std::int64_t);
    Archive();
    static Result<Archive> open(std::string_view path, std::int64_t fullCheckLimit,
                                bool readOnly = false);
    Millis now() const;
    // toDisk: the commit waits until the disk has it (and every commit before it).
    Status write(sql::Statement& statement, std::string_view what, bool toDisk = false);
    std::unique_lock<std::recursive_mutex> hold() const;

    std::unique_ptr<sql::Database> db_;
    // Dropped before the database it belongs to.
    std::unique_ptr<sql::Statement> recordReply_;
    std::string path_;
    std::function<Millis()> clock_;
    std::unique_ptr<std::recursive_mutex> guard_;
};

// Whether a path (local text) names the archive file or one of its companions (the journal,
// the write-ahead log and its index), which no output may replace.
bool NamesArchiveFile(std::string_view path, std::string_view archivePath);

const char* EndingName(RunEnding ending);
const char* EndingName(AddressEnding ending);

}  // namespace tidewell::archive
