// The comment index of the archive: one row per comment of a thread, derived from the replies.

#include <sqlite3.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "archive/archive.h"
#include "archive/index_statements.h"
#include "archive/sql_error.h"
#include "archive/sqlite.h"
#include "archive/text_columns.h"
#include "collect/comment_identity.h"
#include "collect/comment_service.h"
#include "web/decode_text.h"

namespace tidewell::archive {
namespace {

// Replies indexed a transaction when an older archive is indexed.
constexpr int kBatch = 200;

// The service's "code" of a comment reply; a reply that says it failed (busy) holds no page.
long long serviceCode(std::string_view reply) {
    // Uses the first "code": found anywhere in the reply. A reply without it, or with no number
    // after it, counts as code 0, a page.
    static constexpr std::string_view kMarker = "\"code\":";
    const size_t at = reply.find(kMarker);
    if (at == std::string_view::npos) {
        return 0;
    }
    return collect::NumberAt(reply, at + kMarker.size()).value_or(0);
}

// Archives below version 3 have no comments or threads tables, so every index call refuses them
// with this error.
Error noIndex(const std::string& file) {
    return Error{ErrorKind::Refused,
                 file +
                     ": has no comment index yet (an older archive; a run that writes to it, "
                     "or tidewell-archive reindex, builds it)"};
}

}  // namespace

namespace {

// Marks what a sweep of the thread did not see, and the thread's last sweep, at `at`: a comment
// the sweep saw was last seen in one of the replies of its list position (or later).
// counting: the thread keeps how many of its comments are gone (archive version 4 on).
int applySweep(sql::Database& db, std::int64_t thread, RunId run, int position, Millis at,
               bool counting) {
    // A comment not yet gone whose last reply id is below the run's first reply at this list
    // position was not in that sweep. If the run/position has no reply, MIN gives NULL, the
    // comparison is never true and nothing is marked.
    sql::Statement gone(db,
                        "UPDATE comments SET gone_since = ?1 WHERE thread = ?2 AND gone_since IS "
                        "NULL AND last_reply < (SELECT MIN(id) FROM replies WHERE run = ?3 AND "
                        "position = ?4)");
    gone.BindInt(1, at);
    gone.BindInt(2, thread);
    gone.BindInt(3, run);
    gone.BindInt(4, position);
    // Code() reports a failed prepare, which is returned without stepping.
    int code = gone.Code() == SQLITE_OK ? gone.Step() : gone.Code();
    if (code != SQLITE_DONE) {
        return code;
    }
    // Read at once, before the next statement runs, because Changes counts only the rows of the
    // most recent change.
    const int nowGone = db.Changes();
    sql::Statement swept(
        db, counting ? "UPDATE threads SET swept_at = ?1, gone = gone + ?3 WHERE id = ?2"
                     : "UPDATE threads SET swept_at = ?1 WHERE id = ?2");
    swept.BindInt(1, at);
    swept.BindInt(2, thread);
    if (counting) {
        swept.BindInt(3, nowGone);
    }
    code = swept.Code() == SQLITE_OK ? swept.Step() : swept.Code();
    // SQLITE_OK when both updates ran, otherwise the first failing code.
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

}  // namespace

// Statements prepared once and reused for each reply. The thread upsert keeps the stored title
// when the new one is an empty blob and keeps the stored total when the new one is NULL. RETURNING
// gives the id on insert and on update alike. The comment upsert sets first_* only on insert. On
// conflict it keeps repeats when the row already belongs to this run, clears gone_since and moves
// last_* to this reply.
Archive::IndexStatements::IndexStatements(sql::Database& db)
    : thread(db,
             "INSERT INTO threads (channel, newsid, title, total) VALUES (?1, ?2, ?3, ?4) "
             "ON CONFLICT (channel, newsid) DO UPDATE SET "
             "title = CASE WHEN excluded.title != x'' THEN excluded.title ELSE threads.title END, "
             "total = COALESCE(excluded.total, threads.total) RETURNING id"),
      comment(db,
              "INSERT INTO comments (thread, key, time, first_seen, last_seen, first_run, "
              "first_reply, first_place, last_run, last_reply, last_place, repeats) "
              "VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?5, ?6, ?7, ?8) "
              "ON CONFLICT (thread, key) DO UPDATE SET time = excluded.time, "
              "repeats = CASE WHEN comments.last_run = excluded.last_run THEN comments.repeats "
              "ELSE excluded.repeats END, "
              "last_seen = excluded.last_seen, gone_since = NULL, last_run = excluded.last_run, "
              "last_reply = excluded.last_reply, last_place = excluded.last_place"),
      through(db, "UPDATE comment_index SET indexed_through = ?1"),
      lastSeenAt(db,
                 "SELECT r.run, r.position, c.gone_since IS NOT NULL, c.repeats FROM comments c "
                 "LEFT JOIN "
                 "replies r ON r.id = c.last_reply WHERE c.thread = ?1 AND c.key = ?2"),
      records(db, "UPDATE addresses SET records = records + ?1 WHERE run = ?2 AND position = ?3"),
      counts(db, "UPDATE threads SET comments = comments + ?1, gone = gone - ?2 WHERE id = ?3"),
      textThrough(db, "UPDATE comment_text_index SET indexed_through = ?1"),
      findText(db,
               "SELECT id, nick, area, content FROM comment_texts WHERE thread = ?1 AND key = ?2"),
      addText(db,
              "INSERT INTO comment_texts (thread, key, nick, area, content) VALUES (?1, ?2, ?3, "
              "?4, ?5) RETURNING id"),
      changeText(db, "UPDATE comment_texts SET nick = ?2, area = ?3, content = ?4 WHERE id = ?1"),
      addSearch(db, "INSERT INTO comment_search (rowid, content) VALUES (?1, ?2)"),
      dropSearch(db,
                 "INSERT INTO comment_search (comment_search, rowid, content) VALUES ('delete', "
                 "?1, ?2)") {}

// True once indexed_through reaches the highest reply id; with no replies the maximum is 0. A
// comment_index without its single row counts as damage.
Result<bool> Archive::indexHoldsEveryReply() {
    sql::Statement s(*db_,
                     "SELECT indexed_through >= (SELECT COALESCE(MAX(id), 0) FROM replies) "
                     "FROM comment_index");
    const int code = s.Step();
    if (code != SQLITE_ROW) {
        return detail::SqlError(code == SQLITE_DONE ? SQLITE_CORRUPT : code, false, path_,
                                db_->Message());
    }
    return s.ColumnInt(0) != 0;
}

// indexed_through is moved to this reply before anything else, so a reply that holds no comment
// page still counts as indexed. CatchUpIndex calls this inside its batch transaction.
Status Archive::indexReply(std::int64_t id, RunId run, int position, Millis fetchedAt,
                           std::string_view address, const collect::PageReply& reply) {
    if (!index_) {
        index_ = std::make_unique<IndexStatements>(*db_);
    }
    IndexStatements& st = *index_;
    auto failed = [&](int code, const std::string& message) {
        return detail::SqlError(code, true, path_ + ": indexing reply " + std::to_string(id),
                                message);
    };
    // Drains any rows so RETURNING statements finish. The message is taken before Reset, so it
    // describes the failed step.
    auto step = [&](sql::Statement& s) {
        int code = s.Code();
        if (code == SQLITE_OK) {
            while ((code = s.Step()) == SQLITE_ROW) {
            }
        }
        const std::string message = code == SQLITE_DONE ? std::string() : db_->Message();
        s.Reset();
        return std::make_pair(code, message);
    };
    st.through.BindInt(1, id);
    if (auto [code, message] = step(st.through); code != SQLITE_DONE) {
        return failed(code, message);
    }
    if (textsCurrent_) {
        st.textThrough.BindInt(1, id);
        if (auto [code, message] = step(st.textThrough); code != SQLITE_DONE) {
            return failed(code, message);
        }
    }
    const std::optional<collect::CommentPageRef> page = collect::ParseCommentPageAddress(address);
    // Unanswered, non-2xx or non-comment-page replies, and page numbers below 1, add nothing
    // beyond the marker above.
    if (!reply.received || reply.status < 200 || reply.status > 299 || !page || page->page < 1) {
        return {};
    }
    const std::string text = web::DecodeReply(reply.body);
    // A reply whose service code is not 0 holds no page, only an answer such as busy.
    if (serviceCode(text) != 0) {
        return {};
    }
    detail::BindLocal(st.thread, 1, page->key.channel, version_);
    detail::BindLocal(st.thread, 2, page->key.newsid, version_);
    detail::BindLocal(st.thread, 3, collect::ReplyTitle(text), version_);
    // A negative total binds NULL, so the upsert keeps the total already stored.
    if (const long long total = collect::ReplyTotal(text); total >= 0) {
        st.thread.BindInt(4, total);
    } else {
        st.thread.BindNull(4);
    }
    int code = st.thread.Code();
    std::int64_t thread = 0;
    if (code == SQLITE_OK) {
        code = st.thread.Step();
        if (code == SQLITE_ROW) {
            thread = st.thread.ColumnInt(0);
            // The second step runs the upsert to DONE after its single RETURNING row.
            code = st.thread.Step();
        }
    }
    if (code != SQLITE_DONE) {
        const std::string message = db_->Message();
        st.thread.Reset();
        return failed(code, message);
    }
    st.thread.Reset();

    // An address's records are counted as an export of its run counts them: a comment once a
    // run, at the first reply of the run that holds it, as often as that reply repeats it.
    const bool counting = version_ >= 4;
    std::map<std::pair<RunId, int>, std::int64_t> moved;
    std::int64_t added = 0;
    std::int64_t back = 0;  // seen again after a sweep had found them gone
    const std::vector<collect::KeyedRecord> records = collect::KeyedRecords(text);
    // How often each key occurs in this reply; a comment listed twice gets 2, stored as repeats
    // and counted toward records.
    std::map<std::string, std::int64_t> repeats;
    for (const collect::KeyedRecord& record : records) {
        ++repeats[record.key];
    }
    std::set<std::string> looked;
    int place = 0;
    for (const auto& [key, fields] : records) {
        // Only a key's first occurrence in this reply is looked up, so added, back and moved count
        // each key once.
        if (counting && looked.insert(key).second) {
            st.lastSeenAt.BindInt(1, thread);
            detail::BindLocal(st.lastSeenAt, 2, key, version_);
            int found = st.lastSeenAt.Code();
            bool known = false;
            bool sameRun = false;
            std::optional<std::pair<std::pair<RunId, int>, std::int64_t>> before;
            if (found == SQLITE_OK) {
                found = st.lastSeenAt.Step();
                if (found == SQLITE_ROW) {
                    known = true;
                    // The LEFT JOIN gives a NULL run when the comment's last reply row is missing;
                    // that counts as another run.
                    if (st.lastSeenAt.ColumnType(0) != SQLITE_NULL) {
                        const RunId lastRun = st.lastSeenAt.ColumnInt(0);
                        sameRun = lastRun == run;
                        before.emplace(
                            std::pair<RunId, int>{lastRun,
                                                  static_cast<int>(st.lastSeenAt.ColumnInt(1))},
                            st.lastSeenAt.ColumnInt(3));
                    }
                    // Adds 1 when a sweep had marked the comment gone; the upsert below clears the
                    // mark.
                    back += st.lastSeenAt.ColumnInt(2);
                    found = SQLITE_DONE;
                }
            }
            const std::string message = found == SQLITE_DONE ? std::string() : db_->Message();
            st.lastSeenAt.Reset();
            if (found != SQLITE_DONE) {
                return failed(found, message);
            }
            added += known ? 0 : 1;
            // Records count at the first reply of a run that holds a comment. Example: a key
            // listed twice, last seen by an earlier run, adds 2 to this address. A later reply of
            // this run that lists it again adds nothing, since lastSeenAt then names this run.
            if (!sameRun) {
                moved[{run, position}] += repeats[key];
            }
        }
        // Every record is upserted, repeats included, so a repeated key ends with last_place at
        // its last occurrence. place is the record's index in this reply's list.
        st.comment.BindInt(1, thread);
        detail::BindLocal(st.comment, 2, key, version_);
        detail::BindLocal(st.comment, 3, fields.time, version_);
        st.comment.BindInt(4, fetchedAt);
        st.comment.BindInt(5, run);
        st.comment.BindInt(6, id);
        st.comment.BindInt(7, place);
        st.comment.BindInt(8, repeats[key]);
        if (auto [result, message] = step(st.comment); result != SQLITE_DONE) {
            return failed(result, message);
        }
        ++place;
    }
    // added and back only grow when counting, so below version 4 the thread counts are never
    // touched.
    if (added != 0 || back != 0) {
        st.counts.BindInt(1, added);
        st.counts.BindInt(2, back);
        st.counts.BindInt(3, thread);
        if (auto [result, message] = step(st.counts); result != SQLITE_DONE) {
            return failed(result, message);
        }
    }
    for (const auto& [at, change] : moved) {
        if (change == 0) {
            continue;
        }
        st.records.BindInt(1, change);
        st.records.BindInt(2, at.first);
        st.records.BindInt(3, at.second);
        if (auto [result, message] = step(st.records); result != SQLITE_DONE) {
            return failed(result, message);
        }
    }
    if (textsCurrent_) {
        return indexTexts(thread, records);
    }
    return {};
}

// The select must take the limit as its only parameter, ?1.
Result<std::vector<std::int64_t>> Archive::idsOf(const std::string& select, int most) {
    sql::Statement s(*db_, select);
    s.BindInt(1, most);
    std::vector<std::int64_t> ids;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        ids.push_back(s.ColumnInt(0));
    }
    if (code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return ids;
}

// Counts the unindexed replies once for progress, then indexes batches of 200 in id order, one
// transaction a batch, with progress after each commit. Each indexed reply moves indexed_through,
// so the next select starts past the batch; a failure stops the loop with earlier batches already
// committed.
Status Archive::CatchUpIndex(const IndexProgress& progress) {
    const auto lock = hold();
    if (version_ < 3) {
        return noIndex(path_);
    }
    std::int64_t done = 0;
    std::int64_t all = 0;
    {
        sql::Statement count(*db_,
                             "SELECT COUNT(*) FROM replies WHERE id > (SELECT indexed_through "
                             "FROM comment_index)");
        if (const int code = count.Step(); code != SQLITE_ROW) {
            return detail::SqlError(code, false, path_, db_->Message());
        }
        all = count.ColumnInt(0);
    }
    while (true) {
        Result<std::vector<std::int64_t>> next = idsOf(
            "SELECT id FROM replies WHERE id > (SELECT indexed_through FROM comment_index) "
            "ORDER BY id LIMIT ?1",
            kBatch);
        if (!next) {
            return next.error();
        }
        const std::vector<std::int64_t>& ids = *next;
        if (ids.empty()) {
            break;
        }
        sql::Transaction transaction(*db_);
        if (transaction.Code() != SQLITE_OK) {
            return detail::SqlError(transaction.Code(), true, path_ + ": indexing", db_->Message());
        }
        for (const std::int64_t id : ids) {
            Result<StoredReply> stored = Reply(id);
            if (!stored) {
                return stored.error();
            }
            if (Status indexed = indexReply(id, stored->run, stored->position, stored->fetchedAt,
                                            stored->address, stored->reply);
                !indexed) {
                return indexed;
            }
        }
        if (const int code = transaction.Commit(); code != SQLITE_OK) {
            return detail::SqlError(code, true, path_ + ": indexing", db_->Message());
        }
        done += static_cast<std::int64_t>(ids.size());
        if (progress) {
            progress(done, all);
        }
    }
    // Set only when the loop found no reply left.
    indexCurrent_ = true;
    return {};
}

// Three steps, each taking the lock on its own because CatchUpIndex takes it itself: drop the
// index in one script, index every reply again, then replay the recorded sweeps.
Status Archive::Reindex(const IndexProgress& progress) {
    {
        const auto lock = hold();
        if (version_ < 3) {
            return noIndex(path_);
        }
        index_.reset();
        // Cached statements and the cached thread id would name rows or ids that the drop removes.
        keyedThread_.reset();  // the threads are numbered anew
        // The texts go with the threads their rows name.
        const int code = db_->Execute(
            version_ >= 5   ? "BEGIN IMMEDIATE; DELETE FROM comment_texts; INSERT INTO "
                              "comment_search (comment_search) VALUES ('delete-all'); "
                              "UPDATE comment_text_index SET indexed_through = 0; "
                              "DELETE FROM comments; DELETE FROM threads; "
                              "UPDATE comment_index SET indexed_through = 0; "
                              "UPDATE addresses SET records = 0; COMMIT"
            : version_ >= 4 ? "BEGIN IMMEDIATE; DELETE FROM comments; DELETE FROM threads; "
                              "UPDATE comment_index SET indexed_through = 0; "
                              "UPDATE addresses SET records = 0; COMMIT"
                            : "BEGIN IMMEDIATE; DELETE FROM comments; DELETE FROM threads; "
                              "UPDATE comment_index SET indexed_through = 0; COMMIT");
        if (code != SQLITE_OK) {
            const std::string message = db_->Message();
            // A script that failed midway can leave its BEGIN open, which is rolled back here.
            if (db_->InTransaction()) {
                db_->Execute("ROLLBACK");
            }
            return detail::SqlError(code, true, path_ + ": dropping the comment index", message);
        }
        indexCurrent_ = false;
        // From here on indexReply also fills the texts when version is 4 or above.
        textsCurrent_ = version_ >= 4;
    }
    if (Status indexed = CatchUpIndex(progress); !indexed) {
        return indexed;
    }
    // The sweeps again, in the order they were made, over the comments as last seen.
    const auto lock = hold();
    sql::Transaction transaction(*db_);
    int code = transaction.Code();
    if (code == SQLITE_OK) {
        // Sweeps are joined to threads by channel and newsid because thread ids were renumbered; a
        // sweep of a thread that no longer exists drops out of the join.
        sql::Statement sweeps(*db_,
                              "SELECT s.run, s.position, s.swept_at, t.id FROM sweeps s JOIN "
                              "threads t ON t.channel = s.channel AND t.newsid = s.newsid "
                              "ORDER BY s.id");
        std::vector<std::tuple<RunId, int, Millis, std::int64_t>> all;
        // Every sweep is read before any is applied.
        while ((code = sweeps.Step()) == SQLITE_ROW) {
            all.emplace_back(sweeps.ColumnInt(0), static_cast<int>(sweeps.ColumnInt(1)),
                             sweeps.ColumnInt(2), sweeps.ColumnInt(3));
        }
        code = code == SQLITE_DONE ? SQLITE_OK : code;
        for (const auto& [run, position, at, thread] : all) {
            // After the first failure the remaining sweeps are skipped and code carries the error
            // to the commit check.
            if (code == SQLITE_OK) {
                code = applySweep(*db_, thread, run, position, at, version_ >= 4);
            }
        }
    }
    if (code == SQLITE_OK) {
        code = transaction.Commit();
    }
    if (code != SQLITE_OK) {
        return detail::SqlError(code, true, path_ + ": marking what sweeps found gone",
                                db_->Message());
    }
    return {};
}

// 0 stands for no such thread, since the upsert's ids start above it.
Result<std::int64_t> Archive::threadId(const collect::ThreadKey& key) {
    sql::Statement s(*db_, "SELECT id FROM threads WHERE channel = ?1 AND newsid = ?2");
    detail::BindLocal(s, 1, key.channel, version_);
    detail::BindLocal(s, 2, key.newsid, version_);
    const int code = s.Step();
    if (code == SQLITE_DONE) {
        return std::int64_t{0};
    }
    if (code != SQLITE_ROW) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return s.ColumnInt(0);
}

// A sweep of a thread the index does not hold records nothing. Otherwise the sweep row and its
// marks are made in one transaction, with the time of this call.
Status Archive::MarkSweep(RunId run, int position, const collect::ThreadKey& key) {
    const auto lock = hold();
    if (version_ < 3) {
        return noIndex(path_);
    }
    Result<std::int64_t> thread = threadId(key);
    if (!thread) {
        return thread.error();
    }
    if (*thread == 0) {
        return {};
    }
    const Millis at = now();
    sql::Transaction transaction(*db_);
    int code = transaction.Code();
    if (code == SQLITE_OK) {
        sql::Statement kept(*db_,
                            "INSERT INTO sweeps (run, position, channel, newsid, "
                            "swept_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        kept.BindInt(1, run);
        kept.BindInt(2, position);
        detail::BindLocal(kept, 3, key.channel, version_);
        detail::BindLocal(kept, 4, key.newsid, version_);
        kept.BindInt(5, at);
        code = kept.Code() == SQLITE_OK ? kept.Step() : kept.Code();
        code = code == SQLITE_DONE ? SQLITE_OK : code;
    }
    if (code == SQLITE_OK) {
        code = applySweep(*db_, *thread, run, position, at, version_ >= 4);
    }
    if (code == SQLITE_OK) {
        code = transaction.Commit();
    }
    if (code != SQLITE_OK) {
        return detail::SqlError(code, true, path_ + ": recording a sweep", db_->Message());
    }
    return {};
}

// The latest address row by run, then position, with a non-empty key wins.
Result<std::optional<collect::ThreadKey>> Archive::ThreadOfAddress(std::string_view address) {
    const auto lock = hold();
    sql::Statement s(*db_,
                     "SELECT channel, newsid FROM addresses WHERE address = ?1 AND channel != x'' "
                     "AND newsid != x'' ORDER BY run DESC, position DESC LIMIT 1");
    detail::BindLocal(s, 1, address, version_);
    const int code = s.Step();
    if (code == SQLITE_DONE) {
        return std::optional<collect::ThreadKey>();
    }
    if (code != SQLITE_ROW) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return std::optional<collect::ThreadKey>(collect::ThreadKey{
        detail::ColumnLocal(s, 0, version_), detail::ColumnLocal(s, 1, version_)});
}

// A comment counts as known only when a run before `run` first saw it. Below version 3, or for an
// unknown thread, the answer is false.
Result<bool> Archive::KnowsComment(const collect::ThreadKey& key, std::string_view commentKey,
                                   RunId run) {
    const auto lock = hold();
    if (version_ < 3) {
        return false;
    }
    sql::Statement s(*db_,
                     "SELECT 1 FROM comments WHERE thread = (SELECT id FROM threads WHERE "
                     "channel = ?1 AND newsid = ?2) AND key = ?3 AND first_run < ?4");
    detail::BindLocal(s, 1, key.channel, version_);
    detail::BindLocal(s, 2, key.newsid, version_);
    detail::BindLocal(s, 3, commentKey, version_);
    s.BindInt(4, run);
    const int code = s.Step();
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return code == SQLITE_ROW;
}

// Reads eight columns in a row from `first`: key, time, first and last seen, gone_since (may be
// NULL), last reply, last place and last run.
IndexedComment detail::ReadIndexedComment(const sql::Statement& s, int first, int version) {
    IndexedComment c;
    c.key = ColumnLocal(s, first, version);
    c.time = ColumnLocal(s, first + 1, version);
    c.firstSeen = s.ColumnInt(first + 2);
    c.lastSeen = s.ColumnInt(first + 3);
    if (s.ColumnType(first + 4) != SQLITE_NULL) {
        c.goneSince = s.ColumnInt(first + 4);
    }
    c.lastReply = s.ColumnInt(first + 5);
    c.lastPlace = static_cast<int>(s.ColumnInt(first + 6));
    c.lastRun = s.ColumnInt(first + 7);
    return c;
}

// KnownPage cuts pages from this order, so changing the ORDER BY changes which comments fall on
// which page.
Result<std::vector<IndexedComment>> Archive::ThreadComments(const collect::ThreadKey& key) {
    const auto lock = hold();
    if (version_ < 3) {
        return noIndex(path_);
    }
    // Within one time the service lists what it got later first: comments first seen by a
    // later run come first; those first seen together keep the order they were seen in.
    sql::Statement s(
        *db_, std::string("SELECT ") + detail::kIndexedCommentColumns +
                  " FROM comments c WHERE thread = (SELECT id FROM threads WHERE channel = ?1 "
                  "AND newsid = ?2) ORDER BY time DESC, first_run DESC, first_reply, first_place");
    detail::BindLocal(s, 1, key.channel, version_);
    detail::BindLocal(s, 2, key.newsid, version_);
    std::vector<IndexedComment> comments;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        comments.push_back(detail::ReadIndexedComment(s, 0, version_));
    }
    if (code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return comments;
}

// The answer lines up with commentKeys, nullopt where a key has no row. Only the seen times,
// gone_since, last run and last reply are filled. The thread id is kept between calls for the same
// key, and the statement is prepared once.
Result<std::vector<std::optional<IndexedComment>>> Archive::CommentsByKey(
    const collect::ThreadKey& key, const std::vector<std::string>& commentKeys) {
    const auto lock = hold();
    std::vector<std::optional<IndexedComment>> found(commentKeys.size());
    if (version_ < 3) {
        return found;
    }
    if (!keyedThread_ || keyedThread_->first.channel != key.channel ||
        keyedThread_->first.newsid != key.newsid) {
        Result<std::int64_t> thread = threadId(key);
        if (!thread) {
            return thread.error();
        }
        if (*thread == 0) {
            return found;  // not kept: a run may index the thread meanwhile
        }
        keyedThread_.emplace(key, *thread);
    }
    const std::int64_t thread = keyedThread_->second;
    if (!commentsByKey_) {
        commentsByKey_ = std::make_unique<sql::Statement>(
            *db_,
            "SELECT first_seen, last_seen, gone_since, last_run, last_reply FROM comments WHERE "
            "thread = ?1 AND key = ?2");
    }
    sql::Statement& s = *commentsByKey_;
    for (size_t i = 0; i < commentKeys.size(); ++i) {
        s.BindInt(1, thread);
        detail::BindLocal(s, 2, commentKeys[i], version_);
        const int code = s.Step();
        if (code == SQLITE_ROW) {
            IndexedComment c;
            c.key = commentKeys[i];
            c.firstSeen = s.ColumnInt(0);
            c.lastSeen = s.ColumnInt(1);
            if (s.ColumnType(2) != SQLITE_NULL) {
                c.goneSince = s.ColumnInt(2);
            }
            c.lastRun = s.ColumnInt(3);
            c.lastReply = s.ColumnInt(4);
            found[i] = std::move(c);
        } else if (code != SQLITE_DONE) {
            const std::string message = db_->Message();
            s.Reset();
            return detail::SqlError(code, false, path_, message);
        }
        s.Reset();
    }
    return found;
}

// A path comes once for each address of the thread that wrote it, in file id order.
Result<std::vector<std::string>> Archive::ThreadFiles(const collect::ThreadKey& key) {
    const auto lock = hold();
    sql::Statement s(
        *db_,
        "SELECT f.path FROM files f JOIN addresses a ON a.run = f.run AND "
        "a.position = f.position WHERE a.channel = ?1 AND a.newsid = ?2 ORDER BY f.id");
    detail::BindLocal(s, 1, key.channel, version_);
    detail::BindLocal(s, 2, key.newsid, version_);
    std::vector<std::string> files;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        files.push_back(detail::ColumnLocal(s, 0, version_));
    }
    if (code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return files;
}

// Each address once, in the order of its first appearance by run and position.
Result<std::vector<std::string>> Archive::KnownAddresses() {
    const auto lock = hold();
    sql::Statement s(*db_, "SELECT address FROM addresses ORDER BY run, position");
    std::vector<std::string> addresses;
    std::set<std::string> seen;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        std::string address = detail::ColumnLocal(s, 0, version_);
        if (seen.insert(address).second) {
            addresses.push_back(std::move(address));
        }
    }
    if (code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return addresses;
}

namespace {

// From version 4 on a thread keeps its counts, so that no comment is read to list threads.
std::string threadQuery(int version) {
    // From version 4 the thread row carries its counts. Before that, both counts are computed per
    // thread from comments.
    if (version >= 4) {
        return "SELECT t.channel, t.newsid, t.title, t.total, t.swept_at, t.comments, t.gone "
               "FROM threads t";
    }
    return "SELECT t.channel, t.newsid, t.title, t.total, t.swept_at, "
           "(SELECT COUNT(*) FROM comments c WHERE c.thread = t.id), "
           "(SELECT COUNT(*) FROM comments c WHERE c.thread = t.id AND c.gone_since IS NOT NULL) "
           "FROM threads t";
}

// Column order follows threadQuery: key, title, total, swept_at, then the comment and gone counts.
IndexedThread readThread(const sql::Statement& s, int version) {
    IndexedThread t;
    t.key = {detail::ColumnLocal(s, 0, version), detail::ColumnLocal(s, 1, version)};
    t.title = detail::ColumnLocal(s, 2, version);
    if (s.ColumnType(3) != SQLITE_NULL) {
        t.total = s.ColumnInt(3);
    }
    if (s.ColumnType(4) != SQLITE_NULL) {
        t.sweptAt = s.ColumnInt(4);
    }
    t.comments = s.ColumnInt(5);
    t.gone = s.ColumnInt(6);
    return t;
}

}  // namespace

// Threads come in id order, the order they were first indexed in.
Result<std::vector<IndexedThread>> Archive::Threads() {
    const auto lock = hold();
    if (version_ < 3) {
        return noIndex(path_);
    }
    sql::Statement s(*db_, threadQuery(version_) + " ORDER BY t.id");
    std::vector<IndexedThread> threads;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        threads.push_back(readThread(s, version_));
    }
    if (code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return threads;
}

// nullopt when the thread has no row; refused below version 3.
Result<std::optional<IndexedThread>> Archive::Thread(const collect::ThreadKey& key) {
    const auto lock = hold();
    if (version_ < 3) {
        return noIndex(path_);
    }
    sql::Statement s(*db_, threadQuery(version_) + " WHERE t.channel = ?1 AND t.newsid = ?2");
    detail::BindLocal(s, 1, key.channel, version_);
    detail::BindLocal(s, 2, key.newsid, version_);
    const int code = s.Step();
    if (code == SQLITE_DONE) {
        return std::optional<IndexedThread>();
    }
    if (code != SQLITE_ROW) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return std::optional<IndexedThread>(readThread(s, version_));
}

}  // namespace tidewell::archive
