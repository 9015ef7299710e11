/*
 * Turns export rows into JSON Lines, CSV or XLSX output. RowColumns::Fill first flattens each row
 * into named column values: the leading place columns, then the record's keys renamed away from
 * reserved names, then the trailing columns. JSON Lines writes each row at once through ByteOutput
 * and reuses the text of a reply's shared place. CSV and XLSX need every column before the header,
 * so TableWriter spools rows with their ColumnCatalog numbers to a temporary file and replays them
 * in Finish; CsvWriter then writes through ByteOutput and XlsxWriter through libxlsxwriter. Add is
 * called per row, then Finish once; Columns reports the columns met and their types.
 */
#include "export/export_writers.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "export/detail/json_text.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "text/entities.h"

namespace tidewell::exporting {

// The order here is relied on: Fill pushes the leading values in this order, ColumnCatalog numbers
// them 0 to 10 by it, and TableWriter::isPlace takes index 6 as position.
const std::vector<std::string_view> kLeadingColumns = {
    "run",      "address",    "channel",    "newsid",    "title",     "page",
    "position", "fetched_at", "first_seen", "last_seen", "gone_since"};
// Always written last, after the record's keys; a record key spelled like any of these, in any
// letter case, is renamed with a "record_" prefix.
const std::vector<std::string_view> kTrailingColumns = {"screen_name", "user_id", "parsed"};

namespace {

// A column name with the letters A to Z made lower case: names equal so are one column.
std::string foldedName(std::string_view name) {
    std::string folded(name);
    // Only ASCII letters are folded, byte by byte, so bytes of UTF-8 sequences pass unchanged
    // while "Mid" and "MID" both fold to "mid".
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// Compares exactly, so callers pass the folded name; every listed name is already lower case.
bool reserved(std::string_view name) {
    return std::find(kLeadingColumns.begin(), kLeadingColumns.end(), name) !=
               kLeadingColumns.end() ||
           std::find(kTrailingColumns.begin(), kTrailingColumns.end(), name) !=
               kTrailingColumns.end();
}

std::string temporaryFolder() {
    // TMPDIR is taken only when it is an absolute path; when it is relative or unset, /tmp is
    // used.
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

// Bytes to a file or to standard output, in large writes. A file is written under a
// temporary name beside it and takes its name only when whole, so that a failed export never
// replaces an earlier one. It is not flushed to the disk first: an export can be made again
// from the archive at any time, and a flush of hundreds of megabytes costs more than the
// export itself.
class ByteOutput {
  public:
    // With an empty path the bytes go to standard output (descriptor 1). Otherwise a temporary
    // file named after the path plus ".partial-" and the process id is created, e.g.
    // out.csv.partial-4242, and Failed() tells at once whether it opened.
    ByteOutput(const ExportTarget& target, ExportWriter::Screen screen)
        : path_(target.path), screen_(std::move(screen)) {
        const std::string& path = target.path;
        if (!path.empty()) {
            temp_ = path + ".partial-" + std::to_string(::getpid());
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            failed_ = fd_ < 0;
        }
        // Reserved past the flush threshold, since an append may carry the buffer beyond it before
        // the flush runs.
        buffer_.reserve(kBufferSize + 4096);
    }
    // An output that was never committed loses its temporary file, so a failed or abandoned export
    // leaves the target path as it was.
    ~ByteOutput() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }
    ByteOutput(const ByteOutput&) = delete;
    ByteOutput& operator=(const ByteOutput&) = delete;

    bool Failed() const { return failed_; }

    // Buffers until a megabyte is held; the flush here is not whole, so on the screen path only
    // complete lines leave.
    void Write(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= kBufferSize) {
            flush(false);
        }
    }
    // Buffer and Wrote let a caller build a line straight in the buffer and then have the
    // threshold checked, with no intermediate string.
    std::string& Buffer() { return buffer_; }
    void Wrote() {
        if (buffer_.size() >= kBufferSize) {
            flush(false);
        }
    }

    // Writes what is left, then closes the temporary file and renames it over the target; a failed
    // write, close or rename removes it instead. For standard output only the flush and the
    // failure state count.
    bool Commit() {
        flush();
        if (fd_ >= 0) {
            failed_ = ::close(fd_) != 0 || failed_;
            fd_ = -1;
            if (failed_ || std::rename(temp_.c_str(), path_.c_str()) != 0) {
                failed_ = true;
                ::unlink(temp_.c_str());
            }
        }
        return !failed_;
    }

  private:
    static constexpr size_t kBufferSize = 1 << 20;

    void flush(bool whole = true) {
        if (path_.empty() && screen_) {
            // Whole lines only, so that no character or line end is split between two writes.
            const size_t lineEnd = whole ? buffer_.size() : buffer_.rfind('\n') + 1;
            // Once a write has failed nothing more is written, but the buffer is still emptied
            // below so it does not keep growing.
            if (!failed_ &&
                !platform::writeAll(1, screen_(std::string_view(buffer_).substr(0, lineEnd)))) {
                failed_ = true;
            }
            buffer_.erase(0, lineEnd);
            return;
        }
        // Without a screen function, standard output gets the bytes unchanged.
        if (!failed_ && !platform::writeAll(path_.empty() ? 1 : fd_, buffer_)) {
            failed_ = true;
        }
        buffer_.clear();
    }

    std::string path_;
    // Applied to standard-output text before it is written; flush consults it only when the path
    // is empty.
    ExportWriter::Screen screen_;
    std::string temp_;
    int fd_ = -1;
    std::string buffer_;
    // Once set it stays set: no later write is tried and Commit reports failure.
    bool failed_ = false;
};

// Rows held back for a format whose header must name every column first: each row as its
// cells (column number and text) in an unnamed temporary file, written and read in large
// blocks.
class RowSpool {
  public:
    // mkstemp replaces the XXXXXX and opens the file; unlinking it at once leaves it reachable
    // only through fd_, so it vanishes when closed or when the process ends.
    RowSpool() {
        std::string name = temporaryFolder() + "/tidewell-export-XXXXXX";
        fd_ = ::mkstemp(name.data());
        if (fd_ >= 0) {
            ::unlink(name.c_str());
        }
        buffer_.reserve(kBlock + 4096);
    }
    ~RowSpool() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    // False when the file could not be made or when any write, seek or read failed; the failure is
    // kept.
    bool Ok() const { return fd_ >= 0 && !failed_; }

