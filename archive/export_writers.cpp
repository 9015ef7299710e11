/*
 * Writes exported archive rows as JSON Lines, CSV or an XLSX workbook, chosen by
 * ExportWriter::Create; the caller calls Add once per row, then Finish once. RowColumns::Fill
 * turns each row into named columns: the fixed leading ones, then the record's own keys, renamed
 * when they clash, then the trailing ones. JSON Lines streams each row at once through ByteOutput,
 * which gathers bytes into 1 MiB chunks for an atomic file or standard output. CSV and XLSX need
 * every column name before the first row, so Add only spools numbered cells to an unlinked
 * temporary file. Finish then writes the header and replays the spool with the cells placed in
 * ColumnSet's output order.
 */
#include "archive/export_writers.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::archive {

// The order here fixes the column numbers 0 to 7 in ColumnSet and the JSON key order, and these
// names must match the ones RowColumns::Fill pushes.
const std::vector<std::string_view> kLeadingColumns = {
    "run", "address", "channel", "newsid", "title", "page", "position", "fetched_at"};
const std::vector<std::string_view> kTrailingColumns = {"screen_name", "user_id", "parsed"};

namespace {

// True for any leading or trailing name; Fill renames a record key that hits one of these.
bool reserved(std::string_view name) {
    return std::find(kLeadingColumns.begin(), kLeadingColumns.end(), name) !=
               kLeadingColumns.end() ||
           std::find(kTrailingColumns.begin(), kTrailingColumns.end(), name) !=
               kTrailingColumns.end();
}

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the pending run of unescaped bytes that has not yet been copied to out.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // The run before the byte being escaped has to go out first, or the order of the text
        // would change.
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    // Copies the run after the last escaped byte, or the whole text when nothing needed escaping.
    out.append(text.substr(plain));
    out += '"';
}

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is taken; an unset, empty or relative value falls back to /tmp.
    return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

// Bytes to a file (through a temporary beside it) or to standard output, in large writes.
class ByteOutput {
  public:
    // An empty path means standard output, where failed_ starts false and no file is opened. The
    // reserve leaves slack above the flush threshold, so a row that is appended just below it
    // seldom makes the buffer grow again.
    explicit ByteOutput(const std::string& path) {
        if (!path.empty()) {
            file_.emplace(platform::localFromUtf8(path));
            failed_ = !file_->IsOpen();
        }
        buffer_.reserve(kBufferSize + 4096);
    }

    bool Failed() const { return failed_; }

    void Write(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= kBufferSize) {
            flush();
        }
    }
    // Buffer and Wrote form a pair: a caller appends a row straight into the buffer and must then
    // call Wrote, or the size threshold is never checked until Commit.
    std::string& Buffer() { return buffer_; }
    void Wrote() {
        if (buffer_.size() >= kBufferSize) {
            flush();
        }
    }

    // Sends out what is still buffered; for a file it then commits the temporary, which is skipped
    // once any write has failed. For standard output the final flush is all there is to do.
    bool Commit() {
        flush();
        if (file_ && !failed_) {
            failed_ = !file_->Commit();
        }
        return !failed_;
    }

  private:
    // Flush threshold of 1 MiB.
    static constexpr size_t kBufferSize = 1 << 20;

    // After a failure the remaining data is dropped, but the buffer is still cleared so memory
    // does not keep growing. For standard output, partial writes are continued, EINTR is retried,
    // and an error or a zero-byte write marks the output failed.
    void flush() {
        if (!failed_ && !buffer_.empty()) {
            if (file_) {
                failed_ = !file_->Write(buffer_);
            } else {
                size_t done = 0;
                while (done < buffer_.size()) {
                    const ssize_t n = ::write(1, buffer_.data() + done, buffer_.size() - done);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n <= 0) {
                        failed_ = true;
                        break;
                    }
                    done += static_cast<size_t>(n);
                }
            }
        }
        buffer_.clear();
    }

    std::optional<platform::AtomicFileWriter> file_;
    std::string buffer_;
    bool failed_ = false;
};

// Writes one JSON object per line, with keys in Fill's order. A column flagged json is inserted
// raw (run, page, position and record fields marked json); every other column is quoted as a
// string.
class JsonLinesWriter : public ExportWriter {
  public:
    explicit JsonLinesWriter(const ExportTarget& target) : out_(target.path) {
        if (out_.Failed()) {
            problem_ = "cannot create a file beside " + target.path;
        }
    }

