#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/result.h"
#include "collect/comment_identity.h"
#include "collect/comment_service.h"
#include "collect/page_fetcher.h"

namespace tidewell::collect {
class ListSource;
}  // namespace tidewell::collect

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

// Where a run came from, recorded as it began (archive version 4 on).
struct RunProvenance {
    // The program that ran it ("tidewell-collect", the window "tidewell"), its version and the
    // source revision it was built from, both fixed when the program was configured.
    std::string program = "tidewell";
    std::string version;
    std::string revision;
    std::string host;
    // The list file as given (local text) and the SHA-256 of its bytes (lowercase hex); both
    // empty for a list that came from no file (standard input, the window, the archive).
    std::string listPath;
    std::string listSha256;
    // The copy's share of the list (--shard K/N); 0 of 0 for the whole list.
    int shard = 0;
    int shards = 0;
    int jobs = 1;
    // Requests a second over all workers; 0 for no limit.
    double maxRate = 0;
};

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
    // Empty for a run of an archive before version 4.
    std::optional<RunProvenance> provenance;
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
    // The comment pages its replies read (each page once), and its records: the comments of
    // the index last seen in its replies. Kept by archives from version 4 on (CountsKept); 0 in
    // older ones.
    int pages = 0;
    std::int64_t records = 0;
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

// A stored reply with its body as the archive keeps it (ReplyCursor::NextPacked). UnpackReply
// unpacks and checks the body, on any thread, outside the archive's lock; what is wrong with
// the reply's row is said then, as ReplyCursor::Next says it.
struct PackedReply {
    StoredReply stored;  // its reply.body empty
    PreparedBody body;
    std::int64_t size = 0;
    bool hasAddress = true;
    std::string where;  // "FILE: reply ID"
};
Result<StoredReply> UnpackReply(PackedReply packed);

// One comment of a thread as the comment index knows it.
struct IndexedComment {
    std::string key;   // the service's mid, or a hash (collect::CommentKey)
    std::string time;  // its time as the record gives it (local text)
    Millis firstSeen = 0;
    Millis lastSeen = 0;
    // Since when the service no longer serves it (a complete sweep did not see it).
    std::optional<Millis> goneSince;
    // The reply it was last seen in, and its place there (from 0 among the reply's records).
    std::int64_t lastReply = 0;
    int lastPlace = 0;
    RunId lastRun = 0;
};

// A thread as the comment index knows it.
struct IndexedThread {
    collect::ThreadKey key;
    std::string title;  // the latest reply's (local text)
    std::int64_t comments = 0;
    std::int64_t gone = 0;
    // The service's own count of the thread's comments in the latest reply, if it gave one.
    std::optional<std::int64_t> total;
    // When a run last read the thread to its end.
    std::optional<Millis> sweptAt;
};

// A comment with its texts (UTF-8), as the window shows it.
struct CommentText {
    collect::ThreadKey thread;
    IndexedComment comment;
    std::string nick;
    std::string area;
    std::string content;
};

// A thread with what the archive knows of its last reading.
struct ThreadOverview {
    IndexedThread thread;
    // The address it was last collected for, how that ended and why it failed (local text).
    std::string address;
    std::optional<AddressEnding> ending;
    std::string reason;
    // Comments first seen after the sweep before its last one (all, with fewer sweeps).
    std::int64_t newSincePreviousSweep = 0;
};

// What a search of the comments' texts found: at most the limit asked for.
struct CommentHits {
    std::vector<CommentText> hits;
    // More comments hold the text than were handed out.
    bool more = false;
    // Found through the text index (else by reading the comments one by one).
    bool indexed = false;
};

