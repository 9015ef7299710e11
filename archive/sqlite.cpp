/*
 * Wraps SQLite's C handles in move-only owners: Database holds a connection, Statement a prepared
 * statement, Blob an incremental BLOB handle, and Transaction a BEGIN IMMEDIATE ... COMMIT scope
 * on a Database it only refers to. Calls return SQLite's result codes. A Statement keeps its first
 * prepare or bind failure, and Step returns that failure instead of running. Statements and Blobs
 * are meant to be finalized before their Database closes. A Transaction must not outlive the
 * Database it refers to.
 */
#include "archive/sqlite.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace tidewell::archive::sql {

Database::~Database() {
    Close();
}

// The moved-from object is left with a null handle, so its destructor closes nothing.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        Close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// sqlite3_open_v2 can hand back a handle even when it fails, so db_ is kept either way and Message
// can report why. Extended codes are switched on only when a handle exists.
int Database::Open(const std::string& path, int flags) {
    Close();
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (db_ != nullptr) {
        sqlite3_extended_result_codes(db_, 1);
    }
    return code;
}

void Database::Close() {
    if (db_ != nullptr) {
        // Statements are owned by Statement objects that must be gone by now; v2 defers the
        // close if one is not, rather than leaking the connection.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// sqlite3_exec runs every statement in the string in turn and stops at the first that fails.
int Database::Execute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

std::string Database::Message() const {
    if (db_ == nullptr) {
        return "no database";
    }
    std::string message = sqlite3_errmsg(db_);
    // The system's own words where a system call failed ("No space left on device").
    if (const int error = sqlite3_system_errno(db_); error != 0) {
        message += std::string(" (") + std::strerror(error) + ")";
    }
    return message;
}

std::int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::Changes() const {
    return sqlite3_changes(db_);
}

bool Database::InTransaction() const {
    // SQLite turns autocommit off between BEGIN and COMMIT or ROLLBACK, so a zero here means a
    // transaction is open.
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

// SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
Statement::Statement(Database& db, std::string_view sql) {
    code_ = sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (code_ == SQLITE_OK && stmt_ == nullptr) {
        code_ = SQLITE_MISUSE;  // only blanks or a comment
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), code_(other.code_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        code_ = other.code_;
    }
    return *this;
}

// Only the first failure is kept. For example, a bind to index 9 of a two-parameter statement
// gives SQLITE_RANGE, a later successful bind does not clear it, and Step returns SQLITE_RANGE.
// Reset clears nothing, so the failure stays for the statement's life.
void Statement::keep(int code) {
    if (code_ == SQLITE_OK && code != SQLITE_OK) {
        code_ = code;
    }
}

void Statement::BindInt(int index, std::int64_t value) {
    if (stmt_ != nullptr) {
        keep(sqlite3_bind_int64(stmt_, index, value));
    }
}

void Statement::BindBytes(int index, std::string_view bytes) {
    if (stmt_ != nullptr) {
        // A null pointer would bind NULL; an empty body is an empty BLOB.
        const char* data = bytes.empty() ? "" : bytes.data();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed memory may go away once the
        // call returns.
        keep(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
    }
}

void Statement::BindText(int index, std::string_view text) {
    if (stmt_ != nullptr) {
        const char* data = text.empty() ? "" : text.data();
        keep(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
}

void Statement::BindReal(int index, double value) {
    if (stmt_ != nullptr) {
        keep(sqlite3_bind_double(stmt_, index, value));
    }
}

void Statement::BindNull(int index) {
    if (stmt_ != nullptr) {
        keep(sqlite3_bind_null(stmt_, index));
    }
}

int Statement::Step() {
    if (code_ != SQLITE_OK) {
        return code_;
    }
    return sqlite3_step(stmt_);
}

// Bindings and any kept failure survive a Reset.
void Statement::Reset() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
    }
}

int Statement::ColumnType(int column) const {
    return sqlite3_column_type(stmt_, column);
}

std::int64_t Statement::ColumnInt(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::ColumnReal(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::ColumnBytes(int column) const {
    // The blob pointer is fetched before the size, as SQLite asks, because the size call could
    // otherwise convert the value first. A NULL column or an empty value yields an empty string.
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

// code_ is declared before open_, so it is set before open_ reads it. IMMEDIATE takes the write
// lock at BEGIN rather than at the first write.
Transaction::Transaction(Database& db)
    : db_(db), code_(db.Execute("BEGIN IMMEDIATE")), open_(code_ == SQLITE_OK) {}

Blob::~Blob() {
    sqlite3_blob_close(blob_);
}

int Blob::Open(Database& db, const char* table, const char* column, std::int64_t row,
               bool writable) {
    // Any handle from an earlier Open is released before the new one is made.
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    const int code =
        sqlite3_blob_open(db.Handle(), "main", table, column, row, writable ? 1 : 0, &blob_);
    if (code != SQLITE_OK) {
        // SQLite may hand back a handle even when the open failed.
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
    }
    return code;
}

std::int64_t Blob::Size() const {
    return blob_ != nullptr ? sqlite3_blob_bytes(blob_) : 0;
}

int Blob::Read(std::int64_t offset, int count, std::string& into) {
    const size_t start = into.size();
    // The string grows before the read so SQLite can write straight into it.
    into.resize(start + static_cast<size_t>(count));
    const int code = sqlite3_blob_read(blob_, into.data() + start, count, static_cast<int>(offset));
    if (code != SQLITE_OK) {
        into.resize(start);
    }
    return code;
}

int Blob::Write(std::int64_t offset, std::string_view bytes) {
    return sqlite3_blob_write(blob_, bytes.data(), static_cast<int>(bytes.size()),
                              static_cast<int>(offset));
}

Transaction::~Transaction() {
    // A failing statement can make SQLite roll back on its own, so ROLLBACK is sent only while a
    // transaction is still open.
    if (open_ && db_.InTransaction()) {
        db_.Execute("ROLLBACK");
    }
}

int Transaction::Commit() {
    if (!open_) {
        // If BEGIN failed, its code is returned. A second Commit after a successful one returns
        // SQLITE_MISUSE, because open_ is false and code_ is SQLITE_OK.
        return code_ != SQLITE_OK ? code_ : SQLITE_MISUSE;
    }
    const int code = db_.Execute("COMMIT");
    if (code == SQLITE_OK) {
        open_ = false;
    }
    // A COMMIT that failed may leave the transaction open (SQLITE_BUSY); the destructor rolls
    // it back.
    return code;
}

bool Succeeded(int code) {
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE;
}

}  // namespace tidewell::archive::sql