    bool Add(const ExportRow& row) override {
        if (out_.Failed()) {
            return false;
        }
        columns_.Fill(row);
        // The object is built in the output buffer itself, so no per-row string is allocated.
        std::string& line = out_.Buffer();
        line += '{';
        bool first = true;
        for (const RowColumn& c : columns_.List()) {
            if (!first) {
                line += ',';
            }
            first = false;
            appendJsonString(line, c.name);
            line += ':';
            if (c.json) {
                line += c.value;
            } else {
                appendJsonString(line, c.value);
            }
        }
        line += "}\n";
        out_.Wrote();
        // A write failure shows only when a flush happens. A row can therefore return true while
        // its bytes are still buffered; Finish reports a later failure.
        if (out_.Failed()) {
            problem_ = "cannot write the export";
        }
        return !out_.Failed();
    }

    bool Finish() override {
        if (!out_.Commit()) {
            problem_ = "cannot write the export";
            return false;
        }
        return true;
    }

  private:
    ByteOutput out_;
    RowColumns columns_;
};

// Rows held back for a format whose header must name every column first: each row as its
// cells (column number and text) in an unnamed temporary file.
class RowSpool {
  public:
    // The name is unlinked as soon as mkstemp opens it, so the file disappears when it is closed.
    // If any step fails, file_ stays null, Ok is false, and TableWriter::Add reports the problem.
    RowSpool() {
        std::string name = temporaryFolder() + "/tidewell-export-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::unlink(name.c_str());
            file_ = ::fdopen(fd, "w+b");
            if (file_ == nullptr) {
                ::close(fd);
            } else {
                std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
            }
        }
    }
    ~RowSpool() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    bool Ok() const { return file_ != nullptr && !failed_; }

    // Each row is stored as its cell count, then for each cell its column number, its byte length
    // and its bytes. The numbers are raw native 32-bit values that only Next reads back.
    void Put(const std::vector<std::pair<std::uint32_t, std::string_view>>& cells) {
        putNumber(static_cast<std::uint32_t>(cells.size()));
        for (const auto& [column, text] : cells) {
            putNumber(column);
            putNumber(static_cast<std::uint32_t>(text.size()));
            if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
                failed_ = true;
            }
        }
    }

    // Must come before the first Next. C stdio needs a flush or seek between writing and reading
    // the same stream, and the seek to 0 starts the read at the first row.
    bool Rewind() {
        if (!Ok() || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            failed_ = true;
        }
        return Ok();
    }

    // The next row's cells into cells (the vector is reused), false at the end or on failure.
    bool Next(std::vector<std::pair<std::uint32_t, std::string>>& cells, size_t& count) {
        std::uint32_t n = 0;
        // A clean end of file at a row boundary returns false without setting failed_, so Ok stays
        // true. A row cut short sets failed_.
        if (!getNumber(n)) {
            return false;
        }
        // The vector only ever grows; count, not cells.size(), tells the caller how many entries
        // belong to this row.
        if (cells.size() < n) {
            cells.resize(n);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t size = 0;
            if (!getNumber(cells[i].first) || !getNumber(size)) {
                failed_ = true;
                return false;
            }
            cells[i].second.resize(size);
            if (size > 0 && std::fread(cells[i].second.data(), 1, size, file_) != size) {
                failed_ = true;
                return false;
            }
        }
        count = n;
        return true;
    }

  private:
    void putNumber(std::uint32_t n) {
        if (file_ == nullptr || std::fwrite(&n, sizeof n, 1, file_) != 1) {
            failed_ = true;
        }
    }
    bool getNumber(std::uint32_t& n) {
        return file_ != nullptr && std::fread(&n, sizeof n, 1, file_) == 1;
    }

    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// The columns met so far, numbered in the order first seen; the output's order puts the
// record's keys between the row's place and the trailing columns.
class ColumnSet {
  public:
    // The leading names take numbers 0 to 7 and the trailing ones 8 to 10, so record keys are
    // numbered from 11 in the order they are first seen.
    ColumnSet() {
        for (std::string_view name : kLeadingColumns) {
            number(name);
        }
        for (std::string_view name : kTrailingColumns) {
            number(name);
        }
    }