// How far indexing has come: replies done of all to do.
using IndexProgress = std::function<void(std::int64_t done, std::int64_t all)>;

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
    // The same with the body left as stored, to be unpacked by UnpackReply (which the walk
    // leaves to the caller: a damaged body does not end it).
    Result<std::optional<PackedReply>> NextPacked();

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

    // A new run with its address list, its options as JSON text, its save folder and where it
    // came from.
    Result<RunId> BeginRun(std::string_view addressList, std::string_view settingsJson,
                           std::string_view saveFolder,
                           const std::optional<RunProvenance>& provenance = std::nullopt);
    // The same with a list read as it goes: written into the archive a piece at a time, so
    // that no copy of the whole list is made. Refused when the list reads otherwise than it
    // counted (a list file changed meanwhile).
    Result<RunId> BeginRun(collect::ListSource& list, std::string_view settingsJson,
                           std::string_view saveFolder,
                           const std::optional<RunProvenance>& provenance = std::nullopt);
    // The run's address list as a run reads it, a member at a time, each piece read from the
    // archive when it is reached: a resumed or replayed run of a long list holds no copy of it.
    // It reads through this archive, which must outlive it.
    Result<std::unique_ptr<collect::ListSource>> RunList(RunId run);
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

    // The newest run that did not finish (no end recorded, or stopped), if any. Unless asked
    // for, a run's address list reads empty: a long list is read as it goes (RunList), not whole.
    Result<std::optional<RunRecord>> LastUnfinishedRun(bool withList = false);
    Result<RunRecord> Run(RunId run, bool withList = false);
    // Every run, oldest first.
    Result<std::vector<RunRecord>> Runs(bool withLists = false);
    // The run's addresses by position, each with its files.
    Result<std::vector<AddressRecord>> Addresses(RunId run);
    // The same walk without the rows held (a run of a long list has a row for each address):
    // each address's position and how it ended (nothing while in progress), by position; and
    // the files of the run, by position in the order written. What each file's call returns, when
    // not empty, is what is wrong with the row: the walk ends there as at a damaged row.
    Status EachAddressEnding(RunId run,
                             const std::function<void(int, std::optional<AddressEnding>)>& each);
    Status EachFile(RunId run, const std::function<std::string(FileRecord&)>& each);
    // The replies of one list position in sequence order.
    Result<ReplyCursor> Replies(RunId run, int position);
    // Every reply of the runs, run after run in the order given, each in order of receipt; only
    // those up to the reply throughId (a reader that wants the archive as it stood when it
    // began passes LastReplyId()).
    Result<ReplyCursor> Replies(const std::vector<RunId>& runs, std::int64_t throughId = INT64_MAX);
    // The id of the latest reply recorded (0 for none).
    Result<std::int64_t> LastReplyId();
    // How many replies the runs hold together (the total an export's progress counts to).
    Result<std::int64_t> ReplyCount(const std::vector<RunId>& runs);

    // The comment index (archive/comment_index.cpp): one row per comment of a thread, derived
    // from the replies. A reply is indexed as it is recorded once the index holds every reply
    // before it; CatchUpIndex indexes what an older archive recorded before the index.
    //
    // Indexes every reply the index does not hold yet, in order of receipt; committed in
    // batches, so that an interruption keeps what was done.
    Status CatchUpIndex(const IndexProgress& progress = {});
    // Drops the index and builds it again from every reply.
    Status Reindex(const IndexProgress& progress = {});
    // A complete sweep of the thread at the list position ended now: every known comment of
    // the thread that its replies did not show is gone since now, and the thread's last sweep
    // is now.
    Status MarkSweep(RunId run, int position, const collect::ThreadKey& key);
    // The thread the address was last collected as (an address row with its key).
    Result<std::optional<collect::ThreadKey>> ThreadOfAddress(std::string_view address);
    // Whether a run before `run` saw the comment of the thread.
    Result<bool> KnowsComment(const collect::ThreadKey& key, std::string_view commentKey,
                              RunId run);
    // Every comment of the thread, newest first by their time, equal times in the order the
    // service gave them.
    Result<std::vector<IndexedComment>> ThreadComments(const collect::ThreadKey& key);
    // The index's rows of comments of the thread by their keys, in the order asked, each
    // nothing where the index has none (every one for an archive without an index). Only the
    // times and the run and reply that saw it last are read.
    Result<std::vector<std::optional<IndexedComment>>> CommentsByKey(
        const collect::ThreadKey& key, const std::vector<std::string>& commentKeys);
    // The files the archive's runs wrote for the thread.
    Result<std::vector<std::string>> ThreadFiles(const collect::ThreadKey& key);
    // Every address of every run, each once, in the order first collected.
    Result<std::vector<std::string>> KnownAddresses();
    // Every thread of the index in the order first indexed.
    Result<std::vector<IndexedThread>> Threads();
    // One thread of the index, if it holds it.
    Result<std::optional<IndexedThread>> Thread(const collect::ThreadKey& key);
    // One stored reply by its id.
    Result<StoredReply> Reply(std::int64_t id);

    // Whether the addresses' pages and records (AddressRecord) are kept and current: the
    // archive is of version 4 or later and its comment index holds every reply. Otherwise only
    // the replies' bodies can tell them.
    Result<bool> CountsKept();
    // The schema version of the file.
    int SchemaVersion() const { return version_; }
    // The text index (archive/comment_search.cpp): each comment's nick, area and content as
    // UTF-8 with a trigram full-text index over the content, kept with the comment index.
    //
    // Whether the text index holds everything the comment index holds.
    Result<bool> TextIndexCurrent();
    // The comment index holds every recorded reply (false where the archive has no index).
    Result<bool> IndexCurrent();
    // Indexes the texts of the comments the comment index holds and the text index does not
    // (an archive from before the text index); committed in batches.
    Status CatchUpTextIndex(const IndexProgress& progress = {});
    // Every thread with its last reading, in the order first indexed; then each address whose
    // last reading holds no comment of the index (its article page failed, its first comment
    // page failed, or it is being read), with what that reading named and how it ended, in the
    // order first read.
    Result<std::vector<ThreadOverview>> ThreadOverviews();
    // The thread's comments as ThreadComments orders them, with their texts (read from the
    // replies when the text index is behind).
    Result<std::vector<CommentText>> ThreadCommentTexts(const collect::ThreadKey& key);
    // The comments whose content holds the text (UTF-8; ASCII letters in either case), of one
    // thread or of all, newest first by their time. Text of three characters or more is looked
    // up in the text index while it is current; shorter text, or a text index that is behind,
    // is found by reading every comment.
    Result<CommentHits> SearchComments(std::string_view text,
                                       const std::optional<collect::ThreadKey>& thread,
                                       size_t limit);
    // Every read from here on sees the archive as it stands at the first of them, until the
    // hold is dropped; a write in between waits behind it. A long walk (an export) then takes
    // the file's read lock once, not once a query, and sees one state of the archive
    // throughout. No write may be made through this archive while the hold lasts.
    class ReadHold {
      public:
        ReadHold(ReadHold&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}
        ReadHold& operator=(ReadHold&&) = delete;
        ReadHold(const ReadHold&) = delete;
        ~ReadHold();

      private:
        friend class Archive;
        explicit ReadHold(Archive* archive) : archive_(archive) {}
        Archive* archive_;
    };
    Result<ReadHold> HoldReads();
    // A number that changes whenever any connection commits to the file (a reader follows a
    // run with it).
    Result<std::int64_t> DataVersion();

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
    // Records a new run's row and, through addList (given the run and what to call the work in
    // an error), its list's row, in one transaction that waits for the disk.
    Result<RunId> beginRun(std::string_view settingsJson, std::string_view saveFolder,
                           const std::optional<RunProvenance>& provenance,
                           const std::function<Status(RunId, const std::string&)>& addList);
    // Whether the run has a row, read without any of its columns: in an archive from before
    // version 6 the ones after the list lie behind all of its pages, and a run's replies are
    // looked up for every list position.
    Status runExists(RunId run);
    // Binds the run to ?1 of a SELECT of its row and steps to the row: refused when there is none.
    Status stepToRun(sql::Statement& s, RunId run);
    // Up to `count` bytes of the run's stored list from `offset` on, appended to `into`.
    bool readListPiece(RunId run, std::int64_t offset, int count, std::string& into);

    std::unique_ptr<sql::Database> db_;
    // Dropped before the database it belongs to.
    std::unique_ptr<sql::Statement> recordReply_;
    struct IndexStatements;
    std::unique_ptr<IndexStatements> index_;
    // CommentsByKey's lookup, prepared once, and the thread it last looked in (an export asks
    // for every reply's comments).
    std::unique_ptr<sql::Statement> commentsByKey_;
    std::optional<std::pair<collect::ThreadKey, std::int64_t>> keyedThread_;
    // The index holds every recorded reply: a new reply is indexed as it is recorded.
    bool indexCurrent_ = false;
    // The schema version of the file (a reader leaves an older one as it is).
    int version_ = 0;
    Status indexReply(std::int64_t id, RunId run, int position, Millis fetchedAt,
                      std::string_view address, const collect::PageReply& reply);
    // The distinct comment pages of the position's received replies.
    Result<int> pagesOf(RunId run, int position);
    // The text index holds every comment the comment index holds: it is kept as replies are
    // indexed.
    bool textsCurrent_ = false;
    Status indexTexts(std::int64_t thread, const std::vector<collect::KeyedRecord>& records);
    Result<bool> textsHoldEveryComment();
    Status scanComments(const std::optional<collect::ThreadKey>& thread,
                        const std::function<bool(CommentText&)>& each);
    Result<bool> indexHoldsEveryReply();
    // The ids a SELECT of ids gives (its ?1 the most it may give), for indexing in batches.
    Result<std::vector<std::int64_t>> idsOf(const std::string& select, int most);
    Result<std::int64_t> threadId(const collect::ThreadKey& key);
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