    // A place (the cells that the rows after it share) or a row.
    void Put(const std::vector<std::pair<std::uint32_t, std::string_view>>& cells, bool place) {
        // Record layout, in host byte order: a length counting the count word and every cell, a
        // count word whose top bit marks a place, then for each cell its column, its text size and
        // the text. One cell in column 3 holding "ab" gives a length of 4 + 8 + 2 = 14, so 18
        // bytes in all.
        size_t bytes = 4;
        for (const auto& cell : cells) {
            bytes += 8 + cell.second.size();
        }
        putNumber(static_cast<std::uint32_t>(bytes));
        putNumber(static_cast<std::uint32_t>(cells.size()) | (place ? kPlace : 0));
        for (const auto& [column, text] : cells) {
            putNumber(column);
            putNumber(static_cast<std::uint32_t>(text.size()));
            buffer_.append(text);
        }
        // Blocks of about a megabyte reach the file; the rest waits in the buffer until the next
        // Put or Rewind.
        if (buffer_.size() >= kBlock) {
            flush();
        }
    }

    // Ends writing and starts reading: pending bytes are flushed, the file is read again from its
    // start, and from here on the buffer holds bytes read back. A failure leaves Ok false.
    bool Rewind() {
        flush();
        if (!Ok() || ::lseek(fd_, 0, SEEK_SET) != 0) {
            failed_ = true;
        }
        buffer_.clear();
        at_ = 0;
        return Ok();
    }

    // The next row's cells, views valid until the next call; false at the end or on failure.
    bool Next(std::vector<std::pair<std::uint32_t, std::string_view>>& cells, bool& place) {
        // The views point into buffer_, which have() may compact or refill on the next call, so
        // callers copy what must outlive it.
        cells.clear();
        if (!have(4)) {
            return false;
        }
        const std::uint32_t bytes = number(at_);
        // A length below 4 cannot hold the count word, and a record cut short by the end of the
        // file is damage: both mark the spool failed instead of reading past the data.
        if (bytes < 4 || !have(4 + static_cast<size_t>(bytes))) {
            failed_ = true;
            return false;
        }
        size_t p = at_ + 4;
        const size_t end = p + bytes;
        place = (number(p) & kPlace) != 0;
        const std::uint32_t count = number(p) & ~kPlace;
        p += 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each cell is checked against the record's end before its header and before its text,
            // so a damaged count or size never reads beyond the record.
            if (p + 8 > end) {
                failed_ = true;
                return false;
            }
            const std::uint32_t column = number(p);
            const std::uint32_t size = number(p + 4);
            p += 8;
            if (p + size > end) {
                failed_ = true;
                return false;
            }
            cells.emplace_back(column, std::string_view(buffer_).substr(p, size));
            p += size;
        }
        // The cursor moves on only after the whole record has been taken.
        at_ = end;
        return true;
    }

  private:
    static constexpr size_t kBlock = 1 << 20;
    // Top bit of the count word, which tells place records from rows.
    static constexpr std::uint32_t kPlace = 0x80000000U;

    // Host byte order works because this process alone writes the unlinked file and reads it back.
    void putNumber(std::uint32_t n) { buffer_.append(reinterpret_cast<const char*>(&n), sizeof n); }
    std::uint32_t number(size_t at) const {
        std::uint32_t n = 0;
        std::memcpy(&n, buffer_.data() + at, sizeof n);
        return n;
    }

    void flush() {
        // Nothing more is written once the spool has failed, but the buffer is still cleared.
        if (Ok() && !platform::writeAll(fd_, buffer_)) {
            failed_ = true;
        }
        buffer_.clear();
    }

