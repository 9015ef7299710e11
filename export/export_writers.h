#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
// fetched_at, first_seen, last_seen, gone_since), the record's keys in their order with
// content_text after content, screen_name and user_id when the config text holds them, and
// "parsed". Keys that differ only in the letter case of A to Z are one column, named as the
// first record that had it spells it. A record key that is one of those names (or one already
// used by the record), in any letter case, gets "record_" before it. Views into the row and
// into texts held here, valid until the next Fill.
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
    // The column of a record's key, given the column names (folded) its earlier keys took.
    std::string_view columnOf(const std::string& key, std::unordered_set<std::string>& used);

    std::vector<RowColumn> list_;
    std::deque<std::string> texts_;
    // The first spelling met of each column name, by its name folded to lower case.
    std::unordered_map<std::string, std::string> spelling_;
    // The column names of the last record's keys: the next record mostly lists the same.
    std::vector<std::pair<std::string, std::string_view>> lastKeys_;
};

// The column beside "content" with its character references decoded.
inline constexpr std::string_view kContentTextColumn = "content_text";
// A text (UTF-8) with its character references decoded as the collector decodes the pages of
// the text files: the content_text column's value, and what the archive window shows.
std::string DecodedText(std::string_view utf8);

// The names of the row's place and of the columns after the record's keys.
extern const std::vector<std::string_view> kLeadingColumns;
extern const std::vector<std::string_view> kTrailingColumns;

// What every value of a column is: an integer (written as a number in every format), a point
// in time (ISO 8601 with its offset; a date-time in a workbook) or a text.
enum class ColumnType { Integer, String, DateTime };

struct ExportColumn {
    std::string name;
    ColumnType type = ColumnType::String;
};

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
    // The columns of the rows added so far in the order of a table's header, each with the
    // type that all of its values have. A record's own key is an integer column when every
    // value it has is a JSON integer of at most 15 digits (exact in a workbook's numbers), a
    // text column otherwise.
    virtual std::vector<ExportColumn> Columns() const = 0;

  protected:
    std::string problem_;
    std::int64_t shortened_ = 0;
    std::int64_t cutRows_ = 0;
};

// RFC 4180: a field in double quotes (doubled inside) when it holds a quote, comma, CR or LF.
void AppendCsvField(std::string& out, std::string_view field);

}  // namespace tidewell::exporting
