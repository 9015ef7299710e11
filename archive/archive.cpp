/*
 * Keeps a record of collecting runs in one SQLite file: each run with its list and settings, the
 * addresses of its list, every page reply with its body packed, and the files written.
 * Archive::open first looks at an existing file through a read-only connection (application id,
 * user_version, tables compared with a fresh in-memory build, header, size, quick_check, foreign
 * keys). Only then does it open the file for writing, switch to WAL and migrate it to the current
 * version in one transaction. Writes go through write(), which maps SQLite codes to an ErrorKind
 * through sqlError; reads turn rows into records through RowReader, which reports the first column
 * that breaks the schema's rules as damage. ReplyCursor pages through replies one row per query,
 * sharing the archive's connection and its recursive lock, which the Archive methods take through
 * hold().
 */
#include "archive/archive.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "archive/body_codec.h"
#include "archive/index_statements.h"
#include "archive/schema.h"
#include "archive/sqlite.h"
#include "archive/text_columns.h"
#include "collect/list_source.h"
#include "platform/files.h"

namespace tidewell::archive {
namespace {

// Above this size the check on open leaves out the replies table, whose bodies make up nearly
// all of the file: a full quick_check reads every page (see bench/archive_bench.cpp).
constexpr std::int64_t kFullCheckLimit = 64LL * 1024 * 1024;

// How long a write waits for another process that holds the archive (a "list" reading it).
constexpr int kBusyTimeoutMs = 5000;

// Each line break becomes a space, so an error message built from SQLite's text or a path stays on
// one line; for example "a\r\nb" becomes "a  b", with two spaces.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Sorts the primary code, the low byte of an extended code, into an ErrorKind, so
// SQLITE_IOERR_WRITE counts as SQLITE_IOERR. writing decides the kind where the same code means
// different things: SQLITE_READONLY gives WriteFailed during a write and Unwritable otherwise. A
// full disk gives WriteFailed or ReadFailed the same way.
Error sqlError(int code, bool writing, std::string_view what, const std::string& detail) {
    ErrorKind kind;
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_ERROR:  // our statements are fixed: an error means the file's tables differ
        case SQLITE_SCHEMA:
            kind = ErrorKind::Damaged;
            break;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            kind = writing ? ErrorKind::WriteFailed : ErrorKind::Unwritable;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            kind = ErrorKind::Busy;
            break;
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
        case SQLITE_MISMATCH:
            kind = ErrorKind::Refused;
            break;
        default:  // SQLITE_FULL, SQLITE_IOERR, SQLITE_NOMEM ...
            kind = writing ? ErrorKind::WriteFailed : ErrorKind::ReadFailed;
            break;
    }
    // The message is what, then ": ", then SQLite's own text, for example "archive.db: recording a
    // new run: database is locked".
    std::string message = std::string(what) + ": " + detail;
    // SQLite says "database or disk is full" without the system's words when a write found no
    // room; the one case it means is the disk's.
    if ((code & 0xff) == SQLITE_FULL && detail.find('(') == std::string::npos) {
        // A detail that already has a parenthesis is taken to carry the system's words and is left
        // alone; otherwise the system's text for ENOSPC is added in parentheses.
        message += std::string(" (") + std::strerror(ENOSPC) + ")";
    }
    return Error{kind, oneLine(message)};
}

// A Damaged error whose message is made to fit on one line.
Error damaged(std::string message) {
    return Error{ErrorKind::Damaged, oneLine(std::move(message))};
}

// A Refused error, used when the archive turns down a call's input or a request for a row that
// does not exist.
Error refused(std::string message) {
    return Error{ErrorKind::Refused, oneLine(std::move(message))};
}

// The text a run's ending is stored as in runs.ending, and that readRun matches again through
// endingFrom.
const char* endingText(RunEnding ending) {
    return EndingName(ending);
}

// Compares text with EndingName of each value in all, in order. "finished" checked against the run
// endings gives Finished; "collected" checked against the same list gives nothing.
template <typename Ending>
std::optional<Ending> endingFrom(std::string_view text, std::initializer_list<Ending> all) {
    for (Ending ending : all) {
        if (text == EndingName(ending)) {
            return ending;
        }
    }
    return std::nullopt;
}

// Reads the columns of one row and keeps the first value that is not what the schema allows.
class RowReader {
  public:
    // where_ names the row in the message, for example "archive.db: run 7", and goes before the
    // problem that Problem reports.
    RowReader(const sql::Statement& statement, std::string where)
        : s_(statement), where_(std::move(where)) {}

    // The column must be stored as an integer: a REAL or TEXT value fails even if it reads as a
    // number. The bounds are inclusive, so low 1 turns down 0. A failure gives 0 so the reader can
    // go on through the row; only the first problem is kept.
    std::int64_t Int(int column, const char* name, std::int64_t low = INT64_MIN,
                     std::int64_t high = INT64_MAX) {
        if (s_.ColumnType(column) != SQLITE_INTEGER) {
            fail(std::string(name) + " is not a number");
            return 0;
        }
        const std::int64_t value = s_.ColumnInt(column);
        if (value < low || value > high) {
            fail(std::string(name) + " is out of range (" + std::to_string(value) + ")");
            return 0;
        }
        return value;
    }

    // low and high are ints, so any value that passes Int fits in an int before the cast.
    int SmallInt(int column, const char* name, int low, int high = INT_MAX) {
        return static_cast<int>(Int(column, name, low, high));
    }

    // NULL gives nothing and no problem; any other stored type must pass Int.
    std::optional<std::int64_t> OptionalInt(int column, const char* name) {
        if (s_.ColumnType(column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return Int(column, name);
    }

    // Takes a BLOB or a TEXT value as it is stored. NULL or a number fails with "it has no" and
    // the column's name.
    std::string Bytes(int column, const char* name) {
        const int type = s_.ColumnType(column);
        if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
            fail(std::string("it has no ") + name);
            return {};
        }
        return s_.ColumnBytes(column);
    }

    // Local text as an archive of the version stores it (text_columns.h).
    std::string Local(int column, const char* name, int version) {
        const int type = s_.ColumnType(column);
        if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
            fail(std::string("it has no ") + name);
            return {};
        }
        // Same type test as Bytes; how the stored bytes become local text for this archive version
        // is left to ColumnLocal.
        return detail::ColumnLocal(s_, column, version);
    }

    // An integer column is taken as well and read as a double; NULL gives nothing.
    std::optional<double> OptionalReal(int column, const char* name) {
        const int type = s_.ColumnType(column);
        if (type == SQLITE_NULL) {
            return std::nullopt;
        }
        if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
            fail(std::string(name) + " is not a number");
            return std::nullopt;
        }
        return s_.ColumnReal(column);
    }

