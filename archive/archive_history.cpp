/*
 * ArchiveHistory answers a collecting run's questions about threads from the archive and its
 * comment index: which thread an address leads to, whether a comment was seen by an earlier run,
 * which files a thread went to, and what a page of a known thread held. Every public method takes
 * mutex_, so workers sharing one object take turns at the archive and at both caches. A failed
 * read never throws: the first error is kept for Problem and the method gives an empty answer.
 * KnownPage rebuilds a page by taking each comment's record from the reply it was last seen in,
 * decoded through a small most-recently-used cache of replies.
 */
#include "archive/archive_history.h"

#include <algorithm>

#include "collect/comment_identity.h"
#include "collect/comment_service.h"
#include "web/decode_text.h"

namespace tidewell::archive {
namespace {

// Page n covers comments (n-1)*100 up to n*100-1 of the thread's indexed order, so page 3 starts
// at index 200.
constexpr int kPageSize = 100;
// Replies kept decoded: a page's comments come from one or two of them; threads kept read:
// one a worker.
constexpr size_t kRepliesAtHand = 32;
constexpr size_t kThreadsAtHand = 16;

// Threads are told apart by channel and newsid alone.
bool sameKey(const collect::ThreadKey& a, const collect::ThreadKey& b) {
    return a.channel == b.channel && a.newsid == b.newsid;
}

}  // namespace

ArchiveHistory::ArchiveHistory(Archive& archive, RunId run) : archive_(archive), run_(run) {}

// Only the first failure is kept, so Problem reports the earliest read that went wrong and later
// errors are dropped.
void ArchiveHistory::keep(const Error& error) {
    if (!problem_) {
        problem_ = error;
    }
}

// Gives nullopt both when no address row names a thread and when the read failed; only Problem
// tells the two apart.
std::optional<collect::ThreadKey> ArchiveHistory::ThreadOf(const std::string& address) {
    const std::lock_guard lock(mutex_);
    Result<std::optional<collect::ThreadKey>> key = archive_.ThreadOfAddress(address);
    if (!key) {
        keep(key.error());
        return std::nullopt;
    }
    return *key;
}

// run_ goes into the query so that comments first seen by this run count as new. A failed read
// answers false and keeps the error.
bool ArchiveHistory::Known(const collect::ThreadKey& key, const std::string& commentKey) {
    const std::lock_guard lock(mutex_);
    Result<bool> known = archive_.KnowsComment(key, commentKey, run_);
    if (!known) {
        keep(known.error());
        return false;
    }
    return *known;
}

// Takes no lock: its only caller, KnownPage, already holds mutex_. A hit is moved to the front of
// the list. A miss decodes the stored reply and puts it at the front, dropping the least recent
// one past 32. The returned pointer lives only until that entry is dropped, so it must be used
// before the next call.
const std::vector<std::string>* ArchiveHistory::recordsOf(std::int64_t reply) {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
        if (it->first == reply) {
            replies_.splice(replies_.begin(), replies_, it);
            return &replies_.front().second;
        }
    }
    Result<StoredReply> stored = archive_.Reply(reply);
    if (!stored) {
        keep(stored.error());
        return nullptr;
    }
    const std::string text = web::DecodeReply(stored->reply.body);
    std::vector<std::string> records;
    // NextCommentRecord moves cursor on; the first empty record ends the loop.
    int cursor = 0;
    for (std::string record = collect::NextCommentRecord(text, cursor); !record.empty();
         record = collect::NextCommentRecord(text, cursor)) {
        records.push_back(std::move(record));
    }
    replies_.emplace_front(reply, std::move(records));
    if (replies_.size() > kRepliesAtHand) {
        replies_.pop_back();
    }
    return &replies_.front().second;
}

std::optional<std::string> ArchiveHistory::KnownPage(const collect::ThreadKey& key, int page) {
    const std::lock_guard lock(mutex_);
    auto thread = std::find_if(threads_.begin(), threads_.end(),
                               [&](const Thread& t) { return sameKey(t.key, key); });
    // A reading starts at page 1 and reads the thread as it stands then.
    if (thread != threads_.end() && page == 1) {
        // Page 1 drops any kept copy, so each new reading sees the thread's comments as they stand
        // now and not as an earlier reading left them.
        threads_.erase(thread);
        thread = threads_.end();
    }
    if (thread == threads_.end()) {
        Result<std::vector<IndexedComment>> comments = archive_.ThreadComments(key);
        // A thread with no threads row still yields a page, with an empty title.
        Result<std::optional<IndexedThread>> indexed = archive_.Thread(key);
        if (!comments || !indexed) {
            keep(!comments ? comments.error() : indexed.error());
            return std::nullopt;
        }
        threads_.push_front(
            Thread{key, *indexed ? (*indexed)->title : std::string(), std::move(*comments)});
        if (threads_.size() > kThreadsAtHand) {
            threads_.pop_back();
        }
        thread = threads_.begin();
    }
    const std::string& title = thread->title;
    const std::vector<IndexedComment>& comments = thread->comments;
    std::vector<std::string> records;
    // A page of 0 or less is served as page 1. For page 2, first is 100.
    const size_t first = static_cast<size_t>(std::max(page - 1, 0)) * kPageSize;
    // A page past the end holds no records, but a reply is still composed with the thread's total.
    for (size_t i = first; i < std::min(first + kPageSize, comments.size()); ++i) {
        const IndexedComment& comment = comments[i];
        const std::vector<std::string>* replyRecords = recordsOf(comment.lastReply);
        if (replyRecords == nullptr) {
            // recordsOf has already kept the error.
            return std::nullopt;
        }
        // lastPlace must index into the decoded records; a negative or too-large place means the
        // index and the stored reply disagree.
        if (comment.lastPlace < 0 ||
            static_cast<size_t>(comment.lastPlace) >= replyRecords->size()) {
            keep(Error{ErrorKind::Damaged, "the comment index names a record that reply " +
                                               std::to_string(comment.lastReply) +
                                               " does not hold; tidewell-archive reindex "
                                               "builds the index again"});
            return std::nullopt;
        }
        records.push_back((*replyRecords)[static_cast<size_t>(comment.lastPlace)]);
    }
    // The count passed is every indexed comment of the thread, gone ones included, not only this
    // page's.
    return collect::ComposeCommentReply(title, static_cast<long long>(comments.size()), records);
}

// The set drops repeated paths and sorts them; a failed read yields an empty set.
std::set<std::string> ArchiveHistory::FilesOf(const collect::ThreadKey& key) {
    const std::lock_guard lock(mutex_);
    Result<std::vector<std::string>> files = archive_.ThreadFiles(key);
    if (!files) {
        keep(files.error());
        return {};
    }
    return {files->begin(), files->end()};
}

}  // namespace tidewell::archive