    // Returns the number a name already has, or gives a new name the next free number. For
    // example, the first record key "likes" gets 11.
    std::uint32_t number(std::string_view name) {
        auto it = numbers_.find(std::string(name));
        if (it != numbers_.end()) {
            return it->second;
        }
        const auto n = static_cast<std::uint32_t>(names_.size());
        names_.emplace_back(name);
        numbers_.emplace(std::string(name), n);
        return n;
    }

    // Column numbers in output order.
    std::vector<std::uint32_t> Order() const {
        std::vector<std::uint32_t> order;
        const auto leading = static_cast<std::uint32_t>(kLeadingColumns.size());
        const auto trailing = static_cast<std::uint32_t>(kTrailingColumns.size());
        for (std::uint32_t i = 0; i < leading; ++i) {
            order.push_back(i);
        }
        for (auto i = leading + trailing; i < names_.size(); ++i) {
            order.push_back(i);
        }
        for (std::uint32_t i = leading; i < leading + trailing; ++i) {
            order.push_back(i);
        }
        return order;
    }
    const std::string& Name(std::uint32_t n) const { return names_[n]; }
    size_t Size() const { return names_.size(); }

  private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t> numbers_;
};

// The common part of CSV and XLSX: rows go to the spool with their column numbers.
class TableWriter : public ExportWriter {
  public:
    // cells_ holds views into columns_ and into the row. Put copies their bytes into the spool
    // before the next Fill replaces them, so the spool must be written within the same Add.
    bool Add(const ExportRow& row) override {
        if (!spool_.Ok()) {
            problem_ = "cannot write a temporary file in " + temporaryFolder();
            return false;
        }
        columns_.Fill(row);
        cells_.clear();
        for (const RowColumn& c : columns_.List()) {
            cells_.emplace_back(set_.number(c.name), c.value);
        }
        spool_.Put(cells_);
        return true;
    }

  protected:
    // Calls write with each row's cells in output order (empty views where a row has none).
    template <typename WriteRow>
    bool replay(WriteRow&& write) {
        if (!spool_.Rewind()) {
            problem_ = "cannot write a temporary file in " + temporaryFolder();
            return false;
        }
        const std::vector<std::uint32_t> order = set_.Order();
        std::vector<std::pair<std::uint32_t, std::string>> cells;
        std::vector<std::string_view> byColumn(set_.Size());
        std::vector<std::string_view> row(order.size());
        size_t count = 0;
        while (spool_.Next(cells, count)) {
            std::fill(byColumn.begin(), byColumn.end(), std::string_view());
            for (size_t i = 0; i < count; ++i) {
                // A number outside the known set is ignored instead of indexing past byColumn.
                if (cells[i].first < byColumn.size()) {
                    byColumn[cells[i].first] = cells[i].second;
                }
            }
            for (size_t i = 0; i < order.size(); ++i) {
                row[i] = byColumn[order[i]];
            }
            if (!write(row)) {
                return false;
            }
        }
        // Next also returns false on a read failure; Ok tells that apart from the normal end.
        if (!spool_.Ok()) {
            problem_ = "cannot read back a temporary file in " + temporaryFolder();
            return false;
        }
        return true;
    }

    // Column names in the same output order that replay uses for the cells.
    std::vector<std::string> header() const {
        std::vector<std::string> names;
        for (std::uint32_t n : set_.Order()) {
            names.push_back(set_.Name(n));
        }
        return names;
    }

  private:
    RowSpool spool_;
    ColumnSet set_;
    RowColumns columns_;
    std::vector<std::pair<std::uint32_t, std::string_view>> cells_;
};

// The output file is opened only in Finish, once every row has been spooled and all column names
// are known.
class CsvWriter : public TableWriter {
  public:
    explicit CsvWriter(const ExportTarget& target) : target_(target) {}

    bool Finish() override {
        ByteOutput out(target_.path);
        if (out.Failed()) {
            problem_ = "cannot create a file beside " + target_.path;
            return false;
        }
        if (target_.byteOrderMark) {
            // UTF-8 byte order mark, written only when the target asks for it.
            out.Write("\xEF\xBB\xBF");
        }
        writeLine(out, header());
        // Replay stops at the first failed flush. Commit still runs, and when it fails its message
        // replaces any problem_ set by replay.
        const bool replayed = replay([&](const std::vector<std::string_view>& row) {
            writeLine(out, row);
            return !out.Failed();
        });
        if (!out.Commit()) {
            problem_ = "cannot write the export";
            return false;
        }
        return replayed;
    }