    // NULL gives nothing; any other value must pass Bytes.
    std::optional<std::string> OptionalText(int column, const char* name) {
        if (s_.ColumnType(column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return Bytes(column, name);
    }

    // An address's ending ("collected", "failed", "stopped"); nothing while it is in progress.
    std::optional<AddressEnding> AddressEndingAt(int column) {
        const std::optional<std::string> text = OptionalText(column, "ending");
        if (!text) {
            return std::nullopt;
        }
        const std::optional<AddressEnding> ending = endingFrom(
            *text, {AddressEnding::Collected, AddressEnding::Failed, AddressEnding::Stopped});
        // An unknown text fails the row, and the nothing returned then looks like an address in
        // progress, so a caller must check Ok before using the ending.
        if (!ending) {
            fail("unknown ending \"" + *text + "\"");
        }
        return ending;
    }

    // Lets readers report a rule that spans columns, such as an end time without an ending,
    // through the same first-problem rule.
    void Fail(const std::string& problem) { fail(problem); }
    bool Ok() const { return problem_.empty(); }
    // Always a Damaged error, since a value outside the schema's rules can only come from the
    // file.
    Error Problem() const { return damaged(where_ + ": " + problem_); }

  private:
    // Later problems are dropped, so the message names the first column that went wrong in column
    // order.
    void fail(const std::string& problem) {
        if (problem_.empty()) {
            problem_ = problem;
        }
    }

    // A reference: the statement must outlive the reader and stay on the row being read.
    const sql::Statement& s_;
    std::string where_;
    std::string problem_;
};

// The columns readRun reads; an archive from version 4 on also says where each run came from.
// Without the list, the list reads as an empty one: typeof() reads no byte of it.
std::string runColumns(int version, bool withList = true) {
    // Without the list, the CASE gives an empty blob where the column holds bytes and NULL
    // otherwise, since the CASE has no ELSE. A missing list still fails in RowReader::Local, while
    // a present one costs no read.
    const std::string list = withList ? "address_list"
                                      : "CASE WHEN typeof(address_list) IN ('blob', 'text') "
                                        "THEN x'' END";
    // From kRunListsVersion on, the list lives in run_lists and comes through a subquery on the
    // run's id; before, it is a column of runs. readRun reads by position, so columns 0 to 8 must
    // stay in this order.
    std::string columns = "id, started_at, ended_at, ending, " +
                          (version >= detail::kRunListsVersion
                               ? "(SELECT " + list + " FROM run_lists l WHERE l.run = runs.id)"
                               : list) +
                          ", settings, save_folder, resume_count, resumed_at";
    // The ten provenance columns become columns 9 to 18 of the row.
    if (version >= 4) {
        columns +=
            ", program, version, revision, host, list_path, list_sha256, shard, shards, "
            "jobs, max_rate";
    }
    return columns;
}

// The label takes column 0 as SQLite converts it, before Int checks that the id is an integer of
// at least 1.
Result<RunRecord> readRun(const sql::Statement& s, const std::string& file, int version) {
    RowReader row(s, file + ": run " + std::to_string(s.ColumnInt(0)));
    RunRecord run;
    run.id = row.Int(0, "its id", 1);
    run.startedAt = row.Int(1, "its start");
    run.endedAt = row.OptionalInt(2, "its end");
    // A NULL ending means the run is in progress; text that names no run ending is damage.
    if (std::optional<std::string> ending = row.OptionalText(3, "ending")) {
        run.ending =
            endingFrom(*ending, {RunEnding::Finished, RunEnding::Stopped, RunEnding::Failed});
        if (!run.ending) {
            row.Fail("unknown ending \"" + *ending + "\"");
        }
    }
    // ended_at and ending are set together by EndRun and cleared together by MarkResumed, so a row
    // with only one of them is damage.
    if (run.endedAt.has_value() != run.ending.has_value()) {
        row.Fail("its end time and its ending contradict each other");
    }
    run.addressList = row.Local(4, "address list", version);
    run.settings = row.Bytes(5, "settings");
    run.saveFolder = row.Local(6, "save folder", version);
    // resume_count may be 0 but no lower; MarkResumed raises it by one each time.
    run.resumeCount = row.SmallInt(7, "its resume count", 0);
    run.resumedAt = row.OptionalInt(8, "its resume time");
    // A run recorded before version 4, or by a program that said nothing of itself, has none.
    if (version >= 4 && s.ColumnType(9) != SQLITE_NULL) {
        RunProvenance p;
        p.program = row.Bytes(9, "program");
        p.version = row.OptionalText(10, "version").value_or("");
        p.revision = row.OptionalText(11, "revision").value_or("");
        p.host = row.OptionalText(12, "host").value_or("");
        // A NULL list path stays empty; bindRunColumns stores an empty path as NULL, so an empty
        // path reads back the same.
        if (s.ColumnType(13) != SQLITE_NULL) {
            p.listPath = row.Local(13, "list path", version);
        }
        p.listSha256 = row.OptionalText(14, "list checksum").value_or("");
        // Missing values read as shard 0, shards 0, jobs 1 and rate 0.
        p.shard = static_cast<int>(row.OptionalInt(15, "its shard").value_or(0));
        p.shards = static_cast<int>(row.OptionalInt(16, "its shards").value_or(0));
        p.jobs = static_cast<int>(row.OptionalInt(17, "its jobs").value_or(1));
        p.maxRate = row.OptionalReal(18, "its rate").value_or(0);
        run.provenance = std::move(p);
    }
    // Every column is read before this check, so the error names the first bad column rather than
    // the first one read after a failure.
    if (!row.Ok()) {
        return row.Problem();
    }
    return run;
}

// For example "run 3"; positionLabel gives "run 3, list position 12".
std::string runLabel(RunId run) {
    return "run " + std::to_string(run);
}

std::string positionLabel(RunId run, int position) {
    return runLabel(run) + ", list position " + std::to_string(position);
}

// The objects a fresh file holds after the migrations up to a version, to compare a file with.
using SchemaRows = std::vector<std::tuple<std::string, std::string, std::string, std::string>>;

// Ordered by type and name, so two files with the same objects give equal lists whatever order the
// objects were created in.
Result<SchemaRows> schemaOf(sql::Database& db, const std::string& file) {
    sql::Statement s(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
    SchemaRows rows;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        rows.emplace_back(s.ColumnBytes(0), s.ColumnBytes(1), s.ColumnBytes(2), s.ColumnBytes(3));
    }
    if (code != SQLITE_DONE) {
        return sqlError(code, false, file, db.Message());
    }
    return rows;
}

// Registers the functions the migration SQL uses, then runs every step whose version lies above
// from and at most to, in the order Migrations() lists them. Going from 2 to 4 runs steps 3 and 4.
// The first failing step's code is returned and no later step runs.
int migrate(sql::Database& db, int from, int to) {
    if (const int code = detail::AddMigrationFunctions(db); code != SQLITE_OK) {
        return code;
    }
    for (const detail::Migration& step : detail::Migrations()) {
        if (step.version > from && step.version <= to) {
            if (const int code = db.Execute(step.sql); code != SQLITE_OK) {
                return code;
            }
        }
    }
    // user_version is set only after every step has run, so a file names a version only once it
    // has all of that version's tables.
    return db.Execute(("PRAGMA user_version = " + std::to_string(to)).c_str());
}

// Built once per version under a mutex by migrating an empty in-memory database from 0, then kept.
// std::map nodes do not move, so the returned reference stays valid as other versions are added.
// If the build fails, an empty list is kept for that version.
const SchemaRows& expectedSchema(int version) {
    static std::mutex mutex;
    static std::map<int, SchemaRows> known;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = known.find(version);
    if (found == known.end()) {
        sql::Database db;
        SchemaRows rows;
        if (db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY) == SQLITE_OK &&
            migrate(db, 0, version) == SQLITE_OK) {
            if (Result<SchemaRows> read = schemaOf(db, ":memory:")) {
                rows = std::move(*read);
            }
        }
        found = known.emplace(version, std::move(rows)).first;
    }
    return found->second;
}

// Applied to every connection right after opening, the read-only look of open as well as the
// archive's own. cell_size_check makes SQLite check the cells of each page as it reads it, so
// damage shows up as an error rather than as wrong rows.
void harden(sql::Database& db) {
    sqlite3* h = db.Handle();
    // A file from elsewhere may carry triggers or views that would run our statements through
    // its own code; the archive uses neither.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    db.Execute("PRAGMA cell_size_check = ON");
    // A statement that finds the file locked by another process retries for up to kBusyTimeoutMs
    // before it gives SQLITE_BUSY, which sqlError reports as Busy.
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
}

Result<std::int64_t> pragmaNumber(sql::Database& db, const char* sql, const std::string& file) {
    sql::Statement s(db, sql);
    const int code = s.Step();
    if (code != SQLITE_ROW) {
        return sqlError(code == SQLITE_DONE ? SQLITE_CORRUPT : code, false, file, db.Message());
    }
    return s.ColumnInt(0);
}

// The checks that need no write: what the file is, its version, its tables and its pages.
// Gives the schema version of an archive of ours, 0 for a file that is new (empty).
// The file's size against its pages, and the format versions of its header (SQLite writes only
// versions 1 and 2 and treats others as read-only, which would fail every write later).
std::optional<Error> shapeProblem(sql::Database& db, const std::string& file,
                                  std::string_view header, std::int64_t fileSize,
                                  bool walHasFrames) {
    // A file shorter than 20 bytes leaves zeros here, since the caller's header buffer starts
    // zeroed, and is reported as an unknown format. A header passed empty, as in open's second
    // look, skips this test.
    if (header.size() >= 20 &&
        (header[18] < 1 || header[18] > 2 || header[19] < 1 || header[19] > 2)) {
        return damaged(file + ": its header names an unknown file format version");
    }
    Result<std::int64_t> pages = pragmaNumber(db, "PRAGMA page_count", file);
    Result<std::int64_t> pageSize = pragmaNumber(db, "PRAGMA page_size", file);
    if (!pages || !pageSize) {
        return (!pages ? pages : pageSize).error();
    }
    // The file must hold whole pages and at least page_count of them. With 4096-byte pages, a
    // 40960-byte file of 10 pages passes, and a 40000-byte file fails. A WAL with frames may hold
    // pages past the file's end, so then only the whole-pages test applies.
    if (*pageSize <= 0 || fileSize % *pageSize != 0 ||
        (!walHasFrames && *pages * *pageSize > fileSize)) {
        return damaged(file + ": cut off (" + std::to_string(fileSize) + " bytes, " +
                       std::to_string(*pages) + " pages of " + std::to_string(*pageSize) + ")");
    }
    return std::nullopt;
}

// Gives 0 for a new file and the schema version for an archive of ours, or the error that stops
// the open. Id, version and tables are read before any decision, since each later test needs them.
Result<int> inspect(sql::Database& db, const std::string& file, std::string_view header,
                    std::int64_t fileSize, bool walHasFrames, std::int64_t fullCheckLimit) {
    Result<std::int64_t> applicationId = pragmaNumber(db, "PRAGMA application_id", file);
    if (!applicationId) {
        return applicationId.error();
    }
    Result<std::int64_t> version = pragmaNumber(db, "PRAGMA user_version", file);
    if (!version) {
        return version.error();
    }
    Result<SchemaRows> schema = schemaOf(db, file);
    if (!schema) {
        return schema.error();
    }
    const bool ours = *applicationId == detail::kApplicationId;
    // No tables at version 0 with our id or none counts as new: a SQLite file of any program that
    // holds nothing yet is taken over by the migration.
    if (schema->empty() && *version == 0 && (ours || *applicationId == 0)) {
        if (std::optional<Error> problem = shapeProblem(db, file, header, fileSize, walHasFrames)) {
            return *problem;
        }
        return 0;
    }
    if (!ours) {
        char id[16];
        // The id is written as at least eight hex digits, so an id of 0x1234 shows as "00001234".
        std::snprintf(id, sizeof id, "%08llx", static_cast<unsigned long long>(*applicationId));
        return Error{ErrorKind::Foreign,
                     oneLine(file + ": not a Tidewell archive (" +
                             (*applicationId == 0 ? std::string("a SQLite file of another program")
                                                  : "application id " + std::string(id)) +
                             ")")};
    }
    const int current = detail::CurrentSchemaVersion();
    // A newer version is turned down before its tables are compared, since expectedSchema can only
    // build versions this program knows.
    if (*version > current) {
        return Error{ErrorKind::Newer,
                     oneLine(file + ": written by a newer Tidewell (archive version " +
                             std::to_string(*version) + ", this one knows up to " +
                             std::to_string(current) + ")")};
    }
    if (*version < 1) {
        return damaged(file + ": a Tidewell archive without a version");
    }
    // Every table, index and its SQL must equal what the migrations build, so one added index or
    // changed column makes the file damaged for this program.
    if (*schema != expectedSchema(static_cast<int>(*version))) {
        return damaged(file + ": its tables are not those of archive version " +
                       std::to_string(*version));
    }

    // The shape is checked only once the file is known to be ours and of a known version.
    if (std::optional<Error> problem = shapeProblem(db, file, header, fileSize, walHasFrames)) {
        return *problem;
    }
    // Read again, since shapeProblem does not hand back the numbers it checked.
    Result<std::int64_t> pages = pragmaNumber(db, "PRAGMA page_count", file);
    Result<std::int64_t> pageSize = pragmaNumber(db, "PRAGMA page_size", file);
    if (!pages || !pageSize) {
        return (!pages ? pages : pageSize).error();
    }
    std::vector<const char*> checks;
    // The limit is compared with page_count times page_size, not the file's size on disk. At or
    // below it, one quick_check covers the whole file and stops at its first problem. Above it,
    // only the named tables are checked and replies is left out.
    if (*pages * *pageSize <= fullCheckLimit) {
        checks = {"PRAGMA quick_check(1)"};
    } else {
        checks = {"PRAGMA quick_check(runs)", "PRAGMA quick_check(addresses)",
                  "PRAGMA quick_check(files)"};
        // run_lists exists only from kRunListsVersion on; checking it in an older file would fail.
        if (*version >= detail::kRunListsVersion) {
            checks.push_back("PRAGMA quick_check(run_lists)");
        }
    }
    for (const char* check : checks) {
        sql::Statement s(db, check);
        const int code = s.Step();
        if (code != SQLITE_ROW) {
            return sqlError(code, false, file, db.Message());
        }
        const std::string verdict = s.ColumnBytes(0);
        // quick_check gives "ok" for a sound table; any other first row is its description of the
        // damage and goes into the message.
        if (verdict != "ok") {
            return damaged(file + ": damaged (" + verdict + ")");
        }
    }
    // The foreign key check also runs only where the full check ran; its first row gives the
    // table, the rowid and the parent table the row points to.
    if (*pages * *pageSize <= fullCheckLimit) {
        // Rows that belong to no address or run; the readers find them too, but only where
        // they look.
        sql::Statement s(db, "PRAGMA foreign_key_check");
        const int code = s.Step();
        if (code == SQLITE_ROW) {
            return damaged(file + ": a row of " + s.ColumnBytes(0) + " (" +
                           std::to_string(s.ColumnInt(1)) + ") belongs to no row of " +
                           s.ColumnBytes(2));
        }
        if (code != SQLITE_DONE) {
            return sqlError(code, false, file, db.Message());
        }
    }
    return static_cast<int>(*version);
}

}  // namespace

