#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

// Small owners of SQLite's C objects. They never throw: every call hands back SQLite's result
// code, and the connection keeps the message of the last failure.
namespace tidewell::archive::sql {

class Database {
  public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file (a UTF-8 file-system path) with sqlite3_open_v2's flags; extended result
    // codes are on from here on. Closes what was open before.
    int Open(const std::string& path, int flags);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }

    // Runs statements that return no rows.
    int Execute(const char* sql);
    // The message of the last failed call on this connection.
    std::string Message() const;
    std::int64_t LastInsertId() const;
    int Changes() const;
    // True while a transaction is open (autocommit is off).
    bool InTransaction() const;

  private:
    sqlite3* db_ = nullptr;
};

// A prepared statement. Binding failures are kept and returned by the next Step.
class Statement {
  public:
    Statement() = default;
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_OK when the statement was prepared.
    int Code() const { return code_; }

    // Parameters count from 1.
    void BindInt(int index, std::int64_t value);
    // Bytes bind as a BLOB (an empty one too, never NULL); text as TEXT.
    void BindBytes(int index, std::string_view bytes);
    void BindText(int index, std::string_view text);
    void BindReal(int index, double value);
    void BindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or the failure.
    int Step();
    // Ends the current pass so that the statement holds no read lock; bindings stay.
    void Reset();

    // Columns count from 0. Type is SQLITE_INTEGER, SQLITE_BLOB, SQLITE_TEXT, SQLITE_NULL ...
    int ColumnType(int column) const;
    std::int64_t ColumnInt(int column) const;
    double ColumnReal(int column) const;
    // The bytes of a BLOB or TEXT column.
    std::string ColumnBytes(int column) const;

  private:
    void keep(int code);

    sqlite3_stmt* stmt_ = nullptr;
    int code_ = 0;
};

// A handle on one BLOB or TEXT value of a row, read or written a piece at a time without the
// value being loaded whole. It expires when the row changes; reopen it then.
class Blob {
  public:
    Blob() = default;
    ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // The column of the table's row (its rowid) for reading, or for writing when writable.
    int Open(Database& db, const char* table, const char* column, std::int64_t row, bool writable);
    // The value's bytes.
    std::int64_t Size() const;
    // Appends `count` bytes from `offset` on to `into` (left as it was on a failure).
    int Read(std::int64_t offset, int count, std::string& into);
    // Overwrites bytes from `offset` on; a value never grows this way.
    int Write(std::int64_t offset, std::string_view bytes);

  private:
    sqlite3_blob* blob_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when dropped without a successful Commit.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The result of BEGIN.
    int Code() const { return code_; }
    int Commit();

  private:
    Database& db_;
    int code_;
    bool open_;
};

// True for SQLITE_OK, SQLITE_ROW and SQLITE_DONE.
bool Succeeded(int code);

}  // namespace tidewell::archive::sql