    // At least bytes bytes from at_ on in the buffer; false at the end of the file.
    bool have(size_t bytes) {
        // The wanted bytes are already buffered.
        if (buffer_.size() - at_ >= bytes) {
            return true;
        }
        // Consumed bytes are dropped first, so the buffer holds only unread data and the wanted
        // record starts at 0.
        buffer_.erase(0, at_);
        at_ = 0;
        while (Ok() && buffer_.size() < bytes) {
            const size_t before = buffer_.size();
            // Reads at least a block, or the whole shortfall when a record is larger: a 3 MB
            // record with 1 MB buffered asks for 2 MB more.
            buffer_.resize(before + std::max(kBlock, bytes - before));
            const ssize_t n = ::read(fd_, buffer_.data() + before, buffer_.size() - before);
            // An interrupted read is retried after the buffer is put back to its size.
            if (n < 0 && errno == EINTR) {
                buffer_.resize(before);
                continue;
            }
            // Only the bytes actually read are kept; a read of 0 is the end of the file and stops
            // the loop, and a negative one also fails the spool.
            buffer_.resize(before + static_cast<size_t>(std::max<ssize_t>(n, 0)));
            if (n < 0) {
                failed_ = true;
            }
            if (n <= 0) {
                break;
            }
        }
        // False when the file ended before the wanted bytes; Next treats that as the end at a
        // record boundary and as damage inside a record.
        return buffer_.size() >= bytes;
    }

    int fd_ = -1;
    bool failed_ = false;
    std::string buffer_;
    size_t at_ = 0;
};

// A record value that every format holds as the same integer: JSON digits, at most 15 of them,
// so that a workbook's double keeps each one.
bool safeInteger(std::string_view value, bool json) {
    // Only JSON values qualify, so a decoded string value "12" stays text.
    if (!json) {
        return false;
    }
    if (value.starts_with('-')) {
        value.remove_prefix(1);
    }
    // "-42" and "0" pass; "007", "1.5", "1e3" and a 16-digit id fail. Fifteen digits stay below
    // 2^53, where every whole number is exact in a double.
    return !value.empty() && value.size() <= 15 &&
           value.find_first_not_of("0123456789") == std::string_view::npos &&
           (value.size() == 1 || value[0] != '0');
}

ColumnType leadingType(std::string_view name) {
    // The counters are integers and the four times are DateTime; the other leading columns are
    // text.
    if (name == "run" || name == "page" || name == "position") {
        return ColumnType::Integer;
    }
    if (name == "fetched_at" || name == "first_seen" || name == "last_seen" ||
        name == "gone_since") {
        return ColumnType::DateTime;
    }
    return ColumnType::String;
}

// The columns met so far, numbered in the order first seen, with whether every value of a
// record's column was an integer; the output's order puts the record's keys between the row's
// place and the trailing columns.
class ColumnCatalog {
  public:
    ColumnCatalog() {
        // Numbers 0 to 10 go to the leading columns and 11 to 13 to the trailing ones, so every
        // record key, content_text included, gets 14 or above.
        for (std::string_view name : kLeadingColumns) {
            number(name);
        }
        for (std::string_view name : kTrailingColumns) {
            number(name);
        }
    }