// "unknown" for a value outside the enum, so a cast integer never gives a null pointer.
const char* KindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Damaged:
            return "damaged";
        case ErrorKind::Foreign:
            return "foreign";
        case ErrorKind::Newer:
            return "newer";
        case ErrorKind::Unwritable:
            return "unwritable";
        case ErrorKind::WriteFailed:
            return "write failed";
        case ErrorKind::ReadFailed:
            return "read failed";
        case ErrorKind::Busy:
            return "busy";
        case ErrorKind::Refused:
            return "refused";
    }
    return "unknown";
}

// True when path names the archive or one of its companion files with the suffixes -wal, -shm or
// -journal. Paths are compared after making them absolute and normal, and, where both exist, by
// file identity, so a hard link or another spelling of an existing file is caught. A failing
// equivalent sets ec and counts as no match.
bool NamesArchiveFile(std::string_view path, std::string_view archivePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path candidate = fs::absolute(platform::fsPath(path), ec).lexically_normal();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path companion =
            fs::absolute(platform::fsPath(std::string(archivePath) + suffix), ec)
                .lexically_normal();
        if (candidate == companion || fs::equivalent(candidate, companion, ec)) {
            return true;
        }
    }
    return false;
}

// The empty text for a value outside the enum; runs.ending never holds it, since endingText is
// only given values of the enum.
const char* EndingName(RunEnding ending) {
    switch (ending) {
        case RunEnding::Finished:
            return "finished";
        case RunEnding::Stopped:
            return "stopped";
        case RunEnding::Failed:
            return "failed";
    }
    return "";
}

// The texts stored in addresses.ending; RowReader::AddressEndingAt matches them again.
const char* EndingName(AddressEnding ending) {
    switch (ending) {
        case AddressEnding::Collected:
            return "collected";
        case AddressEnding::Failed:
            return "failed";
        case AddressEnding::Stopped:
            return "stopped";
    }
    return "";
}

namespace detail {
// Lets the other archive sources report SQLite failures with the same kinds and messages.
Error SqlError(int code, bool writing, std::string_view what, const std::string& message) {
    return sqlError(code, writing, what, message);
}

// The connection itself, for detail code that builds its own statements on an archive.
sql::Database& database(Archive& archive) {
    return *archive.db_;
}
}  // namespace detail

// The connection and the lock live on the heap, so a moved Archive keeps them at the same
// addresses; a ReplyCursor holds raw pointers to both.
Archive::Archive()
    : db_(std::make_unique<sql::Database>()), guard_(std::make_unique<std::recursive_mutex>()) {}

// Recursive, so a method that holds the lock can call another that takes it: Addresses calls Run
// and EachFile, and CountsKept calls indexHoldsEveryReply.
std::unique_lock<std::recursive_mutex> Archive::hold() const {
    return std::unique_lock(*guard_);
}
Archive::Archive(Archive&&) noexcept = default;
// The prepared statements belong to the old connection, so they are dropped before db_ is
// replaced; replacing the connection first would close it under statements still prepared on it.
Archive& Archive::operator=(Archive&& other) noexcept {
    if (this != &other) {
        recordReply_.reset();  // before the database it was prepared on goes
        index_.reset();
        commentsByKey_.reset();
        db_ = std::move(other.db_);
        recordReply_ = std::move(other.recordReply_);
        index_ = std::move(other.index_);
        commentsByKey_ = std::move(other.commentsByKey_);
        keyedThread_ = std::move(other.keyedThread_);
        indexCurrent_ = other.indexCurrent_;
        textsCurrent_ = other.textsCurrent_;
        version_ = other.version_;
        path_ = std::move(other.path_);
        clock_ = std::move(other.clock_);
        guard_ = std::move(other.guard_);
    }
    return *this;
}
Archive::~Archive() = default;

// "/data" gives "/data/" followed by kArchiveFileName; "/data/" gets no second slash; an empty
// folder gives the bare name, which open then makes absolute from the working folder.
std::string Archive::PathIn(std::string_view saveFolder) {
    std::string path(saveFolder);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + kArchiveFileName;
}

namespace {

// Where a symbolic link at the absolute path file leads when that is outside the link's own
// folder (or cannot be told), so that a planted link never lets a run write, or a reader read,
// a file elsewhere. Nothing for a path that is no link, or whose link stays in its folder.
std::optional<std::string> linkOutOfFolder(const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path at(file);
    std::error_code ec;
    fs::path current = at;
    std::optional<std::string> named;
    // Followed by hand, one link after another, since a link whose target does not exist yet
    // (which SQLite would create) resolves to nothing.
    for (int hops = 0;; ++hops) {
        // lstat looks at the link itself, so the loop stops at the first path that is not a link,
        // whether it exists or not.
        struct stat link {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            break;
        }
        const fs::path target = fs::read_symlink(current, ec);
        // The first link's own target is what the error names, even when later links lead further.
        if (!named) {
            named = ec ? std::string("an unreadable target") : target.string();
        }
        // An unreadable link, or a chain still going after 40 hops, such as a loop, counts as
        // leading outside.
        if (ec || hops == 40) {
            return named;
        }
        // A relative target is taken from the folder the link sits in, as the system would.
        current = target.is_absolute() ? target : current.parent_path() / target;
        // The folder part is resolved, so a later link and the final comparison see real folders;
        // the file name is kept as it is, since the file may not exist yet.
        current = fs::weakly_canonical(current.parent_path(), ec) / current.filename();
        if (ec) {
            return named;
        }
    }
    if (!named) {
        return std::nullopt;
    }
    // The link's own folder, resolved the same way; if it cannot be resolved, the link counts as
    // leading outside.
    const fs::path folder = fs::canonical(at.parent_path(), ec);
    if (ec) {
        return named;
    }
    const fs::path within = current.parent_path();
    // The link's folder must be a leading part of the final folder. With folder /a/b, a target of
    // /a/b/sub/x passes, while /a/c/x fails.
    const auto [f, w] = std::mismatch(folder.begin(), folder.end(), within.begin(), within.end());
    if (f != folder.end()) {
        return named;
    }
    return std::nullopt;
}

}  // namespace

