#include "archive/schema.h"

#include <iterator>

namespace tidewell::archive::detail {
namespace {

// Local text (addresses, titles, paths, the list) is stored as BLOB so that its bytes come back
// exactly; times are milliseconds since the epoch. A reply body is stored as body_codec.h
// says, with its size and checksum as received. Version 2 lets replies hold zstd bodies
// (body_encoding 2); SQLite changes a CHECK only by copying the table. Version 3 adds the
// comment index: a thread's comments by key (the service's mid, or a hash), where and when each
// was first and last seen, and since when the service no longer serves it. It is derived from
// the replies (comment_index.indexed_through: the last reply it holds); an archive that comes
// up from version 2 is indexed by the first run that writes to it. Each complete sweep is kept
// in sweeps, so that the marks of what was taken down can be made again from the replies.
// Version 4 adds the comments' texts: nick, area and content of each comment of the index as
// UTF-8 TEXT (as last seen), with a trigram full-text index over the content for substring
// search in any script. It follows the comment index (comment_text_index.indexed_through); an
// archive that comes up from version 3 gets its texts on first use (CatchUpTextIndex).
constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    started_at INTEGER NOT NULL,
    ended_at INTEGER,
    ending TEXT CHECK (ending IN ('finished', 'stopped', 'failed')),
    address_list BLOB NOT NULL,
    settings TEXT NOT NULL,
    save_folder BLOB NOT NULL,
    resume_count INTEGER NOT NULL DEFAULT 0,
    resumed_at INTEGER
);
CREATE TABLE addresses (
    run INTEGER NOT NULL REFERENCES runs (id),
    position INTEGER NOT NULL CHECK (position >= 1),
    address BLOB NOT NULL,
    channel BLOB NOT NULL DEFAULT x'',
    newsid BLOB NOT NULL DEFAULT x'',
    title BLOB NOT NULL DEFAULT x'',
    ending TEXT CHECK (ending IN ('collected', 'failed', 'stopped')),
    reason BLOB NOT NULL DEFAULT x'',
    started_at INTEGER NOT NULL,
    ended_at INTEGER,
    PRIMARY KEY (run, position)
) WITHOUT ROWID;
CREATE TABLE replies (
    id INTEGER PRIMARY KEY,
    run INTEGER NOT NULL,
    position INTEGER NOT NULL,
    sequence INTEGER NOT NULL,
    address BLOB NOT NULL,
    fetched_at INTEGER NOT NULL,
    received INTEGER NOT NULL CHECK (received IN (0, 1)),
    status INTEGER NOT NULL,
    retry_after INTEGER NOT NULL DEFAULT -1,
    body BLOB NOT NULL,
    body_encoding INTEGER NOT NULL CHECK (body_encoding IN (0, 1)),
    body_size INTEGER NOT NULL,
    body_check INTEGER NOT NULL,
    FOREIGN KEY (run, position) REFERENCES addresses (run, position)
);
CREATE UNIQUE INDEX replies_in_order ON replies (run, position, sequence);
CREATE INDEX replies_of_run ON replies (run);
CREATE TABLE files (
    id INTEGER PRIMARY KEY,
    run INTEGER NOT NULL,
    position INTEGER NOT NULL,
    path BLOB NOT NULL,
    size INTEGER NOT NULL CHECK (size >= 0),
    written_at INTEGER NOT NULL,
    FOREIGN KEY (run, position) REFERENCES addresses (run, position)
);
CREATE INDEX files_of_run ON files (run, position);
)sql"},
    {2, R"sql(
CREATE TABLE replies_2 (
    id INTEGER PRIMARY KEY,
    run INTEGER NOT NULL,
    position INTEGER NOT NULL,
    sequence INTEGER NOT NULL,
    address BLOB NOT NULL,
    fetched_at INTEGER NOT NULL,
    received INTEGER NOT NULL CHECK (received IN (0, 1)),
    status INTEGER NOT NULL,
    retry_after INTEGER NOT NULL DEFAULT -1,
    body BLOB NOT NULL,
    body_encoding INTEGER NOT NULL CHECK (body_encoding IN (0, 1, 2)),
    body_size INTEGER NOT NULL,
    body_check INTEGER NOT NULL,
    FOREIGN KEY (run, position) REFERENCES addresses (run, position)
);
INSERT INTO replies_2 SELECT * FROM replies ORDER BY id;
DROP TABLE replies;
ALTER TABLE replies_2 RENAME TO replies;
CREATE UNIQUE INDEX replies_in_order ON replies (run, position, sequence);
CREATE INDEX replies_of_run ON replies (run);
)sql"},
    {3, R"sql(
CREATE TABLE threads (
    id INTEGER PRIMARY KEY,
    channel BLOB NOT NULL,
    newsid BLOB NOT NULL,
    title BLOB NOT NULL DEFAULT x'',
    total INTEGER,
    swept_at INTEGER,
    UNIQUE (channel, newsid)
);
CREATE TABLE comments (
    thread INTEGER NOT NULL REFERENCES threads (id),
    key BLOB NOT NULL,
    time BLOB NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    gone_since INTEGER,
    first_run INTEGER NOT NULL,
    first_reply INTEGER NOT NULL,
    first_place INTEGER NOT NULL,
    last_run INTEGER NOT NULL,
    last_reply INTEGER NOT NULL,
    last_place INTEGER NOT NULL,
    PRIMARY KEY (thread, key)
) WITHOUT ROWID;
CREATE TABLE sweeps (
    id INTEGER PRIMARY KEY,
    run INTEGER NOT NULL,
    position INTEGER NOT NULL,
    channel BLOB NOT NULL,
    newsid BLOB NOT NULL,
    swept_at INTEGER NOT NULL
);
CREATE TABLE comment_index (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    indexed_through INTEGER NOT NULL
);
INSERT INTO comment_index VALUES (1, 0);
CREATE INDEX addresses_by_address ON addresses (address);
CREATE INDEX addresses_by_thread ON addresses (channel, newsid);
)sql"},
    {4, R"sql(
CREATE TABLE comment_texts (
    id INTEGER PRIMARY KEY,
    thread INTEGER NOT NULL REFERENCES threads (id),
    key BLOB NOT NULL,
    nick TEXT NOT NULL,
    area TEXT NOT NULL,
    content TEXT NOT NULL,
    UNIQUE (thread, key)
);
CREATE VIRTUAL TABLE comment_search USING fts5 (
    content, content = 'comment_texts', content_rowid = 'id', tokenize = 'trigram'
);
CREATE TABLE comment_text_index (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    indexed_through INTEGER NOT NULL
);
INSERT INTO comment_text_index VALUES (1, 0);
)sql"},
};

}  // namespace

std::span<const Migration> Migrations() {
    return kMigrations;
}

int CurrentSchemaVersion() {
    return std::end(kMigrations)[-1].version;
}

}  // namespace tidewell::archive::detail
