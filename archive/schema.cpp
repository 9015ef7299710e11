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
// Version 4 stores the local texts as text_columns.h says (UTF-8 where they convert both ways),
// records where each run came from (program, version, source revision, host, the list file
// and its SHA-256, its shard, jobs and rate), keeps each address's pages and records (as an
// export of its run counts them: each comment once a run, as often as the reply that first held
// it in that run repeats it, kept in comments.repeats; an archive brought up from version 3
// counts each comment once, in the last run that saw it, until it is reindexed) and each thread
// its comments and those gone, so that a listing reads neither a body nor a comment, and adds
// views
// for readers of the file (the program itself never reads through them). Replies keep their
// address and body as sent and received.
// Version 5 adds the comments' texts: nick, area and content of each comment of the index as
// UTF-8 TEXT (as last seen), with a trigram full-text index over the content for substring
// search in any script. It follows the comment index (comment_text_index.indexed_through); an
// archive that comes up from version 4 gets its texts on first use (CatchUpTextIndex).
// Version 6 keeps each run's address list in run_lists, out of the run's row: SQLite reads and
// writes a whole row to change any of its columns, and a run's start, resumption and end would
// each hold a long list in memory twice over.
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
UPDATE runs SET address_list = tidewell_utf8(address_list),
    save_folder = tidewell_utf8(save_folder);
UPDATE addresses SET address = tidewell_utf8(address), channel = tidewell_utf8(channel),
    newsid = tidewell_utf8(newsid), title = tidewell_utf8(title), reason = tidewell_utf8(reason);
UPDATE files SET path = tidewell_utf8(path);
UPDATE threads SET channel = tidewell_utf8(channel), newsid = tidewell_utf8(newsid),
    title = tidewell_utf8(title);
UPDATE comments SET key = tidewell_utf8(key), time = tidewell_utf8(time);
UPDATE sweeps SET channel = tidewell_utf8(channel), newsid = tidewell_utf8(newsid);
ALTER TABLE runs ADD COLUMN program TEXT;
ALTER TABLE runs ADD COLUMN version TEXT;
ALTER TABLE runs ADD COLUMN revision TEXT;
ALTER TABLE runs ADD COLUMN host TEXT;
ALTER TABLE runs ADD COLUMN list_path BLOB;
ALTER TABLE runs ADD COLUMN list_sha256 TEXT;
ALTER TABLE runs ADD COLUMN shard INTEGER;
ALTER TABLE runs ADD COLUMN shards INTEGER;
ALTER TABLE runs ADD COLUMN jobs INTEGER;
ALTER TABLE runs ADD COLUMN max_rate REAL;
ALTER TABLE comments ADD COLUMN repeats INTEGER NOT NULL DEFAULT 1;
ALTER TABLE threads ADD COLUMN comments INTEGER NOT NULL DEFAULT 0;
ALTER TABLE threads ADD COLUMN gone INTEGER NOT NULL DEFAULT 0;
UPDATE threads SET comments = (SELECT count(*) FROM comments c WHERE c.thread = threads.id),
    gone = (SELECT count(*) FROM comments c WHERE c.thread = threads.id
        AND c.gone_since IS NOT NULL);
ALTER TABLE addresses ADD COLUMN pages INTEGER NOT NULL DEFAULT 0;
ALTER TABLE addresses ADD COLUMN records INTEGER NOT NULL DEFAULT 0;
UPDATE addresses SET pages = (SELECT count(DISTINCT tidewell_page(r.address)) FROM replies r
    WHERE r.run = addresses.run AND r.position = addresses.position AND r.received = 1
    AND r.status BETWEEN 200 AND 299);
UPDATE addresses SET records = seen.n FROM (SELECT r.run, r.position, sum(c.repeats) AS n
    FROM comments c JOIN replies r ON r.id = c.last_reply GROUP BY r.run, r.position) AS seen
    WHERE addresses.run = seen.run AND addresses.position = seen.position;