// Opens for writing, creating and migrating the file as needed, with the full check up to
// kFullCheckLimit.
Result<Archive> Archive::Open(std::string_view path) {
    return open(path, kFullCheckLimit);
}

// Opens an existing archive without writing anything to it; a missing or empty file is an error
// instead of a new archive.
Result<Archive> Archive::OpenReadOnly(std::string_view path) {
    return open(path, kFullCheckLimit, true);
}

namespace detail {
// The same open with the size limit for the full check chosen by the caller.
Result<Archive> openWithFullCheckUpTo(std::string_view path, std::int64_t bytes) {
    return Archive::open(path, bytes);
}
}  // namespace detail

// Each step may end the open with an error, and nothing is written until the file has passed every
// read-only check.
Result<Archive> Archive::open(std::string_view path, std::int64_t fullCheckLimit, bool readOnly) {
    const std::string local(path);
    // SQLite takes the path as a C string, so a NUL inside would cut it short and open another
    // name.
    if (local.empty() || local.find('\0') != std::string::npos) {
        return Error{ErrorKind::Unwritable, "no archive path given"};
    }
    // Absolute, so that SQLite never reads a name as ":memory:" or a "file:" URI.
    std::error_code ec;
    const std::string file = std::filesystem::absolute(platform::fsPath(path), ec).string();
    if (ec) {
        return Error{ErrorKind::Unwritable, oneLine(local + ": " + ec.message())};
    }
    if (std::optional<std::string> outside = linkOutOfFolder(file)) {
        return Error{ErrorKind::Refused,
                     oneLine(local + ": is a symbolic link to " + *outside +
                             ", outside its folder; an archive is never opened through one")};
    }
    struct stat info {};
    // stat follows links; any link on the path has already been checked to stay inside its folder.
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        return Error{ErrorKind::Unwritable, oneLine(local + ": is a folder")};
    }

    // A reader never creates a file, so no file, or one of zero bytes, is reported instead of
    // opened.
    if (readOnly && (!exists || info.st_size == 0)) {
        return Error{ErrorKind::Damaged,
                     oneLine(local + (exists ? ": is empty, no archive" : ": does not exist"))};
    }
    int version = 0;
    if (exists && info.st_size > 0) {
        // Looked at through a read-only connection first, so that a file we refuse is never
        // written, not even by the checkpoint a closing connection makes.
        sql::Database reader;
        const int code = reader.Open(file, SQLITE_OPEN_READONLY);
        if (code != SQLITE_OK) {
            return sqlError(code, false, local, reader.Message());
        }
        harden(reader);
        struct stat wal {};
        // A WAL file no longer than its 32-byte header holds no frames. One with frames may hold
        // pages beyond the main file, which shapeProblem must allow for.
        const bool walHasFrames = ::stat((file + "-wal").c_str(), &wal) == 0 && wal.st_size > 32;
        char header[100] = {};
        // The first 100 bytes, the SQLite header; a shorter file leaves the rest zero.
        std::ifstream(file, std::ios::binary).read(header, sizeof header);
        Result<int> inspected = inspect(reader, local, std::string_view(header, sizeof header),
                                        info.st_size, walHasFrames, fullCheckLimit);
        if (!inspected) {
            return inspected.error();
        }
        version = *inspected;
    }

    // path_ keeps the path as the caller gave it, for messages; SQLite gets the absolute one.
    Archive archive;
    archive.path_ = local;
    sql::Database& db = *archive.db_;
    if (readOnly) {
        // A reader changes nothing: no journal mode, no migration, no checkpoint on closing.
        if (const int code = db.Open(file, SQLITE_OPEN_READONLY); code != SQLITE_OK) {
            return sqlError(code, false, local, db.Message());
        }
        harden(db);
        archive.version_ = version;
        return archive;
    }
    // SQLITE_OPEN_CREATE makes a missing file here, which inspect below then treats as new.
    int code = db.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (code != SQLITE_OK) {
        return Error{ErrorKind::Unwritable,
                     oneLine(local + ": cannot be opened for writing: " + db.Message())};
    }
    harden(db);
    // SQLite can open a file read-only even when read-write was asked for, if the file cannot be
    // written; this catches that before any write fails.
    if (sqlite3_db_readonly(db.Handle(), "main") != 0) {
        return Error{ErrorKind::Unwritable, oneLine(local + ": cannot be written (read-only)")};
    }
    {
        sql::Statement wal(db, "PRAGMA journal_mode = WAL");
        code = wal.Step();
        if (code != SQLITE_ROW) {
            return sqlError(code, false, local, db.Message());
        }
    }
    // A reply's commit reaches the operating system before the call returns, so a crash or a
    // kill loses nothing committed; only the run's milestones (write(..., true)) wait for the
    // disk as well, and take the replies before them along. A power cut can so cost the replies
    // since the last milestone, which a resumed run fetches again; it never corrupts the file.
    // A flush per reply would add a disk round trip to every page (bench/archive_bench.cpp).
    if (code = db.Execute("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON"); code != 0) {
        return sqlError(code, false, local, db.Message());
    }

    // The migration, and the application id of a new file, go into one transaction, so the file
    // holds either all of the current version or what it held before.
    const int current = detail::CurrentSchemaVersion();
    if (version < current) {
        sql::Transaction transaction(db);
        if (transaction.Code() != SQLITE_OK) {
            return sqlError(transaction.Code(), false, local, db.Message());
        }
        if (version == 0) {
            // Between our read-only look and now another process may have set the file up.
            Result<int> again = inspect(db, local, {}, 0, true, fullCheckLimit);
            if (!again) {
                return again.error();
            }
            version = *again;
        }
        if (version < current) {
            if (version == 0) {
                // Only a new file gets the id; an archive already of ours has it.
                code = db.Execute(
                    ("PRAGMA application_id = " + std::to_string(detail::kApplicationId)).c_str());
            }
            if (code == SQLITE_OK) {
                code = migrate(db, version, current);
            }
            if (code == SQLITE_OK) {
                code = transaction.Commit();
            }
            if (code != SQLITE_OK) {
                Error error = sqlError(code, true, local, db.Message());
                // A failed migration leaves the archive unusable for writing, so it is reported as
                // Unwritable rather than as one failed write.
                if (error.kind == ErrorKind::WriteFailed) {
                    error.kind = ErrorKind::Unwritable;
                }
                return error;
            }
        }
    }
    // Set to the current version whether the file was migrated now or already current; every later
    // statement is built for it.
    archive.version_ = current;
    // Both answers are kept: RecordReply adds to the index only while indexCurrent_ is true.
    Result<bool> indexed = archive.indexHoldsEveryReply();
    if (!indexed) {
        return indexed.error();
    }
    archive.indexCurrent_ = *indexed;
    Result<bool> texts = archive.textsHoldEveryComment();
    if (!texts) {
        return texts.error();
    }
    archive.textsCurrent_ = *texts;
    return archive;
}

// Every time the archive records afterwards comes from clock; an empty function brings back the
// system clock, since now() tests clock_.
void Archive::SetClock(std::function<Millis()> clock) {
    const auto lock = hold();
    clock_ = std::move(clock);
}

