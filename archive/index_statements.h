#pragma once

#include "archive/archive.h"
#include "archive/sqlite.h"

namespace tidewell::archive {

// The comment index's statements, prepared once: a run indexes a reply a page.
struct Archive::IndexStatements {
    explicit IndexStatements(sql::Database& db);

    sql::Statement thread;
    sql::Statement comment;
    sql::Statement through;
    // Where a comment was last seen (run and list position), and an address's records.
    sql::Statement lastSeenAt;
    sql::Statement records;
    // A thread's comments and those of them gone.
    sql::Statement counts;
    // The text index (comment_search.cpp).
    sql::Statement textThrough;
    sql::Statement findText;
    sql::Statement addText;
    sql::Statement changeText;
    sql::Statement addSearch;
    sql::Statement dropSearch;
};

namespace detail {
// The comments table's columns of an IndexedComment (table alias c), and the comment read
// from them where they stand in a statement's row from column `first` on.
inline constexpr const char* kIndexedCommentColumns =
    "c.key, c.time, c.first_seen, c.last_seen, c.gone_since, c.last_reply, c.last_place, "
    "c.last_run";
IndexedComment ReadIndexedComment(const sql::Statement& s, int first, int version);
}  // namespace detail

}  // namespace tidewell::archive