  private:
    template <typename Fields>
    static void writeLine(ByteOutput& out, const Fields& fields) {
        std::string& line = out.Buffer();
        bool first = true;
        for (const auto& field : fields) {
            if (!first) {
                line += ',';
            }
            first = false;
            AppendCsvField(line, field);
        }
        line += "\r\n";
        out.Wrote();
    }

    ExportTarget target_;
};

// The most characters a cell of a workbook holds.
constexpr size_t kCellCharacters = 32767;
// Rows of a sheet, the header among them.
constexpr std::int64_t kSheetRows = 1048576;

// A cell's text as a workbook can hold it: U+FFFE and U+FFFF, which XML does not allow, become
// U+FFFD; "_xHHHH_", which a workbook reads as an escaped character, keeps its "_" by escaping
// it; and a text longer than a cell is cut at a character. True when it had to be cut.
bool cellText(std::string_view text, std::string& out) {
    out.clear();
    size_t characters = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The byte length of the character comes from its lead byte: for example, 0xC3 (é) gives 2
        // and 0xE2 (€) gives 3. substr below clamps a sequence cut short at the end of the text.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The count rises before the character is appended, so the 32768th character returns true
        // while out holds exactly kCellCharacters characters.
        if (++characters > kCellCharacters) {
            return true;
        }
        const std::string_view ch = text.substr(i, length);
        if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF") {
            out += "\xEF\xBF\xBD";
        } else if (lead == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
                   std::all_of(text.begin() + static_cast<long>(i) + 2,
                               text.begin() + static_cast<long>(i) + 6, [](char c) {
                                   return std::isxdigit(static_cast<unsigned char>(c));
                               })) {
            out += "_x005F_";
        } else {
            out += ch;
        }
        i += length;
    }
    return false;
}

class XlsxWriter : public TableWriter {
  public:
    explicit XlsxWriter(const ExportTarget& target) : target_(target) {}

    bool Add(const ExportRow& row) override {
        // rows_ counts every Add, including refused ones. With kSheetRows at 1048576, the
        // 1048576th record is refused, which leaves 1048575 data rows plus the header row.
        if (++rows_ >= kSheetRows) {
            problem_ = "more than " + std::to_string(kSheetRows - 1) +
                       " records, more than one sheet holds; export them as CSV or JSON Lines";
            return false;
        }
        return TableWriter::Add(row);
    }

    bool Finish() override {
        // The workbook is built under a name unique to this process beside the target, and it is
        // renamed into place only after it closes without error.
        const std::string partial = target_.path + ".partial-" + std::to_string(::getpid());
        std::string tmpdir = temporaryFolder();
        lxw_workbook_options options{};
        // In libxlsxwriter's constant-memory mode, each row is flushed as soon as a later row is
        // started, so rows must arrive in increasing order, as the replay gives them. tmpdir must
        // outlive book, which it does as a local of this method.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir.data();
        lxw_workbook* book = workbook_new_opt(partial.c_str(), &options);
        if (book == nullptr) {
            problem_ = "cannot create a file beside " + target_.path;
            return false;
        }
        lxw_worksheet* sheet = workbook_add_worksheet(book, "comments");
        lxw_format* bold = workbook_add_format(book);
        format_set_bold(bold);
        // Freezes the header row, so it stays visible while scrolling.
        worksheet_freeze_panes(sheet, 1, 0);
        bool ok = true;
        std::string text;
        lxw_col_t column = 0;
        for (const std::string& name : header()) {
            // The && stops further header writes after the first failure.
            ok = ok &&
                 worksheet_write_string(sheet, 0, column++, name.c_str(), bold) == LXW_NO_ERROR;
        }
        // Starts at 0 and is increased before each row, so the first record goes to row 1, under
        // the header.
        lxw_row_t at = 0;
        ok = ok && replay([&](const std::vector<std::string_view>& row) {
                 ++at;
                 for (size_t i = 0; i < row.size(); ++i) {
                     // An empty value leaves its cell blank instead of writing an empty string.
                     if (row[i].empty()) {
                         continue;
                     }
                     if (cellText(row[i], text)) {
                         ++shortened_;
                     }
                     if (worksheet_write_string(sheet, at, static_cast<lxw_col_t>(i), text.c_str(),
                                                nullptr) != LXW_NO_ERROR) {
                         problem_ = "cannot write row " + std::to_string(at) + " of the workbook";
                         return false;
                     }
                 }
                 return true;
             });
        // Closed even after a failure so the workbook is released. Its error counts only when
        // nothing failed earlier, which keeps the first problem_.
        const lxw_error closed = workbook_close(book);
        if (ok && closed != LXW_NO_ERROR) {
            problem_ = std::string("cannot write the workbook: ") + lxw_strerror(closed);
            ok = false;
        }
        if (ok && std::rename(partial.c_str(), target_.path.c_str()) != 0) {
            problem_ = "cannot put the workbook in place: " + std::string(std::strerror(errno));
            ok = false;
        }
        if (!ok) {
            // A failed workbook is removed. A header write that fails sets no message of its own,
            // hence the general one.
            std::remove(partial.c_str());
            if (problem_.empty()) {
                problem_ = "cannot write the workbook";
            }
        }
        return ok;
    }