// Milliseconds since the epoch of the system clock, when no clock was set.
Millis Archive::now() const {
    if (clock_) {
        return clock_();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Steps the statement to its end and drops any rows it gives. toDisk raises synchronous to FULL
// for this statement only, so its commit waits for the disk, and NORMAL is set again afterwards. A
// statement that failed to prepare is not stepped, and its code is reported.
Status Archive::write(sql::Statement& statement, std::string_view what, bool toDisk) {
    int code = statement.Code();
    if (code == SQLITE_OK && toDisk) {
        code = db_->Execute("PRAGMA synchronous = FULL");
    }
    if (code == SQLITE_OK) {
        while ((code = statement.Step()) == SQLITE_ROW) {
        }
    }
    // Taken before anything else runs on the connection, which would replace the message.
    const std::string message = code == SQLITE_DONE ? std::string() : db_->Message();
    // Reset before the rollback and before returning, so the statement no longer runs on the
    // connection.
    statement.Reset();
    if (toDisk) {
        db_->Execute("PRAGMA synchronous = NORMAL");
    }
    if (code == SQLITE_DONE) {
        return {};
    }
    // A failed statement of an implicit transaction may leave it open after an I/O error.
    if (db_->InTransaction()) {
        db_->Execute("ROLLBACK");
    }
    // The message names the file and the action, for example "archive.db: recording the end of run
    // 3".
    return sqlError(code, true, path_ + ": " + std::string(what), message);
}

namespace {

// The INSERT of a new run: its start as ?1, then its settings, save folder and provenance. Its
// list goes in a row of its own (kInsertList, with the list as ?2).
constexpr const char* kInsertRun =
    "INSERT INTO runs (started_at, settings, save_folder, program, version, revision, host, "
    "list_path, list_sha256, shard, shards, jobs, max_rate) VALUES (?1, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14)";
// The %s takes the SQL expression for the list, which insertList fills in.
constexpr const char* kInsertList = "INSERT INTO run_lists (run, address_list) VALUES (?1, %s)";

// insertList("?2") gives "... VALUES (?1, ?2)"; only the first %s is replaced.
std::string insertList(const char* list) {
    std::string sql = kInsertList;
    sql.replace(sql.find("%s"), 2, list);
    return sql;
}

// Binds ?3 to ?14 of kInsertRun.
void bindRunColumns(sql::Statement& s, std::string_view settingsJson, std::string_view saveFolder,
                    const std::optional<RunProvenance>& provenance, int version) {
    // ?1 is bound by the caller and ?2 is left out of kInsertRun, since the list goes to
    // run_lists.
    s.BindText(3, settingsJson);
    detail::BindLocal(s, 4, saveFolder, version);
    // Every provenance column starts as NULL, so a run without provenance stores NULL in all ten,
    // and readRun, seeing a NULL program, reads it as having none.
    for (int i = 5; i <= 14; ++i) {
        s.BindNull(i);
    }
    if (provenance) {
        const RunProvenance& p = *provenance;
        s.BindText(5, p.program);
        s.BindText(6, p.version);
        s.BindText(7, p.revision);
        s.BindText(8, p.host);
        // An empty list path or checksum stays NULL rather than an empty value.
        if (!p.listPath.empty()) {
            detail::BindLocal(s, 9, p.listPath, version);
        }
        if (!p.listSha256.empty()) {
            s.BindText(10, p.listSha256);
        }
        s.BindInt(11, p.shard);
        s.BindInt(12, p.shards);
        s.BindInt(13, p.jobs);
        s.BindReal(14, p.maxRate);
    }
}

}  // namespace

// The run row and its list go in one transaction at synchronous FULL, so a new run is on disk
// whole or not at all. normal is declared before transaction, so on every return, error or not,
// the transaction is ended before NORMAL is set again.
Result<RunId> Archive::beginRun(std::string_view settingsJson, std::string_view saveFolder,
                                const std::optional<RunProvenance>& provenance,
                                const std::function<Status(RunId, const std::string&)>& addList) {
    const auto lock = hold();
    const std::string what = path_ + ": recording a new run";
    if (const int code = db_->Execute("PRAGMA synchronous = FULL"); code != SQLITE_OK) {
        return sqlError(code, true, what, db_->Message());
    }
    struct Normal {
        sql::Database& db;
        ~Normal() { db.Execute("PRAGMA synchronous = NORMAL"); }
    } normal{*db_};
    sql::Transaction transaction(*db_);
    if (transaction.Code() != SQLITE_OK) {
        return sqlError(transaction.Code(), true, what, db_->Message());
    }
    sql::Statement s(*db_, kInsertRun);
    s.BindInt(1, now());
    bindRunColumns(s, settingsJson, saveFolder, provenance, version_);
    // No toDisk here: the FULL setting above already covers the commit below.
    if (Status inserted = write(s, "recording a new run"); !inserted) {
        return inserted.error();
    }
    // The id of the row just inserted is the new run's id, which addList stores with the list.
    const RunId run = db_->LastInsertId();
    // A failing list returns before Commit, so the run row is never committed without its list.
    if (Status added = addList(run, what); !added) {
        return added.error();
    }
    if (const int committed = transaction.Commit(); committed != SQLITE_OK) {
        return sqlError(committed, true, what, db_->Message());
    }
    return run;
}

// The list is bound as local text for this archive's version, the same way every other local text
// is stored.
Result<RunId> Archive::BeginRun(std::string_view addressList, std::string_view settingsJson,
                                std::string_view saveFolder,
                                const std::optional<RunProvenance>& provenance) {
    return beginRun(settingsJson, saveFolder, provenance,
                    [&](RunId run, const std::string&) -> Status {
                        sql::Statement s(*db_, insertList("?2"));
                        s.BindInt(1, run);
                        detail::BindLocal(s, 2, addressList, version_);
                        return write(s, "recording a new run");
                    });
}

// The size is checked against the int range, since SQLite's zeroblob and incremental blob writes
// take int sizes and offsets; a negative size from the source is turned down as well.
Result<RunId> Archive::BeginRun(collect::ListSource& list, std::string_view settingsJson,
                                std::string_view saveFolder,
                                const std::optional<RunProvenance>& provenance) {
    const std::int64_t size = list.TextSize();
    if (size < 0 || size > std::numeric_limits<int>::max()) {
        return refused(path_ +
                       ": recording a new run: the address list is larger than the "
                       "archive holds");
    }
    return beginRun(
        settingsJson, saveFolder, provenance, [&](RunId run, const std::string& what) -> Status {
            // The list is stored as its bytes (a BLOB), as the archive keeps any text that it does
            // not hold as UTF-8; it goes in through the blob's own handle, a piece at a time.
            sql::Statement s(*db_, insertList("zeroblob(?2)"));
            s.BindInt(1, run);
            s.BindInt(2, size);
            if (Status inserted = write(s, "recording a new run"); !inserted) {
                return inserted;
            }
            sql::Blob blob;
            // The blob is opened for writing on the row just inserted, named by the run's id.
            int code = blob.Open(*db_, "run_lists", "address_list", run, true);
            if (code != SQLITE_OK) {
                return sqlError(code, true, what, db_->Message());
            }
            // Bytes are collected into 64 KiB pieces before each blob write.
            constexpr size_t kPiece = 64 * 1024;
            std::string piece;
            std::int64_t written = 0;
            // A piece that would run past the reserved size is not written, so a list that grew
            // since TextSize fails instead of writing beyond its blob. With size 100 and 90
            // written, a piece of 20 bytes fails.
            const auto flush = [&] {
                if (piece.empty()) {
                    return true;
                }
                if (written + static_cast<std::int64_t>(piece.size()) > size) {
                    return false;
                }
                code = blob.Write(written, piece);
                written += static_cast<std::int64_t>(piece.size());
                piece.clear();
                return code == SQLITE_OK;
            };
            // The callback writes only once a full piece is collected, and reports a failed write
            // back to WriteListText.
            const bool whole = collect::WriteListText(list, [&](std::string_view bytes) {
                piece.append(bytes);
                return piece.size() < kPiece || flush();
            });
            // The last partial piece is written here. written != size catches a list that shrank
            // and would leave zeros at the end of its blob. A failed SQLite write is reported as
            // such, anything else as a changed list.
            if (!whole || !flush() || written != size) {
                if (code != SQLITE_OK) {
                    return sqlError(code, true, what, db_->Message());
                }
                return refused(what + ": the address list changed while it was read");
            }
            return {};
        });
}

// A run's end is a milestone, written at FULL. No changed row means no run has that id.
Status Archive::EndRun(RunId run, RunEnding ending) {
    const auto lock = hold();
    sql::Statement s(*db_, "UPDATE runs SET ended_at = ?1, ending = ?2 WHERE id = ?3");
    s.BindInt(1, now());
    s.BindText(2, endingText(ending));
    s.BindInt(3, run);
    if (Status status = write(s, "recording the end of " + runLabel(run), true); !status) {
        return status;
    }
    if (db_->Changes() == 0) {
        return refused(path_ + ": no " + runLabel(run));
    }
    return {};
}

// Clearing the end and the ending makes the run unfinished again, as LastUnfinishedRun looks for;
// resume_count goes up by one and resumed_at takes the time.
Status Archive::MarkResumed(RunId run) {
    const auto lock = hold();
    sql::Statement s(*db_,
                     "UPDATE runs SET ended_at = NULL, ending = NULL, resume_count = "
                     "resume_count + 1, resumed_at = ?1 WHERE id = ?2");
    s.BindInt(1, now());
    s.BindInt(2, run);
    if (Status status = write(s, "recording the resumption of " + runLabel(run), true); !status) {
        return status;
    }
    if (db_->Changes() == 0) {
        return refused(path_ + ": no " + runLabel(run));
    }
    return {};
}

// Starting a position again, as a resumed run does, overwrites the address and clears the ending,
// reason and end. started_at, channel, newsid and title keep what the first start and end stored.
// Positions start at 1, so a lower one is turned down before any SQL.
Status Archive::BeginAddress(RunId run, int position, std::string_view address) {
    const auto lock = hold();
    if (position < 1) {
        return refused(path_ + ": list position " + std::to_string(position) + " is below 1");
    }
    sql::Statement s(*db_,
                     "INSERT INTO addresses (run, position, address, started_at) "
                     "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (run, position) DO UPDATE SET "
                     "address = excluded.address, ending = NULL, reason = x'', ended_at = NULL");
    s.BindInt(1, run);
    s.BindInt(2, position);
    detail::BindLocal(s, 3, address, version_);
    s.BindInt(4, now());
    return write(s, "recording the start of " + positionLabel(run, position));
}

// The pages are counted before the UPDATE, from the replies already recorded, and stored with the
// outcome at FULL. No changed row means BeginAddress never ran for this run and position.
Status Archive::EndAddress(RunId run, int position, const AddressOutcome& outcome) {
    const auto lock = hold();
    Result<int> pages = pagesOf(run, position);
    if (!pages) {
        return pages.error();
    }
    sql::Statement s(*db_,
                     "UPDATE addresses SET channel = ?1, newsid = ?2, title = ?3, ending = ?4, "
                     "reason = ?5, ended_at = ?6, pages = ?9 WHERE run = ?7 AND position = ?8");
    detail::BindLocal(s, 1, outcome.key.channel, version_);
    detail::BindLocal(s, 2, outcome.key.newsid, version_);
    detail::BindLocal(s, 3, outcome.title, version_);
    s.BindText(4, EndingName(outcome.ending));
    detail::BindLocal(s, 5, outcome.reason, version_);
    s.BindInt(6, now());
    s.BindInt(7, run);
    s.BindInt(8, position);
    s.BindInt(9, *pages);
    if (Status status = write(s, "recording the end of " + positionLabel(run, position), true);
        !status) {
        return status;
    }
    if (db_->Changes() == 0) {
        return refused(path_ + ": no address at " + positionLabel(run, position));
    }
    return {};
}

// Needs no archive, so a body can be encoded before the archive's lock is taken and handed to
// RecordReply with its PreparedBody.
PreparedBody PrepareBody(std::string_view body) {
    // Too large to be recorded at all: RecordReply refuses it.
    if (body.size() > detail::kLargestBody) {
        // An empty PreparedBody; RecordReply checks reply.body's size itself and refuses the reply
        // before using it.
        return {};
    }
    detail::EncodedBody encoded = detail::EncodeBody(body);
    const int encoding = static_cast<int>(encoded.encoding);
    // The check is taken over the original body and its encoding, and UnpackReply computes it
    // again after decoding to compare.
    return {std::move(encoded.bytes), encoding, detail::BodyCheck(body, encoding)};
}

// A stopped reply is not encoded, since the overload it goes to refuses it anyway.
Result<int> Archive::RecordReply(RunId run, int position, std::string_view address,
                                 const collect::PageReply& reply) {
    if (reply.stopped) {
        return RecordReply(run, position, address, reply, PreparedBody{});
    }
    return RecordReply(run, position, address, reply, PrepareBody(reply.body));
}

// body must be what PrepareBody made from reply.body: the stored size comes from reply.body, and a
// body of another size shows only on reading, as damage.
Result<int> Archive::RecordReply(RunId run, int position, std::string_view address,
                                 const collect::PageReply& reply, const PreparedBody& body) {
    const auto lock = hold();
    if (reply.stopped) {
        return refused(path_ + ": a fetch ended by a stop is not recorded");
    }
    if (reply.body.size() > detail::kLargestBody) {
        return refused(path_ + ": a reply body of " + std::to_string(reply.body.size()) +
                       " bytes is larger than the archive holds");
    }
    // Prepared once: a run records a reply a page.
    if (!recordReply_ || recordReply_->Code() != SQLITE_OK) {
        // The INSERT numbers the reply one above the highest sequence of its run and position, so
        // replies 1 and 2 make the next one 3, and the first one is 1. RETURNING hands back that
        // number and the row's id.
        recordReply_ = std::make_unique<sql::Statement>(
            *db_,
            "INSERT INTO replies (run, position, sequence, address, fetched_at, "
            "received, status, retry_after, body, body_encoding, body_size, body_check) VALUES "
            "(?1, ?2, (SELECT "
            "COALESCE(MAX(sequence), 0) + 1 FROM replies WHERE run = ?1 AND position = "
            "?2), ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) RETURNING sequence, id");
    }
    // The reply and its comments in the index are one transaction: the index never lacks a
    // recorded reply, nor holds one that was not recorded.
    const bool indexing = indexCurrent_;
    if (indexing) {
        // BEGIN IMMEDIATE takes the write lock at once, so a busy file fails here rather than
        // after the reply is inserted.
        if (const int begun = db_->Execute("BEGIN IMMEDIATE"); begun != SQLITE_OK) {
            return sqlError(begun, true,
                            path_ + ": recording a reply of " + positionLabel(run, position),
                            db_->Message());
        }
    }
    sql::Statement& s = *recordReply_;
    const Millis fetchedAt = now();
    s.BindInt(1, run);
    s.BindInt(2, position);
    s.BindBytes(3, address);
    s.BindInt(4, fetchedAt);
    s.BindInt(5, reply.received ? 1 : 0);
    s.BindInt(6, reply.status);
    // Anything below -1 is stored as -1, the lowest value readPacked accepts.
    s.BindInt(7, reply.retryAfterSeconds < -1 ? -1 : reply.retryAfterSeconds);
    s.BindBytes(8, body.bytes);
    s.BindInt(9, body.encoding);
    s.BindInt(10, static_cast<std::int64_t>(reply.body.size()));
    s.BindInt(11, body.check);
    int sequence = 0;
    std::int64_t id = 0;
    int code = s.Code();
    if (code == SQLITE_OK) {
        code = s.Step();
        if (code == SQLITE_ROW) {
            sequence = static_cast<int>(s.ColumnInt(0));
            id = s.ColumnInt(1);
            // The second step finishes the INSERT after its one RETURNING row; only SQLITE_DONE
            // counts as recorded.
            code = s.Step();
        }
    }
    // The message is kept before Reset and ROLLBACK, which could replace it; the rollback ends the
    // transaction begun above when indexing.
    if (code != SQLITE_DONE) {
        const std::string message = db_->Message();
        s.Reset();
        if (db_->InTransaction()) {
            db_->Execute("ROLLBACK");
        }
        return sqlError(code, true,
                        path_ + ": recording a reply of " + positionLabel(run, position), message);
    }
    // Reset before indexing and committing, so the kept statement is no longer in progress on the
    // connection.
    s.Reset();
    if (indexing) {
        // The reply's comments are indexed inside the same transaction, and only a successful
        // COMMIT makes both lasting.
        Status indexed = indexReply(id, run, position, fetchedAt, address, reply);
        if (indexed) {
            if (code = db_->Execute("COMMIT"); code != SQLITE_OK) {
                indexed = sqlError(code, true,
                                   path_ + ": recording a reply of " + positionLabel(run, position),
                                   db_->Message());
            }
        }
        if (!indexed) {
            if (db_->InTransaction()) {
                db_->Execute("ROLLBACK");
            }
            return indexed.error();
        }
    }
    // The reply's sequence within its run and position, as numbered by the INSERT.
    return sequence;
}

// A written file is a milestone, recorded at FULL; a negative size is turned down before any SQL.
Status Archive::RecordFile(RunId run, int position, std::string_view path, std::int64_t size) {
    const auto lock = hold();
    if (size < 0) {
        return refused(path_ + ": a file of negative size");
    }
    sql::Statement s(*db_,
                     "INSERT INTO files (run, position, path, size, written_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    s.BindInt(1, run);
    s.BindInt(2, position);
    detail::BindLocal(s, 3, path, version_);
    s.BindInt(4, size);
    s.BindInt(5, now());
    return write(s, "recording a file of " + positionLabel(run, position), true);
}

// Deletes every row of that path at that run and position; deleting nothing is no error.
Status Archive::ForgetFile(RunId run, int position, std::string_view path) {
    const auto lock = hold();
    sql::Statement s(*db_, "DELETE FROM files WHERE run = ?1 AND position = ?2 AND path = ?3");
    s.BindInt(1, run);
    s.BindInt(2, position);
    detail::BindLocal(s, 3, path, version_);
    return write(s, "forgetting a file of " + positionLabel(run, position), true);
}

// The newest run still open or ended by a stop; finished and failed runs are never given. No such
// run gives an empty optional, and a damaged row is reported rather than skipped.
Result<std::optional<RunRecord>> Archive::LastUnfinishedRun(bool withList) {
    const auto lock = hold();
    sql::Statement s(*db_, "SELECT " + runColumns(version_, withList) +
                               " FROM runs WHERE ended_at IS NULL OR ending = 'stopped' "
                               "ORDER BY id DESC LIMIT 1");
    const int code = s.Step();
    if (code == SQLITE_DONE) {
        return std::optional<RunRecord>();
    }
    if (code != SQLITE_ROW) {
        return sqlError(code, false, path_, db_->Message());
    }
    Result<RunRecord> run = readRun(s, path_, version_);
    if (!run) {
        return run.error();
    }
    return std::optional<RunRecord>(std::move(*run));
}

// Binds the run as ?1 and leaves the statement on its row for the caller to read; no row means no
// such run.
Status Archive::stepToRun(sql::Statement& s, RunId run) {
    s.BindInt(1, run);
    const int code = s.Step();
    if (code == SQLITE_DONE) {
        return refused(path_ + ": no " + runLabel(run));
    }
    if (code != SQLITE_ROW) {
        return sqlError(code, false, path_, db_->Message());
    }
    return {};
}

// withList false reads the list as empty, which keeps a large list from being read when only the
// run's other columns are needed.
Result<RunRecord> Archive::Run(RunId run, bool withList) {
    const auto lock = hold();
    sql::Statement s(*db_, "SELECT " + runColumns(version_, withList) + " FROM runs WHERE id = ?1");
    if (Status found = stepToRun(s, run); !found) {
        return found.error();
    }
    return readRun(s, path_, version_);
}

// Only whether the run exists, without reading or checking any of its columns.
Status Archive::runExists(RunId run) {
    const auto lock = hold();
    sql::Statement s(*db_, "SELECT 1 FROM runs WHERE id = ?1");
    return stepToRun(s, run);
}

// Runs in order of id; the first damaged row ends the whole read with its error.
Result<std::vector<RunRecord>> Archive::Runs(bool withLists) {
    const auto lock = hold();
    sql::Statement s(*db_, "SELECT " + runColumns(version_, withLists) + " FROM runs ORDER BY id");
    std::vector<RunRecord> runs;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        Result<RunRecord> run = readRun(s, path_, version_);
        if (!run) {
            return run.error();
        }
        runs.push_back(std::move(*run));
    }
    if (code != SQLITE_DONE) {
        return sqlError(code, false, path_, db_->Message());
    }
    return runs;
}

// One prepared statement, bound and reset for each run; a run with no replies, or an id with no
// run, adds 0.
Result<std::int64_t> Archive::ReplyCount(const std::vector<RunId>& runs) {
    sql::Statement count(*db_, "SELECT count(*) FROM replies WHERE run = ?1");
    std::int64_t total = 0;
    for (RunId run : runs) {
        count.BindInt(1, run);
        if (count.Step() != SQLITE_ROW) {
            return Error{ErrorKind::ReadFailed, "cannot count the replies of run " +
                                                    std::to_string(run) + ": " + db_->Message()};
        }
        total += count.ColumnInt(0);
        count.Reset();
    }
    return total;
}

// Counts the different comment pages among the received 2xx replies of one address, so pages 1, 2
// and 2 count as 2. An address that CommentPageOf gives no page for adds nothing.
Result<int> Archive::pagesOf(RunId run, int position) {
    sql::Statement s(
        *db_,
        "SELECT address FROM replies WHERE run = ?1 AND position = ?2 AND received = 1 "
        "AND status BETWEEN 200 AND 299");
    s.BindInt(1, run);
    s.BindInt(2, position);
    std::set<int> pages;
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        if (const std::optional<int> page = detail::CommentPageOf(s.ColumnBytes(0))) {
            pages.insert(*page);
        }
    }
    if (code != SQLITE_DONE) {
        return sqlError(code, false, path_, db_->Message());
    }
    return static_cast<int>(pages.size());
}

// Archives before version 4 have no pages and records columns, so nothing is counted there.
Result<bool> Archive::CountsKept() {
    const auto lock = hold();
    if (version_ < 4) {
        return false;
    }
    return indexHoldsEveryReply();
}

// The run is read first, so an unknown run is refused rather than given as an empty list.
Result<std::vector<AddressRecord>> Archive::Addresses(RunId run) {
    const auto lock = hold();
    if (Result<RunRecord> found = Run(run); !found) {
        return found.error();
    }
    std::vector<AddressRecord> addresses;
    {
        sql::Statement s(*db_,
                         std::string("SELECT position, address, channel, newsid, title, ending, "
                                     "reason, started_at, ended_at") +
                             (version_ >= 4 ? ", pages, records" : "") +
                             " FROM addresses WHERE run = ?1 ORDER BY position");
        s.BindInt(1, run);
        int code;
        while ((code = s.Step()) == SQLITE_ROW) {
            RowReader row(s, path_ + ": an address of " + runLabel(run));
            AddressRecord a;
            a.position = row.SmallInt(0, "its list position", 1);
            a.address = row.Local(1, "address", version_);
            a.key.channel = row.Local(2, "channel", version_);
            a.key.newsid = row.Local(3, "newsid", version_);
            a.title = row.Local(4, "title", version_);
            a.ending = row.AddressEndingAt(5);
            a.reason = row.Local(6, "reason", version_);
            a.startedAt = row.Int(7, "its start");
            a.endedAt = row.OptionalInt(8, "its end");
            if (version_ >= 4) {
                a.pages = row.SmallInt(9, "its pages", 0);
                a.records = row.Int(10, "its records", 0);
            }
            // An address in progress has its pages counted at its end; until then they are
            // counted here, from its replies' addresses.
            if (row.Ok() && version_ >= 4 && !a.ending) {
                Result<int> pages = pagesOf(run, a.position);
                if (!pages) {
                    return pages.error();
                }
                a.pages = *pages;
            }
            // Checked after the pages, so an address whose row is already damaged is reported for
            // its first bad column.
            if (a.endedAt.has_value() != a.ending.has_value()) {
                row.Fail("its end time and its ending contradict each other");
            }
            // Rows come ordered by position, so a position not above the one before appears twice.
            if (row.Ok() && !addresses.empty() && addresses.back().position >= a.position) {
                row.Fail("list position " + std::to_string(a.position) + " appears twice");
            }
            if (!row.Ok()) {
                return row.Problem();
            }
            addresses.push_back(std::move(a));
        }
        if (code != SQLITE_DONE) {
            return sqlError(code, false, path_, db_->Message());
        }
    }

    // Files come ordered by position, and owner only moves forward, so each file is matched to its
    // address in one pass; a file at a position with no address is damage.
    auto owner = addresses.begin();
    if (Status files = EachFile(
            run,
            [&](FileRecord& f) -> std::string {
                while (owner != addresses.end() && owner->position < f.position) {
                    ++owner;
                }
                if (owner == addresses.end() || owner->position != f.position) {
                    return "list position " + std::to_string(f.position) + " has no address";
                }
                // The record is moved out of the callback's argument, which EachFile does not use
                // afterwards.
                owner->files.push_back(std::move(f));
                return {};
            });
        !files) {
        return files.error();
    }
    return addresses;
}

// Reads only positions and endings, for callers that need to know which addresses are done without
// their texts or files.
Status Archive::EachAddressEnding(
    RunId run, const std::function<void(int, std::optional<AddressEnding>)>& each) {
    const auto lock = hold();
    if (Result<RunRecord> found = Run(run); !found) {
        return found.error();
    }
    sql::Statement s(*db_,
                     "SELECT position, ending FROM addresses WHERE run = ?1 ORDER BY position");
    s.BindInt(1, run);
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        RowReader row(s, path_ + ": an address of " + runLabel(run));
        const int position = row.SmallInt(0, "its list position", 1);
        const std::optional<AddressEnding> ending = row.AddressEndingAt(1);
        if (!row.Ok()) {
            return row.Problem();
        }
        each(position, ending);
    }
    if (code != SQLITE_DONE) {
        return sqlError(code, false, path_, db_->Message());
    }
    return {};
}

