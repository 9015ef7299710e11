#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/export_rows.h"

// The export's file formats. Every one is UTF-8 and holds every field exactly.
namespace tidewell::exporting {

enum class ExportFormat { JsonLines, Csv, Xlsx };

struct ExportTarget {
    // The file (UTF-8), written through a temporary file beside it and put in place only
    // when whole; empty for standard output (not for XLSX).
    std::string path;
    // CSV: a UTF-8 byte order mark first, for spreadsheet programs that need one.
    bool byteOrderMark = false;
};

// The columns of a row: its place (run, address, channel, newsid, title, page, position,
// fetched_at), the record's keys in their order, screen_name and user_id when the config text
// holds them, and "parsed". A record key that is one of those names (or one already used) gets
// "record_" before it. Views into the row and into texts held here, valid until the next Fill.
struct RowColumn {
    std::string_view name;
    std::string_view value;
    // The value is JSON text (a number, true, false, null, an object or an array).
    bool json = false;
};

class RowColumns {
  public:
    void Fill(const ExportRow& row);
    const std::vector<RowColumn>& List() const { return list_; }

  private:
    std::string_view keep(std::string text);

    std::vector<RowColumn> list_;
    std::deque<std::string> texts_;
};

// The names of the row's place and of the columns after the record's keys.
extern const std::vector<std::string_view> kLeadingColumns;
extern const std::vector<std::string_view> kTrailingColumns;

// Writes rows in one format. JSON Lines go out as they come; CSV and XLSX hold them back in a
// temporary file until Finish, because their header names every key any record has.
class ExportWriter : public RowSink {
  public:
    // For standard output, screen is what a chunk of whole lines becomes before it is written
    // (on a terminal, its control characters made harmless); a file gets the bytes as they are.
    using Screen = std::function<std::string(std::string_view)>;
    static std::unique_ptr<ExportWriter> Create(ExportFormat format, const ExportTarget& target,
                                                Screen screen = nullptr);

    // Writes what is held back and puts the file in place; false when anything failed.
    virtual bool Finish() = 0;
    // Why the last call failed (one line, UTF-8).
    const std::string& Problem() const { return problem_; }
    // Cell texts that had to be shortened to fit the format (XLSX holds 32 767 characters).
    std::int64_t ShortenedCells() const { return shortened_; }
    // Records with more fields than the format holds, written with the columns that fit (an
    // XLSX sheet holds 16 384).
    std::int64_t CutRows() const { return cutRows_; }

  protected:
    std::string problem_;
    std::int64_t shortened_ = 0;
    std::int64_t cutRows_ = 0;
};

// RFC 4180: a field in double quotes (doubled inside) when it holds a quote, comma, CR or LF.
void AppendCsvField(std::string& out, std::string_view field);

}  // namespace tidewell::exporting
