// The text index of the archive: each comment's texts as UTF-8, searchable by any part of them.

#include <sqlite3.h>

#include <algorithm>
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
#include "platform/encoding.h"
#include "web/decode_text.h"

namespace tidewell::archive {
namespace {

// Replies read a transaction when the texts of an older archive are indexed.
constexpr int kBatch = 200;
// The trigram index finds texts of three characters or more.
constexpr size_t kShortestIndexed = 3;

// Counts UTF-8 code points by counting every byte that is not a continuation byte (10xxxxxx): "é"
// is the two bytes C3 A9, only C3 is counted, so "éte" counts 3.
size_t characters(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// ASCII letters folded, as SQLite's LIKE and the trigram tokenizer fold them.
std::string folded(std::string_view text) {
    // Only bytes A–Z change, so the bytes of multibyte UTF-8 sequences (all above 0x7F) pass
    // through untouched; "Été" folds to "Été" except nothing, and "ABc" to "abc".
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// A comment's three searchable texts, each already converted to UTF-8.
struct Texts {
    std::string nick;
    std::string area;
    std::string content;
};

// Every field goes through utf8FromLocal, so the stored, compared and searched texts share one
// encoding whatever the archive's local one is.
Texts textsOf(const collect::CommentRecord& fields) {
    return {platform::utf8FromLocal(fields.nick), platform::utf8FromLocal(fields.area),
            platform::utf8FromLocal(fields.content)};
}

// Refused, not Damaged: the archive is sound but predates the text tables.
Error noTexts(const std::string& file) {
    return Error{ErrorKind::Refused,
                 file +
                     ": has no text index yet (an older archive; opening it for writing "
                     "builds it)"};
}

// The comment columns of ThreadComments, after the thread's channel and newsid.
const std::string kCommentColumns =
    std::string("t.channel, t.newsid, ") + detail::kIndexedCommentColumns;

// Columns 0 and 1 are the thread's channel and newsid; the indexed comment starts at column 2.
// Callers that append nick, area and content read them at 10 to 12, right after kCommentColumns.
void readComment(const sql::Statement& s, CommentText& out, int version) {
    out.thread = {detail::ColumnLocal(s, 0, version), detail::ColumnLocal(s, 1, version)};
    out.comment = detail::ReadIndexedComment(s, 2, version);
}

// Wraps the text in % for a substring match and escapes %, _ and the backslash itself with a
// backslash, matching the ESCAPE '\' of SearchComments: "50%_" becomes "%50\%\_%".
std::string likePattern(std::string_view text) {
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

// Makes the text one quoted FTS phrase so its words and operators are not read as query syntax; an
// inner quote is doubled, so ab"c becomes "ab""c".
std::string phrase(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

}  // namespace

// Without the version 5 text tables there is nothing to compare, so the answer is false rather
// than an error. Otherwise the text index's high-water reply id is compared with the comment
// index's. The SELECT always yields one row, so SQLITE_DONE is reported as corruption. Callers
// take the lock first, as TextIndexCurrent does.
Result<bool> Archive::textsHoldEveryComment() {
    if (version_ < 5) {
        return false;
    }
    sql::Statement s(*db_,
                     "SELECT (SELECT indexed_through FROM comment_text_index) >= "
                     "(SELECT indexed_through FROM comment_index)");
    const int code = s.Step();
    if (code != SQLITE_ROW) {
        return detail::SqlError(code == SQLITE_DONE ? SQLITE_CORRUPT : code, false, path_,
                                db_->Message());
    }
    return s.ColumnInt(0) != 0;
}

// The public entry takes the lock; textsHoldEveryComment itself expects the caller to hold it.
Result<bool> Archive::TextIndexCurrent() {
    const auto lock = hold();
    return textsHoldEveryComment();
}

// Brings the text rows and the search index in line with one decoded reply's records for a thread.
// A record already stored with identical texts is skipped. A changed one has its old search entry
// dropped, its row updated and a new entry added. An unknown key gets a new row and entry. Each
// statement is reset after use so it can be bound again for the next record. The first step that
// does not finish ends the call with that code.
Status Archive::indexTexts(std::int64_t thread, const std::vector<collect::KeyedRecord>& records) {
    IndexStatements& st = *index_;
    auto failed = [&](int code) {
        return detail::SqlError(code, true, path_ + ": indexing the comments' texts",
                                db_->Message());
    };
    for (const collect::KeyedRecord& record : records) {
        const Texts texts = textsOf(record.fields);
        st.findText.BindInt(1, thread);
        detail::BindLocal(st.findText, 2, record.key, version_);
        // A binding failure shows in Code(); the step is then not attempted and the binding error
        // is what is reported.
        int code = st.findText.Code() == SQLITE_OK ? st.findText.Step() : st.findText.Code();
        if (code == SQLITE_ROW) {
            const std::int64_t id = st.findText.ColumnInt(0);
            // The old texts are copied out before Reset, and the old content is what dropSearch is
            // given for the entry being removed.
            const Texts before{st.findText.ColumnBytes(1), st.findText.ColumnBytes(2),
                               st.findText.ColumnBytes(3)};
            st.findText.Reset();
            if (std::tie(before.nick, before.area, before.content) ==
                std::tie(texts.nick, texts.area, texts.content)) {
                continue;
            }
            st.dropSearch.BindInt(1, id);
            st.dropSearch.BindText(2, before.content);
            // Each following step runs only if the one before it returned SQLITE_DONE, so the
            // first failing code is the one reported.
            code = st.dropSearch.Code() == SQLITE_OK ? st.dropSearch.Step() : st.dropSearch.Code();
            st.dropSearch.Reset();
            if (code == SQLITE_DONE) {
                st.changeText.BindInt(1, id);
                st.changeText.BindText(2, texts.nick);
                st.changeText.BindText(3, texts.area);
                st.changeText.BindText(4, texts.content);
                code =
                    st.changeText.Code() == SQLITE_OK ? st.changeText.Step() : st.changeText.Code();
                st.changeText.Reset();
            }
            if (code == SQLITE_DONE) {
                st.addSearch.BindInt(1, id);
                st.addSearch.BindText(2, texts.content);
                code = st.addSearch.Code() == SQLITE_OK ? st.addSearch.Step() : st.addSearch.Code();
                st.addSearch.Reset();
            }
            if (code != SQLITE_DONE) {
                return failed(code);
            }
            continue;
        }
        // The statement is reset on the not-found and error paths too, not only when a row came
        // back.
        st.findText.Reset();
        if (code != SQLITE_DONE) {
            return failed(code);
        }
        st.addText.BindInt(1, thread);
        detail::BindLocal(st.addText, 2, record.key, version_);
        st.addText.BindText(3, texts.nick);
        st.addText.BindText(4, texts.area);
        st.addText.BindText(5, texts.content);
        std::int64_t id = 0;
        code = st.addText.Code() == SQLITE_OK ? st.addText.Step() : st.addText.Code();
        // addText yields the new row's id as a result row; a second step must then finish with
        // SQLITE_DONE.
        if (code == SQLITE_ROW) {
            id = st.addText.ColumnInt(0);
            code = st.addText.Step();
        }
        st.addText.Reset();
        if (code == SQLITE_DONE) {
            st.addSearch.BindInt(1, id);
            st.addSearch.BindText(2, texts.content);
            code = st.addSearch.Code() == SQLITE_OK ? st.addSearch.Step() : st.addSearch.Code();
            st.addSearch.Reset();
        }
        if (code != SQLITE_DONE) {
            return failed(code);
        }
    }
    return {};
}

// Indexes the texts of every reply above the text watermark up to the comment watermark, in
// transactions of kBatch replies. In each transaction the watermark advances to the batch's last
// id, so a run that stops resumes after the last committed batch. Statements are prepared on first
// use.
Status Archive::CatchUpTextIndex(const IndexProgress& progress) {
    const auto lock = hold();
    if (version_ < 5) {
        return noTexts(path_);
    }
    if (!index_) {
        index_ = std::make_unique<IndexStatements>(*db_);
    }
    constexpr const char* kBehind =
        "FROM replies WHERE id > (SELECT indexed_through FROM comment_text_index) AND id <= "
        "(SELECT indexed_through FROM comment_index)";
    std::int64_t all = 0;
    {
        // Counted once up front only to report progress; the loop itself never relies on it.
        sql::Statement count(*db_, std::string("SELECT COUNT(*) ") + kBehind);
        if (const int code = count.Step(); code != SQLITE_ROW) {
            return detail::SqlError(code, false, path_, db_->Message());
        }
        all = count.ColumnInt(0);
    }
    std::int64_t done = 0;
    while (true) {
        // Each pass asks again from the watermark that the previous commit advanced. Watermarks
        // 400 and 950 give replies 401–950: 550 counted, batches of 200, 200 and 150, then an
        // empty batch ends the loop.
        Result<std::vector<std::int64_t>> next =
            idsOf(std::string("SELECT id ") + kBehind + " ORDER BY id LIMIT ?1", kBatch);
        if (!next) {
            return next.error();
        }
        const std::vector<std::int64_t>& ids = *next;
        if (ids.empty()) {
            break;
        }
        sql::Transaction transaction(*db_);
        if (transaction.Code() != SQLITE_OK) {
            return detail::SqlError(transaction.Code(), true, path_ + ": indexing texts",
                                    db_->Message());
        }
        for (const std::int64_t id : ids) {
            Result<StoredReply> stored = Reply(id);
            if (!stored) {
                return stored.error();
            }
            const collect::PageReply& reply = stored->reply;
            const std::optional<collect::CommentPageRef> page =
                collect::ParseCommentPageAddress(stored->address);
            // Replies never received, outside 2xx, not at a comment page address, or below page 1
            // hold no comments. They are skipped but still count toward the batch and the
            // watermark.
            if (!reply.received || reply.status < 200 || reply.status > 299 || !page ||
                page->page < 1) {
                continue;
            }
            Result<std::int64_t> thread = threadId(page->key);
            if (!thread) {
                return thread.error();
            }
            // A thread id of 0 means the comment index has no such thread, so there is nothing to
            // attach texts to.
            if (*thread == 0) {
                continue;
            }
            if (Status indexed =
                    indexTexts(*thread, collect::KeyedRecords(web::DecodeReply(reply.body)));
                !indexed) {
                return indexed;
            }
        }
        IndexStatements& st = *index_;
        // Advancing the watermark inside the same transaction as the texts keeps the two from
        // disagreeing after a commit.
        st.textThrough.BindInt(1, ids.back());
        int code =
            st.textThrough.Code() == SQLITE_OK ? st.textThrough.Step() : st.textThrough.Code();
        st.textThrough.Reset();
        if (code == SQLITE_DONE) {
            code = transaction.Commit();
        }
        if (code != SQLITE_OK) {
            return detail::SqlError(code, true, path_ + ": indexing texts", db_->Message());
        }
        // done counts every reply of the batch, skipped ones included, so it reaches all when the
        // watermarks meet.
        done += static_cast<std::int64_t>(ids.size());
        if (progress) {
            progress(done, all);
        }
    }
    textsCurrent_ = true;
    return {};
}

// Lists every thread of the comment index with its counts, then every address whose last reading
// added no thread there. Readings are read in run and position order. A later reading of the same
// thread or address replaces an earlier one.
Result<std::vector<ThreadOverview>> Archive::ThreadOverviews() {
    const auto lock = hold();
    if (version_ < 3) {
        return Error{ErrorKind::Refused, path_ + ": has no comment index yet"};
    }
    using Key = std::pair<std::string, std::string>;
    struct Reading {
        std::string address;
        collect::ThreadKey key;
        std::string title;
        std::optional<AddressEnding> ending;
        std::string reason;
    };
    std::map<Key, Reading> readings;
    // The last reading of each address, in the order the addresses were first read: those that
    // reached no thread of the index are listed too.
    std::vector<Reading> lastOfAddress;
    {
        std::map<std::string, size_t> placeOf;
        sql::Statement s(*db_,
                         "SELECT channel, newsid, address, ending, reason, title FROM addresses "
                         "ORDER BY run, position");
        int code;
        while ((code = s.Step()) == SQLITE_ROW) {
            Reading r;
            r.key = {detail::ColumnLocal(s, 0, version_), detail::ColumnLocal(s, 1, version_)};
            r.address = detail::ColumnLocal(s, 2, version_);
            const std::string ending = s.ColumnBytes(3);
            // Any ending text other than these three is stored as no ending at all.
            r.ending = ending == "collected" ? std::optional(AddressEnding::Collected)
                       : ending == "failed"  ? std::optional(AddressEnding::Failed)
                       : ending == "stopped" ? std::optional(AddressEnding::Stopped)
                                             : std::nullopt;
            r.reason = detail::ColumnLocal(s, 4, version_);
            r.title = detail::ColumnLocal(s, 5, version_);
            // Readings with no channel cannot be matched to a thread row; they are only kept per
            // address.
            if (!r.key.channel.empty()) {
                readings[{r.key.channel, r.key.newsid}] = r;
            }
            // emplace keeps the first slot of an address, so the list keeps first-read order while
            // the slot's content is replaced by each later reading.
            const auto [place, first] = placeOf.emplace(r.address, lastOfAddress.size());
            if (first) {
                lastOfAddress.push_back(std::move(r));
            } else {
                lastOfAddress[place->second] = std::move(r);
            }
        }
        if (code != SQLITE_DONE) {
            return detail::SqlError(code, false, path_, db_->Message());
        }
    }
    // One pass over the comments for every count: an archive of a million comments opens at
    // once. "New" counts from the sweep before the thread's last one.
    sql::Statement s(
        *db_,
        "WITH previous AS MATERIALIZED (SELECT t.id AS thread, COALESCE((SELECT swept_at FROM "
        "sweeps s "
        "WHERE s.channel = t.channel AND s.newsid = t.newsid ORDER BY s.id DESC LIMIT 1 "
        "OFFSET 1), -1) AS at FROM threads t) "
        "SELECT t.channel, t.newsid, t.title, t.total, t.swept_at, COUNT(c.key), "
        "COUNT(c.gone_since), COALESCE(SUM(c.first_seen > p.at), 0) FROM threads t JOIN "
        "previous p ON p.thread = t.id LEFT JOIN comments c ON c.thread = t.id GROUP BY t.id "
        "ORDER BY t.id");
    // The previous CTE picks each thread's second-newest sweep time, or -1 with fewer than two
    // sweeps, so every comment counts as new after a single sweep. The LEFT JOIN gives
    // comment-less threads a count of 0, and the COALESCE gives them a new count of 0.
    std::vector<ThreadOverview> out;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        ThreadOverview o;
        IndexedThread& t = o.thread;
        t.key = {detail::ColumnLocal(s, 0, version_), detail::ColumnLocal(s, 1, version_)};
        t.title = detail::ColumnLocal(s, 2, version_);
        // A NULL total or sweep time leaves the field unset rather than zero.
        if (s.ColumnType(3) != SQLITE_NULL) {
            t.total = s.ColumnInt(3);
        }
        if (s.ColumnType(4) != SQLITE_NULL) {
            t.sweptAt = s.ColumnInt(4);
        }
        t.comments = s.ColumnInt(5);
        t.gone = s.ColumnInt(6);
        o.newSincePreviousSweep = s.ColumnInt(7);
        // The address, ending and reason come from the last reading that named this thread.
        if (auto found = readings.find({t.key.channel, t.key.newsid}); found != readings.end()) {
            o.address = found->second.address;
            o.ending = found->second.ending;
            o.reason = found->second.reason;
        }
        out.push_back(std::move(o));
    }
    if (code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    // Addresses whose last reading recorded no comment of its thread: an article page that
    // failed, a thread whose first comment page failed, one that is being read.
    std::set<Key> indexed;
    std::set<std::string> shown;
    for (const ThreadOverview& o : out) {
        indexed.insert({o.thread.key.channel, o.thread.key.newsid});
        shown.insert(o.address);
    }
    // These rows come after every indexed thread, in first-read order of their addresses.
    for (Reading& r : lastOfAddress) {
        // A reading with no thread key is matched only by its address. Any other reading is
        // matched by its key, so a thread already listed is not listed again.
        const bool known = r.key.channel.empty() && r.key.newsid.empty()
                               ? shown.count(r.address) != 0
                               : indexed.count({r.key.channel, r.key.newsid}) != 0;
        if (known) {
            continue;
        }
        // Recording the key means two unindexed addresses that reached the same thread produce one
        // row, from the first of them.
        if (!r.key.channel.empty() || !r.key.newsid.empty()) {
            indexed.insert({r.key.channel, r.key.newsid});
        }
        ThreadOverview o;
        o.thread.key = std::move(r.key);
        o.thread.title = std::move(r.title);
        o.address = std::move(r.address);
        o.ending = r.ending;
        o.reason = std::move(r.reason);
        out.push_back(std::move(o));
    }
    return out;
}

// Recovers the texts of indexed comments from the stored replies. It decodes each reply once,
// since the rows are ordered by the reply and place where each comment was last seen. Every row is
// read and the statement reset before any reply is loaded. each returning false stops the scan,
// and that still counts as success.
Status Archive::scanComments(const std::optional<collect::ThreadKey>& thread,
                             const std::function<bool(CommentText&)>& each) {
    // Each reply decoded once: its comments in the order of the reply, then of their place.
    std::string sql = std::string("SELECT ") + kCommentColumns +
                      " FROM comments c JOIN threads t ON t.id = c.thread";
    if (thread) {
        sql += " WHERE t.channel = ?1 AND t.newsid = ?2";
    }
    sql += " ORDER BY c.last_reply, c.last_place";
    sql::Statement s(*db_, sql);
    if (thread) {
        detail::BindLocal(s, 1, thread->channel, version_);
        detail::BindLocal(s, 2, thread->newsid, version_);
    }
    std::vector<CommentText> batch;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        CommentText c;
        readComment(s, c, version_);
        batch.push_back(std::move(c));
    }
    if (code != SQLITE_DONE) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    s.Reset();
    // -1 stands for no reply decoded yet, so the first comment always loads its reply.
    std::int64_t reply = -1;
    std::vector<std::string> records;
    for (CommentText& c : batch) {
        if (c.comment.lastReply != reply) {
            reply = c.comment.lastReply;
            Result<StoredReply> stored = Reply(reply);
            if (!stored) {
                return stored.error();
            }
            const std::string text = web::DecodeReply(stored->reply.body);
            records.clear();
            int cursor = 0;
            // Records are taken until NextCommentRecord returns an empty one, so an empty record
            // ends the list.
            for (std::string record = collect::NextCommentRecord(text, cursor); !record.empty();
                 record = collect::NextCommentRecord(text, cursor)) {
                records.push_back(std::move(record));
            }
        }
        const size_t place = static_cast<size_t>(c.comment.lastPlace);
        // A place outside the decoded records means the index and the stored reply disagree, which
        // is reported as damage.
        if (c.comment.lastPlace < 0 || place >= records.size()) {
            return Error{ErrorKind::Damaged,
                         path_ + ": the comment index names a record that reply " +
                             std::to_string(reply) +
                             " does not hold; tidewell-archive reindex builds the index again"};
        }
        Texts texts = textsOf(collect::ParseCommentRecord(records[place]));
        c.nick = std::move(texts.nick);
        c.area = std::move(texts.area);
        c.content = std::move(texts.content);
        if (!each(c)) {
            break;
        }
    }
    return {};
}

// Returns a thread's comments with their texts. With a current text index they come from one query
// ordered newest first. Otherwise the stored replies are decoded and the texts matched to
// ThreadComments' order by key.
Result<std::vector<CommentText>> Archive::ThreadCommentTexts(const collect::ThreadKey& key) {
    const auto lock = hold();
    Result<bool> current = textsHoldEveryComment();
    if (!current) {
        return current.error();
    }
    if (*current) {
        sql::Statement s(*db_,
                         std::string("SELECT ") + kCommentColumns +
                             ", x.nick, x.area, x.content FROM threads t JOIN comments c ON "
                             "c.thread = t.id LEFT JOIN comment_texts x ON x.thread = c.thread "
                             "AND x.key = c.key WHERE t.channel = ?1 AND t.newsid = ?2 ORDER BY "
                             "c.time DESC, c.first_run DESC, c.first_reply, c.first_place");
        detail::BindLocal(s, 1, key.channel, version_);
        detail::BindLocal(s, 2, key.newsid, version_);
        std::vector<CommentText> out;
        int code;
        while ((code = s.Step()) == SQLITE_ROW) {
            CommentText c;
            readComment(s, c, version_);
            c.nick = s.ColumnBytes(10);
            c.area = s.ColumnBytes(11);
            c.content = s.ColumnBytes(12);
            out.push_back(std::move(c));
        }
        if (code != SQLITE_DONE) {
            return detail::SqlError(code, false, path_, db_->Message());
        }
        return out;
    }
    // Checked only here because a current text index implies version 5 or later.
    if (version_ < 3) {
        return Error{ErrorKind::Refused, path_ + ": has no comment index yet"};
    }
    Result<std::vector<IndexedComment>> ordered = ThreadComments(key);
    if (!ordered) {
        return ordered.error();
    }
    std::map<std::string, CommentText> byKey;
    if (Status read = scanComments(key,
                                   [&](CommentText& c) {
                                       std::string k = c.comment.key;
                                       byKey.emplace(std::move(k), std::move(c));
                                       return true;
                                   });
        !read) {
        return read.error();
    }
    std::vector<CommentText> out;
    out.reserve(ordered->size());
    // A comment that the scan did not reach is left out rather than returned without texts.
    for (const IndexedComment& c : *ordered) {
        if (auto found = byKey.find(c.key); found != byKey.end()) {
            out.push_back(std::move(found->second));
        }
    }
    return out;
}

// Finds comments whose content holds the text, newest first, at most limit of them. more is set
// when at least one further hit exists.
Result<CommentHits> Archive::SearchComments(std::string_view text,
                                            const std::optional<collect::ThreadKey>& thread,
                                            size_t limit) {
    const auto lock = hold();
    CommentHits result;
    // An empty text returns no hits at once, without touching the database.
    if (text.empty()) {
        return result;
    }
    Result<bool> current = textsHoldEveryComment();
    if (!current) {
        return current.error();
    }
    if (*current) {
        result.indexed = true;
        // The trigram index cannot match fewer than three characters, so shorter texts fall back
        // to a LIKE scan of the content column. "ab" uses LIKE and "abc" uses MATCH.
        const bool indexed = characters(text) >= kShortestIndexed;
        std::string sql = std::string("SELECT ") + kCommentColumns +
                          ", x.nick, x.area, x.content FROM comment_texts x JOIN comments c ON "
                          "c.thread = x.thread AND c.key = x.key JOIN threads t ON t.id = "
                          "x.thread WHERE ";
        sql += indexed ? "x.id IN (SELECT rowid FROM comment_search WHERE comment_search MATCH ?1)"
                       : "x.content LIKE ?1 ESCAPE '\\'";
        if (thread) {
            sql += " AND t.channel = ?3 AND t.newsid = ?4";
        }
        sql += " ORDER BY c.time DESC, t.id, c.first_reply, c.first_place LIMIT ?2";
        sql::Statement s(*db_, sql);
        s.BindText(1, indexed ? phrase(text) : likePattern(text));
        // One row beyond the limit is asked for only to learn whether more exist. With limit 20
        // the 21st row sets more and stops the loop.
        s.BindInt(2, static_cast<std::int64_t>(limit) + 1);
        if (thread) {
            detail::BindLocal(s, 3, thread->channel, version_);
            detail::BindLocal(s, 4, thread->newsid, version_);
        }
        int code;
        while ((code = s.Step()) == SQLITE_ROW) {
            if (result.hits.size() == limit) {
                result.more = true;
                break;
            }
            CommentText c;
            readComment(s, c, version_);
            c.nick = s.ColumnBytes(10);
            c.area = s.ColumnBytes(11);
            c.content = s.ColumnBytes(12);
            result.hits.push_back(std::move(c));
        }
        // SQLITE_ROW is accepted here because the loop may stop on the extra row.
        if (code != SQLITE_DONE && code != SQLITE_ROW) {
            return detail::SqlError(code, false, path_, db_->Message());
        }
        return result;
    }
    if (version_ < 3) {
        return Error{ErrorKind::Refused, path_ + ": has no comment index yet"};
    }
    // The fallback folds both sides the way the indexed path does, so both paths match case alike
    // for ASCII letters.
    const std::string wanted = folded(text);
    std::vector<CommentText> found;
    if (Status read = scanComments(thread,
                                   [&](CommentText& c) {
                                       if (folded(c.content).find(wanted) != std::string::npos) {
                                           found.push_back(std::move(c));
                                       }
                                       return true;
                                   });
        !read) {
        return read.error();
    }
    // stable_sort keeps the scan's reply and place order among comments of equal time.
    std::stable_sort(found.begin(), found.end(), [](const CommentText& a, const CommentText& b) {
        return a.comment.time > b.comment.time;
    });
    // Unlike the indexed path, more is set only when the whole scan found more than limit hits.
    if (found.size() > limit) {
        found.resize(limit);
        result.more = true;
    }
    result.hits = std::move(found);
    return result;
}

// SQLite's data_version changes when another connection commits to the file, so comparing two
// readings tells a caller whether to read again.
Result<std::int64_t> Archive::DataVersion() {
    const auto lock = hold();
    sql::Statement s(*db_, "PRAGMA data_version");
    const int code = s.Step();
    if (code != SQLITE_ROW) {
        return detail::SqlError(code == SQLITE_DONE ? SQLITE_CORRUPT : code, false, path_,
                                db_->Message());
    }
    return s.ColumnInt(0);
}

Result<Archive::ReadHold> Archive::HoldReads() {
    const auto lock = hold();
    // BEGIN opens a deferred read transaction on this connection. The returned ReadHold ends it
    // when destroyed.
    if (const int code = db_->Execute("BEGIN"); code != SQLITE_OK) {
        return detail::SqlError(code, false, path_, db_->Message());
    }
    return ReadHold(this);
}

Archive::ReadHold::~ReadHold() {
    // A ReadHold with no archive commits nothing. The COMMIT runs under the archive's lock like
    // every other statement.
    if (archive_ != nullptr) {
        const auto lock = archive_->hold();
        archive_->db_->Execute("COMMIT");
    }
}

}  // namespace tidewell::archive