// A non-empty text from each names what is wrong with the file record and ends the read as damage,
// with the file's label in front.
Status Archive::EachFile(RunId run, const std::function<std::string(FileRecord&)>& each) {
    const auto lock = hold();
    sql::Statement s(*db_,
                     "SELECT position, path, size, written_at FROM files WHERE run = ?1 "
                     "ORDER BY position, id");
    s.BindInt(1, run);
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
        RowReader row(s, path_ + ": a file of " + runLabel(run));
        FileRecord f;
        f.position = row.SmallInt(0, "its list position", 1);
        f.path = row.Local(1, "path", version_);
        f.size = row.Int(2, "its size", 0);
        f.writtenAt = row.Int(3, "its time");
        if (row.Ok()) {
            if (std::string wrong = each(f); !wrong.empty()) {
                row.Fail(wrong);
            }
        }
        if (!row.Ok()) {
            return row.Problem();
        }
    }
    if (code != SQLITE_DONE) {
        return sqlError(code, false, path_, db_->Message());
    }
    return {};
}

// A cursor runs a fresh one-row query for every step (keyed on the last row it gave), so it
// never keeps a statement in progress, which would hold back the commits of this connection.
struct ReplyCursor::State {
    // The archive's connection, owned by the archive, which must outlive the cursor.
    sql::Database* db = nullptr;
    // The archive's own lock: the cursor reads through its connection.
    std::recursive_mutex* guard = nullptr;
    // The archive's path, for messages.
    std::string file;
    // One prepared query, reset after every row so no statement stays in progress between calls.
    sql::Statement statement;
    // True for the cursor of one run and position, ordered by sequence; false for the one over
    // several runs, ordered by id.
    bool onePosition = false;
    std::vector<RunId> runs;
    // The index in runs of the run being read; once it passes the end, the cursor is done.
    size_t runIndex = 0;
    int position = 0;
    // Both start at the lowest value, so the first query finds the first row.
    std::int64_t lastSequence = INT64_MIN;
    std::int64_t lastId = INT64_MIN;
    // The last sequence given for each run and position; a missing entry reads as 0, below every
    // sequence, which starts at 1.
    std::map<std::pair<RunId, int>, std::int64_t> lastSequenceOf;
    // Set once the cursor has ended or failed; every later call gives no reply.
    bool finished = false;
};