    // The number of each column of the row, in the list's order; notes what each value is.
    const std::vector<std::uint32_t>& Observe(const std::vector<RowColumn>& list) {
        numbers_.clear();
        const size_t leading = kLeadingColumns.size();
        for (size_t i = 0; i < list.size(); ++i) {
            const RowColumn& c = list[i];
            // The first eleven entries of a RowColumns list are always the leading columns in
            // kLeadingColumns order, so each one's index is its number.
            if (i < leading) {
                numbers_.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
            // Records mostly list the same keys in the same order: their numbers are kept.
            const size_t k = i - leading;
            // Compared with the previous row's column at the same position. On the first
            // difference the cache is cut there and refilled by lookup: keys a,b,c then a,x,c keep
            // a's cached number and look up x and c.
            if (k == lastNames_.size() || lastNames_[k].first != c.name) {
                lastNames_.resize(k);
                lastNames_.emplace_back(std::string(c.name), number(c.name));
            }
            const std::uint32_t n = lastNames_[k].second;
            numbers_.push_back(n);
            // A record column starts as integer and turns to text at its first value that is not a
            // safe integer; a row that lacks the column leaves it unchanged. Values 12, 7 and then
            // "n/a" make it a String column.
            if (integer_[n] && !safeInteger(c.value, c.json)) {
                integer_[n] = false;
            }
        }
        return numbers_;
    }

    // Column numbers in output order.
    std::vector<std::uint32_t> Order() const {
        // Leading, then record keys in the order first met, then trailing: numbers 0 to 10, then
        // 14 and up, then 11 to 13.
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
    ColumnType Type(std::uint32_t n) const {
        // Leading columns take their fixed type by name; the others take what Observe recorded.
        if (n < kLeadingColumns.size()) {
            return leadingType(names_[n]);
        }
        return integer_[n] ? ColumnType::Integer : ColumnType::String;
    }

    std::vector<ExportColumn> Columns() const {
        std::vector<ExportColumn> columns;
        for (std::uint32_t n : Order()) {
            columns.push_back({names_[n], Type(n)});
        }
        return columns;
    }

  private:
    std::uint32_t number(std::string_view name) {
        // A name already known keeps its first number; an unseen one gets the next.
        auto it = byName_.find(name);
        if (it != byName_.end()) {
            return it->second;
        }
        const auto n = static_cast<std::uint32_t>(names_.size());
        names_.emplace_back(name);
        // The trailing columns are texts whatever they hold.
        integer_.push_back(n >= kLeadingColumns.size() + kTrailingColumns.size());
        byName_.emplace(std::string(name), n);
        return n;
    }

    std::vector<std::string> names_;
    std::vector<bool> integer_;
    // Transparent hashing with std::equal_to<> lets byName_ be searched with a string_view without
    // building a string.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> byName_;
    // The previous row's column names from the first one after the leading columns on, with their
    // numbers, for Observe's cache.
    std::vector<std::pair<std::string, std::uint32_t>> lastNames_;
    // Reused between calls; Observe returns a reference to it, valid until its next call.
    std::vector<std::uint32_t> numbers_;
};

class JsonLinesWriter : public ExportWriter {
  public:
    JsonLinesWriter(const ExportTarget& target, Screen screen) : out_(target, std::move(screen)) {
        // The output is opened when the writer is made; a failure is kept in problem_, and every
        // Add then returns false.
        if (out_.Failed()) {
            problem_ = "cannot create a file beside " + target.path;
        }
    }

    bool Add(const ExportRow& row) override {
        if (out_.Failed()) {
            return false;
        }
        // The place of a row is that of every record of its reply: written out once.
        if (!samePlace(row)) {
            place_ = row;
            place_.record = nullptr;
            head_.clear();
            columns_.Fill(place_);
            for (const RowColumn& c : columns_.List()) {
                // The position differs per record, so the text gathered before it is set aside and
                // the text after it becomes afterPosition_.
                if (c.name == "position") {
                    beforePosition_ = std::move(head_);
                    head_.clear();
                    continue;
                }
                // From first_seen on, the columns are the record's: they follow per row.
                if (c.name == "first_seen") {
                    break;
                }
                head_ += ',';
                detail::AppendJsonString(head_, c.name);
                head_ += ':';
                if (c.json) {
                    head_ += c.value;
                } else {
                    detail::AppendJsonString(head_, c.value);
                }
            }
            // head_ now holds only the fetched_at pair; the swap keeps the old fragment's storage
            // for reuse.
            afterPosition_.swap(head_);
        }
        // Filled again with the record, so the names and values below are this row's.
        columns_.Fill(row);
        // Noted only for Columns(); the line itself is written from the list.
        catalog_.Observe(columns_.List());
        std::string& line = out_.Buffer();
        line += '{';
        // Skips the leading comma of the first fragment. A row at run 1, page 2, position 3 starts
        // {"run":1,...,"page":2,"position":3,"fetched_at":"..." and continues with first_seen.
        line.append(beforePosition_, 1, std::string::npos);
        line += ",\"position\":";
        line += std::to_string(row.position);
        line += afterPosition_;
        // The entries up to fetched_at were written from the place: inPlace turns false on
        // fetched_at, so the loop writes from first_seen on, empty times included.
        bool inPlace = true;
        size_t k = 0;
        for (const RowColumn& c : columns_.List()) {
            if (inPlace) {
                inPlace = c.name != "fetched_at";
                continue;
            }
            line += keyOf(k++, c.name);
            if (c.json) {
                line += c.value;
            } else {
                detail::AppendJsonString(line, c.value);
            }
        }
        // One object per line; the screen path flushes only at line ends, so no line is split
        // between writes.
        line += "}\n";
        out_.Wrote();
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

    std::vector<ExportColumn> Columns() const override { return catalog_.Columns(); }

  private:
    // ',"name":' for the k-th column after the place; a row mostly has the names of the last.
    // The names are views into texts that stay (RowColumns keeps each spelling).
    const std::string& keyOf(size_t k, std::string_view name) {
        // Reuses the key text built for this position when the name is the same string in memory.
        // RowColumns hands out views into stored spellings or literals, so an equal pointer and
        // size mean the same name without comparing bytes; a different pointer only rebuilds the
        // text.
        if (k == keys_.size()) {
            keys_.emplace_back();
        }
        auto& [known, text] = keys_[k];
        if (known.data() != name.data() || known.size() != name.size()) {
            known = name;
            text = ",";
            detail::AppendJsonString(text, name);
            text += ':';
        }
        return text;
    }

    bool samePlace(const ExportRow& row) const {
        // An empty beforePosition_ means no place was written yet, so the first row always starts
        // one. first_seen, last_seen and gone_since are left out because they are written per row.
        return !beforePosition_.empty() && row.run == place_.run && row.page == place_.page &&
               row.markers == place_.markers && row.address == place_.address &&
               row.channel == place_.channel && row.newsid == place_.newsid &&
               row.title == place_.title && row.fetchedAt == place_.fetchedAt;
    }

    ByteOutput out_;
    RowColumns columns_;
    ColumnCatalog catalog_;
    ExportRow place_;
    std::string head_;
    // ',"run":1,...,"page":2' and ',"fetched_at":"..."' of the last place written.
    std::string beforePosition_;
    std::string afterPosition_;
    std::vector<std::pair<std::string_view, std::string>> keys_;
};

// The common part of CSV and XLSX: rows go to the spool with their column numbers.
class TableWriter : public ExportWriter {
  public:
    bool Add(const ExportRow& row) override {
        // A spool that could not be made or written is reported here, and this Add returns false.
        if (!spool_.Ok()) {
            problem_ = "cannot write a temporary file in " + temporaryFolder();
            return false;
        }
        columns_.Fill(row);
        // The place of a row is that of every record of its reply: spooled once.
        const std::vector<RowColumn>& list = columns_.List();
        cells_.clear();
        // Ten place cells, the leading columns without position, are compared with the last place
        // spooled. A place record is written only on a change, so consecutive rows share it; here
        // first_seen, last_seen and gone_since belong to the place.
        for (size_t i = 0; i < kLeadingColumns.size(); ++i) {
            if (isPlace(i)) {
                cells_.emplace_back(static_cast<std::uint32_t>(i), list[i].value);
            }
        }
        bool samePlace = cells_.size() == place_.size();
        for (size_t i = 0; samePlace && i < cells_.size(); ++i) {
            samePlace = cells_[i].second == place_[i];
        }
        if (!samePlace) {
            spool_.Put(cells_, true);
            // Copied into owned strings, because the views in cells_ point into the row and into
            // RowColumns texts that the next Fill clears.
            place_.assign(cells_.size(), {});
            for (size_t i = 0; i < cells_.size(); ++i) {
                place_[i] = cells_[i].second;
            }
        }
        // Catalog numbers go into the spool, so the header order can be settled after the last
        // row.
        const std::vector<std::uint32_t>& numbers = catalog_.Observe(list);
        cells_.clear();
        // The row record holds the position, the record's columns and the trailing columns.
        for (size_t i = 0; i < list.size(); ++i) {
            if (!isPlace(i)) {
                cells_.emplace_back(numbers[i], list[i].value);
            }
        }
        spool_.Put(cells_, false);
        return true;
    }

    std::vector<ExportColumn> Columns() const override { return catalog_.Columns(); }

  protected:
    // Calls write with each row's cells in output order (empty views where a row has none).
    template <typename WriteRow>
    bool replay(WriteRow&& write) {
        // Rewinding flushes the rows spooled so far and reads them back from the start.
        if (!spool_.Rewind()) {
            problem_ = "cannot write a temporary file in " + temporaryFolder();
            return false;
        }
        const std::vector<std::uint32_t> order = catalog_.Order();
        std::vector<std::pair<std::uint32_t, std::string_view>> cells;
        // The current place is copied, since the spool's views end at the next call to Next.
        std::vector<std::pair<std::uint32_t, std::string>> place;
        std::vector<std::string_view> byColumn(catalog_.Size());
        std::vector<std::string_view> row(order.size());
        bool isPlaceRecord = false;
        while (spool_.Next(cells, isPlaceRecord)) {
            if (isPlaceRecord) {
                place.assign(cells.begin(), cells.end());
                continue;
            }
            // Cleared per row, so a column this row lacks gives an empty view and not the previous
            // row's value; place cells go in first, then the row's own cells.
            std::fill(byColumn.begin(), byColumn.end(), std::string_view());
            for (const auto& [column, text] : place) {
                if (column < byColumn.size()) {
                    byColumn[column] = text;
                }
            }
            for (const auto& [column, text] : cells) {
                if (column < byColumn.size()) {
                    byColumn[column] = text;
                }
            }
            // Maps catalog numbers to output positions: the record's first key, number 14, lands
            // right after gone_since.
            for (size_t i = 0; i < order.size(); ++i) {
                row[i] = byColumn[order[i]];
            }
            // A false from write ends the replay at once and is returned as it is.
            if (!write(row)) {
                return false;
            }
        }
        // The loop also ends when a read fails; Ok tells that apart from the end of the spool.
        if (!spool_.Ok()) {
            problem_ = "cannot read back a temporary file in " + temporaryFolder();
            return false;
        }
        return true;
    }

    std::vector<std::string> header() const {
        std::vector<std::string> names;
        for (std::uint32_t n : catalog_.Order()) {
            names.push_back(catalog_.Name(n));
        }
        return names;
    }

  private:
    // The leading columns lead every row (and are numbered first); of them only the position
    // differs between the records of a reply.
    static bool isPlace(size_t index) { return index < kLeadingColumns.size() && index != 6; }

    RowSpool spool_;
    ColumnCatalog catalog_;
    RowColumns columns_;
    std::vector<std::pair<std::uint32_t, std::string_view>> cells_;
    std::vector<std::string> place_;
};

class CsvWriter : public TableWriter {
  public:
    CsvWriter(const ExportTarget& target, Screen screen)
        : target_(target), screen_(std::move(screen)) {}

    bool Finish() override {
        // The whole file is written here, after every row has been spooled, because the header
        // names columns met in any row.
        ByteOutput out(target_, screen_);
        if (out.Failed()) {
            problem_ = "cannot create a file beside " + target_.path;
            return false;
        }
        // Written first, only when byteOrderMark is set.
        if (target_.byteOrderMark) {
            out.Write("\xEF\xBB\xBF");
        }
        // Header and rows use the same output order.
        writeLine(out, header());
        const bool replayed = replay([&](const std::vector<std::string_view>& row) {
            writeLine(out, row);
            return !out.Failed();
        });
        // A failure to write or rename is reported here; otherwise the replay's own result is
        // returned.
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
    Screen screen_;
};

// The most characters a cell of a workbook holds.
constexpr size_t kCellCharacters = 32767;
// Rows of a sheet, the header among them.
constexpr std::int64_t kSheetRows = 1048576;
// Columns of a sheet.
constexpr size_t kSheetColumns = 16384;

// A cell's text as a workbook can hold it: U+FFFE and U+FFFF, which XML does not allow, become
// U+FFFD; "_xHHHH_", which a workbook reads as an escaped character, keeps its "_" by escaping
// it; and a text longer than a cell is cut at a character. True when it had to be cut.
bool cellText(std::string_view text, std::string& out) {
    out.clear();
    size_t characters = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Counts characters, not bytes, from each UTF-8 lead byte: below 0x80 one byte, below 0xE0
        // two, below 0xF0 three, otherwise four.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // On the 32768th character it stops, with out holding the first 32767, already converted.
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
            // Only the underscore is replaced: "_x0041_" becomes "_x005F_x0041_", since the rest
            // is copied as it comes.
            out += "_x005F_";
        } else {
            out += ch;
        }
        i += length;
    }
    return false;
}

// An export's time ("2026-12-12T14:29:25.120+08:00") as the local date and time a workbook
// shows; nullopt for a text that is none, or a year a workbook cannot hold.
std::optional<lxw_datetime> workbookTime(std::string_view text) {
    // Only the fixed layout YYYY-MM-DDTHH:MM:SS.mmm is read and the offset after it is ignored, so
    // the cell shows the local time as written. A five-digit or negative year fails this check and
    // the value stays text.
    if (text.size() < 23 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.') {
        return std::nullopt;
    }
    auto number = [&](size_t at, size_t digits) -> std::optional<int> {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    const auto hour = number(11, 2);
    const auto minute = number(14, 2);
    const auto second = number(17, 2);
    const auto millis = number(20, 3);
    // Years before 1900 are refused: "1899-12-31T..." gives nullopt, and the cell is written as
    // text.
    if (!year || !month || !day || !hour || !minute || !second || !millis || *year < 1900) {
        return std::nullopt;
    }
    // The milliseconds join the seconds: ".250" after 07 seconds gives 7.25.
    return lxw_datetime{*year, *month, *day, *hour, *minute, *second + *millis / 1000.0};
}

// A whole number of at most 15 digits as the workbook's double.
double workbookNumber(std::string_view digits) {
    // Used only for Integer columns, whose values are digits with an optional minus sign, from
    // safeInteger checks or from to_string.
    const bool negative = digits.starts_with('-');
    double n = 0;
    for (char c : digits.substr(negative ? 1 : 0)) {
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

class XlsxWriter : public TableWriter {
  public:
    explicit XlsxWriter(const ExportTarget& target) : target_(target) {}

    bool Add(const ExportRow& row) override {
        // The header takes one sheet row, so at most 1048575 records fit: the 1048576th makes
        // rows_ equal kSheetRows and is refused before it is spooled.
        if (++rows_ >= kSheetRows) {
            problem_ = "more than " + std::to_string(kSheetRows - 1) +
                       " records, more than one sheet holds; export them as CSV or JSON Lines";
            return false;
        }
        return TableWriter::Add(row);
    }

    bool Finish() override {
        // Written under a temporary name beside the target and renamed only when complete, as
        // ByteOutput does for the other formats.
        const std::string partial = target_.path + ".partial-" + std::to_string(::getpid());
        std::string tmpdir = temporaryFolder();
        lxw_workbook_options options{};
        // In libxlsxwriter's constant-memory mode each row is written out as the next one starts,
        // so rows must arrive in order, as replay gives them; the library's temporary files go to
        // the spool's folder.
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
        // The local time as the export's texts give it, to the millisecond.
        lxw_format* timeFormat = workbook_add_format(book);
        format_set_num_format(timeFormat, "yyyy-mm-dd hh:mm:ss.000");
        // Keeps the header row in view while scrolling.
        worksheet_freeze_panes(sheet, 1, 0);
        bool ok = true;
        std::string text;
        const std::vector<std::string> names = header();
        std::vector<ColumnType> types;
        for (const ExportColumn& c : Columns()) {
            types.push_back(c.type);
        }
        // Wider than a sheet: the record's last keys give way, the trailing columns stay.
        const size_t dropFrom = kSheetColumns - kTrailingColumns.size();
        // With 16390 columns, dropFrom is 16381 and 6 are dropped: output columns 16381 to 16386
        // get no sheet column, and 16387 to 16389 land in 16381 to 16383.
        const size_t dropped = names.size() > kSheetColumns ? names.size() - kSheetColumns : 0;
        auto sheetColumn = [&](size_t i) -> std::optional<lxw_col_t> {
            if (i < dropFrom) {
                return static_cast<lxw_col_t>(i);
            }
            if (i < dropFrom + dropped) {
                return std::nullopt;
            }
            return static_cast<lxw_col_t>(i - dropped);
        };
        for (size_t i = 0; i < names.size(); ++i) {
            if (const std::optional<lxw_col_t> column = sheetColumn(i)) {
                ok = ok && worksheet_write_string(sheet, 0, *column, names[i].c_str(), bold) ==
                               LXW_NO_ERROR;
                // Date and time columns are widened to 23 so the millisecond format shows in full.
                if (types[i] == ColumnType::DateTime) {
                    worksheet_set_column(sheet, *column, *column, 23, nullptr);
                }
            }
        }
        const auto lastColumn = static_cast<lxw_col_t>(std::min(names.size(), kSheetColumns) - 1);
        // The filter spans the header and one row per record counted in Add.
        ok = ok && worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows_), lastColumn) ==
                       LXW_NO_ERROR;
        lxw_row_t at = 0;
        ok = ok && replay([&](const std::vector<std::string_view>& row) {
                 // Sheet rows start at 1, below the header.
                 ++at;
                 bool cut = false;
                 for (size_t i = 0; i < row.size(); ++i) {
                     // An empty value leaves the cell blank, whatever the column's type.
                     if (row[i].empty()) {
                         continue;
                     }
                     const std::optional<lxw_col_t> column = sheetColumn(i);
                     // A value in a dropped column marks the row as cut; cutRows_ counts each such
                     // row once.
                     if (!column) {
                         cut = true;
                         continue;
                     }
                     lxw_error written = LXW_NO_ERROR;
                     std::optional<lxw_datetime> time;
                     // Integer cells get a number and DateTime cells a date when workbookTime
                     // reads them; everything else, a time it cannot read included, becomes text
                     // fitted by cellText.
                     if (types[i] == ColumnType::Integer) {
                         written = worksheet_write_number(sheet, at, *column,
                                                          workbookNumber(row[i]), nullptr);
                     } else if (types[i] == ColumnType::DateTime && (time = workbookTime(row[i]))) {
                         written = worksheet_write_datetime(sheet, at, *column, &*time, timeFormat);
                     } else {
                         // Each value that had to be cut counts once in shortened_.
                         if (cellText(row[i], text)) {
                             ++shortened_;
                         }
                         written =
                             worksheet_write_string(sheet, at, *column, text.c_str(), nullptr);
                     }
                     if (written != LXW_NO_ERROR) {
                         problem_ = "cannot write row " + std::to_string(at) + " of the workbook";
                         return false;
                     }
                 }
                 cutRows_ += cut ? 1 : 0;
                 return true;
             });
        // The workbook is closed even after a failure, so the library frees it; its own error is
        // reported only when nothing failed before.
        const lxw_error closed = workbook_close(book);
        if (ok && closed != LXW_NO_ERROR) {
            problem_ = std::string("cannot write the workbook: ") + lxw_strerror(closed);
            ok = false;
        }
        if (ok && std::rename(partial.c_str(), target_.path.c_str()) != 0) {
            problem_ = "cannot put the workbook in place: " + std::string(std::strerror(errno));
            ok = false;
        }
        // Any failure removes the partial file; problem_ keeps the first message set, or gets a
        // general one when none was set.
        if (!ok) {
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

std::string_view RowColumns::keep(std::string text) {
    // Stores a text built for this row and returns a view of the stored copy; Fill clears these
    // texts at the start of each row.
    texts_.push_back(std::move(text));
    return texts_.back();
}

std::string_view RowColumns::columnOf(const std::string& key,
                                      std::unordered_set<std::string>& used) {
    // The folded name must not be a reserved column, content_text or a column already used in this
    // record, and each clash adds "record_": "Run" becomes "record_Run", and a record holding both
    // "run" and "record_run" gets "record_run" and "record_record_run".
    std::string folded = foldedName(key);
    auto taken = [&](const std::string& name) {
        return reserved(name) || name == kContentTextColumn || used.count(name) != 0;
    };
    std::string spelled = key;
    while (taken(folded)) {
        folded = "record_" + folded;
        spelled = "record_" + spelled;
    }
    used.insert(folded);
    // spelling_ is keyed by the folded name and keeps the first spelling met, so "Mid" in one
    // record and "mid" in a later one share the column "Mid". The view points into the map's node,
    // which stays put as the map grows.
    return spelling_.try_emplace(std::move(folded), std::move(spelled)).first->second;
}

void RowColumns::Fill(const ExportRow& row) {
    // Both are cleared per row, so views from an earlier Fill must not be kept.
    list_.clear();
    texts_.clear();
    // Numbers are marked json, so JSON Lines writes them without quotes.
    list_.push_back({"run", keep(std::to_string(row.run)), true});
    list_.push_back({"address", row.address});
    list_.push_back({"channel", row.channel});
    list_.push_back({"newsid", row.newsid});
    list_.push_back({"title", row.title});
    list_.push_back({"page", keep(std::to_string(row.page)), true});
    list_.push_back({"position", keep(std::to_string(row.position)), true});
    list_.push_back({"fetched_at", row.fetchedAt});
    list_.push_back({"first_seen", row.firstSeen});
    list_.push_back({"last_seen", row.lastSeen});
    list_.push_back({"gone_since", row.goneSince});
    if (row.record != nullptr) {
        // A set, not a search of the list: a record may have a hundred thousand keys. It is
        // only built when a key differs from the last record's.
        std::unordered_set<std::string> used;
        bool usedFilled = false;
        const std::vector<RecordField>& fields = row.record->fields;
        for (size_t k = 0; k < fields.size(); ++k) {
            const RecordField& f = fields[k];
            // A key at the same position as in the last record reuses its column name. On the
            // first difference, used is filled with this record's earlier columns and the
            // remaining keys are named anew; later keys that match still go into used.
            if (k == lastKeys_.size() || lastKeys_[k].first != f.key) {
                if (!usedFilled) {
                    for (size_t j = 0; j < k; ++j) {
                        used.insert(foldedName(lastKeys_[j].second));
                    }
                    usedFilled = true;
                }
                lastKeys_.resize(k);
                lastKeys_.emplace_back(f.key, columnOf(f.key, used));
            } else if (usedFilled) {
                used.insert(foldedName(lastKeys_[k].second));
            }
            const std::string_view name = lastKeys_[k].second;
            list_.push_back({name, f.value, f.json});
            // A column named content in any letter case is followed by content_text; a renamed one
            // is longer than 7. Its value is the field itself when the field is not a string or
            // has no "&", otherwise the record's decoded text, otherwise a decoding made here.
            if (name.size() == 7 && foldedName(name) == "content") {
                list_.push_back({kContentTextColumn,
                                 f.json || f.value.find('&') == std::string::npos
                                     ? std::string_view(f.value)
                                 : row.record->contentText ? *row.record->contentText
                                                           : keep(DecodedText(f.value)),
                                 f.json});
            }
        }
        // screen_name and user_id are listed only when the record's config gave them.
        if (row.record->screenName) {
            list_.push_back({"screen_name", *row.record->screenName});
        }
        if (row.record->userId) {
            list_.push_back({"user_id", *row.record->userId});
        }
    }
    // Always the last column, naming how the reply was read.
    list_.push_back({"parsed", row.markers ? "markers" : "json"});
}

std::string DecodedText(std::string_view utf8) {
    // Entities are decoded in the platform's local encoding, converting from UTF-8 before and back
    // to UTF-8 after.
    return platform::utf8FromLocal(text::DecodeEntities(platform::localFromUtf8(utf8)));
}

void AppendCsvField(std::string& out, std::string_view field) {
    static constexpr auto kQuoted = [] {
        std::array<bool, 256> table{};
        // Bytes that force quoting: quote, comma, CR and LF; no byte of a UTF-8 multibyte sequence
        // is among them.
        table['"'] = table[','] = table['\r'] = table['\n'] = true;
        return table;
    }();
    // A field with none of them is written as it is.
    if (std::none_of(field.begin(), field.end(),
                     [](char c) { return kQuoted[static_cast<unsigned char>(c)]; })) {
        out += field;
        return;
    }
    out += '"';
    size_t plain = 0;
    // Each quote is doubled by copying the text up to and including it and adding a second one:
    // a"b becomes "a""b".
    for (size_t at = field.find('"'); at != std::string_view::npos; at = field.find('"', at + 1)) {
        out.append(field.substr(plain, at + 1 - plain));
        out += '"';
        plain = at + 1;
    }
    out.append(field.substr(plain));
    out += '"';
}

std::unique_ptr<ExportWriter> ExportWriter::Create(ExportFormat format, const ExportTarget& target,
                                                   Screen screen) {
    switch (format) {
        case ExportFormat::JsonLines:
            return std::make_unique<JsonLinesWriter>(target, std::move(screen));
        case ExportFormat::Csv:
            return std::make_unique<CsvWriter>(target, std::move(screen));
        // XLSX gets no screen function, since it writes only to a file.
        case ExportFormat::Xlsx:
            return std::make_unique<XlsxWriter>(target);
    }
    // Reached only for a value outside the three formats.
    return nullptr;
}

}  // namespace tidewell::exporting
