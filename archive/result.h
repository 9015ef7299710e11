#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tidewell::archive {

enum class ErrorKind {
    // Not a database, or rows and structures that contradict each other.
    Damaged,
    // A SQLite file of another program.
    Foreign,
    // Written by a newer Tidewell whose schema this one does not know.
    Newer,
    // The file cannot be created or opened for writing.
    Unwritable,
    // A write did not reach the file (full disk, I/O error); nothing half-written stays.
    WriteFailed,
    // An I/O error, or a lack of memory, while reading.
    ReadFailed,
    // Another process holds the archive locked.
    Busy,
    // No such run or list position, or a value the archive cannot hold.
    Refused,
};

// A short name of the kind for messages and logs ("damaged", "foreign", ...).
const char* KindName(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Damaged;
    // One line, naming the file or the row concerned.
    std::string message;
};

// A value or the error that kept it from being read or written.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : content_(std::move(value)) {}
    Result(Error error) : content_(std::move(error)) {}

    bool ok() const { return content_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(content_); }
    const T& value() const& { return std::get<0>(content_); }
    T&& value() && { return std::get<0>(std::move(content_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(content_); }

  private:
    std::variant<T, Error> content_;
};

// The outcome of an operation without a value.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool failed_ = false;
};

}  // namespace tidewell::archive