namespace {

// Fourteen columns, 0 to 13; the last one says whether the reply's run and position have an
// address row.
constexpr const char* kReplyColumns =
    "r.id, r.run, r.position, r.sequence, r.address, r.fetched_at, r.received, r.status, "
    "r.retry_after, r.body, r.body_encoding, r.body_size, r.body_check, EXISTS (SELECT 1 FROM "
    "addresses a WHERE a.run = r.run "
    "AND "
    "a.position = r.position)";

// The reply's row with its body as stored; what is wrong with its columns before the body.
Result<PackedReply> readPacked(const sql::Statement& s, const std::string& file) {
    // Checks every column but leaves the body packed; decoding and its checks are left to
    // UnpackReply.
    PackedReply p;
    p.where = file + ": reply " + std::to_string(s.ColumnInt(0));
    RowReader row(s, p.where);
    StoredReply& r = p.stored;
    r.id = row.Int(0, "its id");
    r.run = row.Int(1, "its run");
    r.position = row.SmallInt(2, "its list position", 1);
    r.sequence = row.SmallInt(3, "its sequence number", 1);
    r.address = row.Bytes(4, "address");
    r.fetchedAt = row.Int(5, "its time");
    // received must be exactly 0 or 1.
    r.reply.received = row.Int(6, "its received flag", 0, 1) == 1;
    r.reply.status = row.SmallInt(7, "its status", 0, 999);
    r.reply.retryAfterSeconds = row.SmallInt(8, "its retry time", -1);
    p.body.bytes = row.Bytes(9, "body");
    // The encoding must be 0, 1 or 2; the body is decoded as that encoding by DecodeBody.
    p.body.encoding = row.SmallInt(10, "its body encoding", 0, 2);
    p.size = row.Int(11, "its body size", 0);
    p.body.check = row.Int(12, "its checksum");
    if (!row.Ok()) {
        return row.Problem();
    }
    // Read without RowReader, since EXISTS always gives 0 or 1.
    p.hasAddress = s.ColumnInt(13) != 0;
    return p;
}

// Reads the row, then decodes its body, for readers of one reply at a time.
Result<StoredReply> readReply(const sql::Statement& s, const std::string& file) {
    Result<PackedReply> packed = readPacked(s, file);
    if (!packed) {
        return packed.error();
    }
    return UnpackReply(std::move(*packed));
}

}  // namespace

