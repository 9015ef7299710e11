#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/comment_service.h"

// What tells one comment of a thread from another across replies and runs, and which thread
// and page a comment-page address asks for.
namespace tidewell::collect {

// The key of a comment within its thread: the service's "mid" when the record has one,
// otherwise "#" and 16 hex digits hashed from its uid, time and content (as ParseCommentRecord
// reads them). record: the text NextCommentRecord cut out.
std::string CommentKey(std::string_view record, const CommentRecord& fields);
// The same key, the record's fields read only where it has no mid.
std::string CommentKey(std::string_view record);

// The comment records of a reply's text, each with its key, in the reply's order.
struct KeyedRecord {
    std::string key;
    CommentRecord fields;
};
std::vector<KeyedRecord> KeyedRecords(std::string_view replyText);

// The thread and page a comment-page address (as CommentPageAddress writes it) asks for;
// nothing for any other address (an article page).
struct CommentPageRef {
    ThreadKey key;
    int page = 0;
};
std::optional<CommentPageRef> ParseCommentPageAddress(std::string_view address);

// The value of key= in a query-style text ("a=1&b=2"), nothing when no pair has that key.
std::optional<std::string_view> PairValue(std::string_view text, std::string_view key);

// A comment reply as the service gives one page: the title, the thread's total and the
// records (each as NextCommentRecord cut it out), in order. Reading it back gives the same
// title, total and records.
std::string ComposeCommentReply(std::string_view title, long long total,
                                const std::vector<std::string>& records);

}  // namespace tidewell::collect