  private:
    ExportTarget target_;
    std::int64_t rows_ = 0;
};

}  // namespace

// The returned view refers to text kept in texts_, which Fill clears at the start of the next row.
std::string_view RowColumns::keep(std::string text) {
    texts_.push_back(std::move(text));
    return texts_.back();
}

// Column order is the eight leading columns, the record's fields, screen_name and user_id when
// present, and parsed last. Most values are views into row, so row must outlive any use of List.
// run, page and position are flagged json so JSON Lines writes them as numbers.
void RowColumns::Fill(const ExportRow& row) {
    list_.clear();
    texts_.clear();
    list_.push_back({"run", keep(std::to_string(row.run)), true});
    list_.push_back({"address", row.address});
    list_.push_back({"channel", row.channel});
    list_.push_back({"newsid", row.newsid});
    list_.push_back({"title", row.title});
    list_.push_back({"page", keep(std::to_string(row.page)), true});
    list_.push_back({"position", keep(std::to_string(row.position)), true});
    list_.push_back({"fetched_at", row.fetchedAt});
    const size_t firstField = list_.size();
    if (row.record != nullptr) {
        for (const RecordField& f : row.record->fields) {
            std::string_view name = f.key;
            auto taken = [&](std::string_view n) {
                return reserved(n) ||
                       std::any_of(list_.begin() + static_cast<long>(firstField), list_.end(),
                                   [&](const RowColumn& c) { return c.name == n; });
            };
            // Only reserved names and earlier record keys count as taken. For example, keys
            // "title" then "record_title" become "record_title" then "record_record_title", and a
            // second key "a" becomes "record_a".
            if (taken(name)) {
                std::string renamed = "record_" + f.key;
                while (taken(renamed)) {
                    renamed = "record_" + renamed;
                }
                name = keep(std::move(renamed));
            }
            list_.push_back({name, f.value, f.json});
        }
        if (row.record->screenName) {
            list_.push_back({"screen_name", *row.record->screenName});
        }
        if (row.record->userId) {
            list_.push_back({"user_id", *row.record->userId});
        }
    }
    list_.push_back({"parsed", row.markers ? "markers" : "json"});
}

void AppendCsvField(std::string& out, std::string_view field) {
    // A field is quoted only when it holds a quote, comma, CR or LF, and inner quotes are doubled.
    // For example, He said "hi" becomes "He said ""hi""".
    if (field.find_first_of("\",\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

std::unique_ptr<ExportWriter> ExportWriter::Create(ExportFormat format,
                                                   const ExportTarget& target) {
    switch (format) {
        case ExportFormat::JsonLines:
            return std::make_unique<JsonLinesWriter>(target);
        case ExportFormat::Csv:
            return std::make_unique<CsvWriter>(target);
        case ExportFormat::Xlsx:
            return std::make_unique<XlsxWriter>(target);
    }
    // Reached only with a format value outside the three enumerators.
    return nullptr;
}

}  // namespace tidewell::archive