// The body must decode to its recorded size, then match its checksum, and the reply must belong to
// an address; the first test that fails is reported as damage.
Result<StoredReply> UnpackReply(PackedReply packed) {
    StoredReply& r = packed.stored;
    std::string problem;
    if (std::optional<std::string> body =
            detail::DecodeBody(packed.body.bytes, packed.body.encoding, packed.size)) {
        r.reply.body = std::move(*body);
    } else {
        problem = "its body does not unpack to its recorded size";
    }
    if (problem.empty() &&
        packed.body.check != detail::BodyCheck(r.reply.body, packed.body.encoding)) {
        problem = "its body is not the one recorded (checksum differs)";
    }
    if (problem.empty() && !packed.hasAddress) {
        problem = positionLabel(r.run, r.position) + " has no address";
    }
    if (!problem.empty()) {
        return damaged(packed.where + ": " + problem);
    }
    return std::move(r);
}

// The cursor owns its State, so moving a cursor keeps its place and its query.
ReplyCursor::ReplyCursor(std::unique_ptr<State> state) : state_(std::move(state)) {}
ReplyCursor::ReplyCursor(ReplyCursor&&) noexcept = default;
ReplyCursor& ReplyCursor::operator=(ReplyCursor&&) noexcept = default;
ReplyCursor::~ReplyCursor() = default;

// A reply that fails to unpack ends the cursor, as a failed read does in NextPacked.
Result<std::optional<StoredReply>> ReplyCursor::Next() {
    Result<std::optional<PackedReply>> packed = NextPacked();
    if (!packed) {
        return packed.error();
    }
    if (!packed->has_value()) {
        return std::optional<StoredReply>();
    }
    Result<StoredReply> reply = UnpackReply(std::move(**packed));
    if (!reply) {
        // finished is shared with NextPacked, so it is set under the archive's lock.
        const std::lock_guard lock(*state_->guard);
        state_->finished = true;
        return reply.error();
    }
    return std::optional<StoredReply>(std::move(*reply));
}

// Each call binds where the last row left off and runs the query for one more row. One position:
// ?3 and ?4 are the last sequence and id, and no row ends the cursor. Several runs: ?1 is the
// current run and ?2 the last id, and no row moves to the next run with the id from its lowest
// again.
Result<std::optional<PackedReply>> ReplyCursor::NextPacked() {
    State& st = *state_;
    const std::lock_guard lock(*st.guard);
    while (!st.finished) {
        sql::Statement& s = st.statement;
        if (st.onePosition) {
            s.BindInt(3, st.lastSequence);
            s.BindInt(4, st.lastId);
        } else {
            if (st.runIndex >= st.runs.size()) {
                break;
            }
            s.BindInt(1, st.runs[st.runIndex]);
            s.BindInt(2, st.lastId);
        }
        const int code = s.Step();
        if (code == SQLITE_DONE) {
            s.Reset();
            if (st.onePosition) {
                break;
            }
            ++st.runIndex;
            st.lastId = INT64_MIN;
            continue;
        }
        if (code != SQLITE_ROW) {
            const std::string message = st.db->Message();
            s.Reset();
            st.finished = true;
            return sqlError(code, false, st.file, message);
        }
        Result<PackedReply> packed = readPacked(s, st.file);
        s.Reset();
        if (!packed) {
            st.finished = true;
            return packed.error();
        }
        const StoredReply* reply = &packed->stored;
        // Creates the entry at 0 on the first reply of its run and position. Over several runs,
        // rows come in order of id, so ids 10 with sequence 2 and 11 with sequence 1 of the same
        // address count as a repeat.
        std::int64_t& last = st.lastSequenceOf[{reply->run, reply->position}];
        if (last != 0 && reply->sequence <= last) {
            st.finished = true;
            return damaged(st.file + ": reply " + std::to_string(reply->id) + " of " +
                           positionLabel(reply->run, reply->position) +
                           " repeats sequence number " + std::to_string(reply->sequence));
        }
        last = reply->sequence;
        // lastSequence and lastId are where the next query starts.
        st.lastSequence = reply->sequence;
        st.lastId = reply->id;
        return std::optional<PackedReply>(std::move(*packed));
    }
    st.finished = true;
    return std::optional<PackedReply>();
}

// The run must exist; ?1 and ?2 are bound once here, and ?3 and ?4 are bound by each step.
Result<ReplyCursor> Archive::Replies(RunId run, int position) {
    const auto lock = hold();
    if (Status found = runExists(run); !found) {
        return found.error();
    }
    auto state = std::make_unique<ReplyCursor::State>();
    state->db = db_.get();
    state->guard = guard_.get();
    state->file = path_;
    state->onePosition = true;
    state->position = position;
    state->statement = sql::Statement(
        *db_, std::string("SELECT ") + kReplyColumns +
                  " FROM replies r WHERE r.run = ?1 AND r.position = ?2 AND (r.sequence > ?3 "
                  "OR (r.sequence = ?3 AND r.id > ?4)) ORDER BY r.sequence, r.id LIMIT 1");
    if (state->statement.Code() != SQLITE_OK) {
        return sqlError(state->statement.Code(), false, path_, db_->Message());
    }
    state->statement.BindInt(1, run);
    state->statement.BindInt(2, position);
    return ReplyCursor(std::move(state));
}

// Every run must exist before a cursor is made. throughId is bound once and fixes the last id
// read, so replies recorded after the cursor is made are not seen; LastReplyId gives the value
// that covers all replies recorded so far.
Result<ReplyCursor> Archive::Replies(const std::vector<RunId>& runs, std::int64_t throughId) {
    const auto lock = hold();
    for (RunId run : runs) {
        if (Result<RunRecord> found = Run(run); !found) {
            return found.error();
        }
    }
    auto state = std::make_unique<ReplyCursor::State>();
    state->db = db_.get();
    state->guard = guard_.get();
    state->file = path_;
    state->runs = runs;
    state->statement =
        sql::Statement(*db_, std::string("SELECT ") + kReplyColumns +
                                 " FROM replies r WHERE r.run = ?1 AND r.id > ?2 AND r.id <= ?3 "
                                 "ORDER BY r.id LIMIT 1");
    if (state->statement.Code() != SQLITE_OK) {
        return sqlError(state->statement.Code(), false, path_, db_->Message());
    }
    state->statement.BindInt(3, throughId);
    return ReplyCursor(std::move(state));
}

// 0 for an archive with no replies, which as a throughId gives an empty cursor.
Result<std::int64_t> Archive::LastReplyId() {
    const auto lock = hold();
    sql::Statement s(*db_, "SELECT COALESCE(MAX(id), 0) FROM replies");
    const int code = s.Step();
    if (code != SQLITE_ROW) {
        return sqlError(code, false, path_, db_->Message());
    }
    return s.ColumnInt(0);
}

// Archives before version 3 have no index, so it cannot be current.
Result<bool> Archive::IndexCurrent() {
    const auto lock = hold();
    if (version_ < 3) {
        return false;
    }
    return indexHoldsEveryReply();
}

// An id with no reply is refused; a reply whose row or body is damaged gives the damage.
Result<StoredReply> Archive::Reply(std::int64_t id) {
    const auto lock = hold();
    sql::Statement s(*db_,
                     std::string("SELECT ") + kReplyColumns + " FROM replies r WHERE r.id = ?1");
    s.BindInt(1, id);
    const int code = s.Step();
    if (code == SQLITE_DONE) {
        return refused(path_ + ": no reply " + std::to_string(id));
    }
    if (code != SQLITE_ROW) {
        return sqlError(code, false, path_, db_->Message());
    }
    return readReply(s, path_);
}

}  // namespace tidewell::archive