CREATE VIEW runs_v AS SELECT
    id AS run,
    strftime('%Y-%m-%dT%H:%M:%fZ', started_at / 1000.0, 'unixepoch') AS started_at,
    strftime('%Y-%m-%dT%H:%M:%fZ', ended_at / 1000.0, 'unixepoch') AS ended_at,
    ending,
    resume_count AS resumed,
    strftime('%Y-%m-%dT%H:%M:%fZ', resumed_at / 1000.0, 'unixepoch') AS resumed_at,
    program, version, revision, host,
    iif(list_path = x'', '', list_path) AS list_path,
    list_sha256, shard, shards, jobs, max_rate,
    iif(save_folder = x'', '', save_folder) AS save_folder,
    settings,
    (SELECT count(*) FROM addresses a WHERE a.run = runs.id) AS addresses,
    iif(address_list = x'', '', address_list) AS address_list
FROM runs;
CREATE VIEW addresses_v AS SELECT
    run, position,
    iif(address = x'', '', address) AS address,
    iif(channel = x'', '', channel) AS channel,
    iif(newsid = x'', '', newsid) AS newsid,
    iif(title = x'', '', title) AS title,
    ending,
    iif(reason = x'', '', reason) AS reason,
    pages, records,
    strftime('%Y-%m-%dT%H:%M:%fZ', started_at / 1000.0, 'unixepoch') AS started_at,
    strftime('%Y-%m-%dT%H:%M:%fZ', ended_at / 1000.0, 'unixepoch') AS ended_at,
    (SELECT count(*) FROM files f WHERE f.run = addresses.run
        AND f.position = addresses.position) AS files
FROM addresses;
CREATE VIEW threads_v AS SELECT
    id AS thread,
    iif(channel = x'', '', channel) AS channel,
    iif(newsid = x'', '', newsid) AS newsid,
    iif(title = x'', '', title) AS title,
    comments, gone, total,
    strftime('%Y-%m-%dT%H:%M:%fZ', swept_at / 1000.0, 'unixepoch') AS last_sweep
FROM threads;
CREATE VIEW comments_v AS SELECT
    t.id AS thread,
    iif(t.channel = x'', '', t.channel) AS channel,
    iif(t.newsid = x'', '', t.newsid) AS newsid,
    iif(t.title = x'', '', t.title) AS title,
    c.key AS key,
    iif(c.time = x'', '', c.time) AS time,
    strftime('%Y-%m-%dT%H:%M:%fZ', c.first_seen / 1000.0, 'unixepoch') AS first_seen,
    strftime('%Y-%m-%dT%H:%M:%fZ', c.last_seen / 1000.0, 'unixepoch') AS last_seen,
    strftime('%Y-%m-%dT%H:%M:%fZ', c.gone_since / 1000.0, 'unixepoch') AS gone_since,
    c.first_run AS first_run,
    c.last_run AS last_run,
    c.first_reply AS first_reply,
    c.last_reply AS last_reply
FROM comments c JOIN threads t ON t.id = c.thread;
)sql"},
    {5, R"sql(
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
    {6, R"sql(
CREATE TABLE run_lists (
    run INTEGER PRIMARY KEY REFERENCES runs (id),
    address_list BLOB NOT NULL
);
INSERT INTO run_lists (run, address_list) SELECT id, address_list FROM runs ORDER BY id;
DROP VIEW runs_v;
ALTER TABLE runs DROP COLUMN address_list;
CREATE VIEW runs_v AS SELECT
    id AS run,
    strftime('%Y-%m-%dT%H:%M:%fZ', started_at / 1000.0, 'unixepoch') AS started_at,
    strftime('%Y-%m-%dT%H:%M:%fZ', ended_at / 1000.0, 'unixepoch') AS ended_at,
    ending,
    resume_count AS resumed,
    strftime('%Y-%m-%dT%H:%M:%fZ', resumed_at / 1000.0, 'unixepoch') AS resumed_at,
    program, version, revision, host,
    iif(list_path = x'', '', list_path) AS list_path,
    list_sha256, shard, shards, jobs, max_rate,
    iif(save_folder = x'', '', save_folder) AS save_folder,
    settings,
    (SELECT count(*) FROM addresses a WHERE a.run = runs.id) AS addresses,
    (SELECT iif(l.address_list = x'', '', l.address_list) FROM run_lists l
        WHERE l.run = runs.id) AS address_list
FROM runs;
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
