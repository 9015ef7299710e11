// tidewell-archive: the collection archive of a save folder read without the network.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/recorded_run.h"
#include "cli/archive_options.h"
#include "cli/run_report.h"
#include "cli/terminal_text.h"
#include "collect/run_texts.h"
#include "collect/text_settings.h"
#include "export/data_package.h"
#include "export/export_rows.h"
#include "export/export_writers.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/program_dir.h"

namespace {

using namespace tidewell;

std::string utf8(const std::string& local) {
    return platform::utf8FromLocal(local);
}

void printError(const std::string& utf8Message) {
    const std::string line = "tidewell-archive: " + cli::TerminalSafe(utf8Message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Columns a text takes on a terminal: East Asian wide characters take two.
size_t displayWidth(const std::string& utf8Text) {
    // Decodes UTF-8 by the lead byte alone (below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // else four) and masks off the lead's marker bits. A sequence cut short by the end of the text
    // still counts as one character. Example: 中 is E4 B8 AD, so length 3; code 0x4 becomes 0x138
    // and then 0x4E2D, which falls in 0x2E80–0xA4CF, so it adds 2.
    size_t width = 0;
    for (size_t i = 0; i < utf8Text.size();) {
        const auto lead = static_cast<unsigned char>(utf8Text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = lead & (length == 1   ? 0x7F
                                : length == 2 ? 0x1F
                                : length == 3 ? 0x0F
                                              : 0x07);
        // The bound on i + k keeps a truncated final sequence from reading past the string.
        for (size_t k = 1; k < length && i + k < utf8Text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8Text[i + k]) & 0x3F);
        }
        i += length;
        const bool wide =
            (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
            (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
            (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

// Rows of cells printed with every column as wide as its widest cell; numbers to the right.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows,
                         const std::set<size_t>& rightAligned) {
    // Rows may differ in length; widths grows to the longest row, and a short row simply leaves
    // the later columns unused.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // widths[i] is never below this cell's width, because the first pass took the maximum,
            // so the padding count cannot wrap.
            const std::string padding(widths[i] - displayWidth(row[i]), ' ');
            if (i > 0) {
                line += "  ";
            }
            // A right-aligned cell is padded on the left even when it is the last one. A
            // left-aligned last cell gets no padding, so lines carry no trailing spaces. Example:
            // in a column 3 wide, a right-aligned "1" becomes "  1".
            if (rightAligned.count(i) != 0) {
                line += padding + row[i];
            } else if (i + 1 < row.size()) {
                line += row[i] + padding;
            } else {
                line += row[i];
            }
        }
        out += line + "\n";
    }
    return out;
}

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

struct OpenedArchive {
    std::string path;  // UTF-8
    archive::Archive archive;
};

// Opens every archive named (or the one of this folder). A missing one is bad input (2), one
// that cannot be read a failure (1); message says which.
std::optional<std::vector<OpenedArchive>> openArchives(const std::vector<std::string>& given,
                                                       int& exitCode) {
    // An empty list stands for one empty name, which cli::ArchiveFileFor resolves to this folder's
    // archive.
    std::vector<std::string> names = given.empty() ? std::vector<std::string>{""} : given;
    std::vector<OpenedArchive> opened;
    for (const std::string& name : names) {
        const std::string path = cli::ArchiveFileFor(name);
        const std::string local = platform::localFromUtf8(path);
        // Existence is checked before opening so that a missing archive exits with 2 rather than
        // the open failure's 1. The first bad archive ends the whole command, and exitCode is
        // written only on that path.
        if (!platform::fileExists(local) || platform::isDirectory(local)) {
            printError("no archive at " + path);
            exitCode = 2;
            return std::nullopt;
        }
        archive::Result<archive::Archive> a = archive::Archive::OpenReadOnly(local);
        if (!a) {
            printError(utf8(a.error().message));
            exitCode = 1;
            return std::nullopt;
        }
        opened.push_back(OpenedArchive{path, std::move(*a)});
    }
    return opened;
}

// The run's kept settings as JSON (null when the archive holds no JSON object for them).
nlohmann::json settingsOf(const archive::RunRecord& run) {
    // Parsing with exceptions off yields a discarded value on malformed text. That value, like a
    // well-formed array or number, is not an object, so it becomes null.
    nlohmann::json settings = nlohmann::json::parse(run.settings, nullptr, false);
    return settings.is_object() ? settings : nlohmann::json(nullptr);
}

const char* runEnding(const archive::RunRecord& run) {
    // A run with no recorded ending is shown as "unfinished".
    return run.ending ? archive::EndingName(*run.ending) : "unfinished";
}

// Pages and records of every thread, as an export reads them: for an archive that does not keep
// them (one before version 4, or one whose comment index lags behind its replies).
class ThreadTally : public exporting::RowSink {
  public:
    struct Counts {
        std::set<int> pages;
        std::int64_t records = 0;
    };
    // Records are counted per run and list position, as the export hands each row over.
    bool Add(const exporting::ExportRow& row) override {
        ++counts[{row.run, row.listPosition}].records;
        return true;
    }
    void PageRead(archive::RunId run, int position, int page) override {
        // A set, so a page that is read more than once counts as one page.
        counts[{run, position}].pages.insert(page);
    }
    std::map<std::pair<archive::RunId, int>, Counts> counts;
};

int listArchives(const cli::ArchiveOptions& options) {
    int exitCode = 0;
    auto archives = openArchives(options.archives, exitCode);
    if (!archives) {
        return exitCode;
    }
    nlohmann::json all = nlohmann::json::array();
    std::string text;
    for (OpenedArchive& a : *archives) {
        archive::Result<std::vector<archive::RunRecord>> runs = a.archive.Runs();
        // CountsKept is asked only when Runs succeeded; otherwise the Runs error is carried
        // forward, so one check of read covers both.
        archive::Result<bool> kept =
            runs ? a.archive.CountsKept() : archive::Result<bool>(runs.error());
        ThreadTally tally;
        exporting::ExportSelection everyRecord;
        everyRecord.latestOnly = false;
        // The full export, with every run and not only the latest records, runs only when the
        // archive does not keep per-thread counts. When it does keep them, the tally stays empty.
        archive::Status read = !kept   ? archive::Status(kept.error())
                               : *kept ? archive::Status()
                                       : exporting::ExportRecords(a.archive, everyRecord, tally);
        if (!read) {
            printError(utf8(read.error().message));
            return 1;
        }
        nlohmann::json runList = nlohmann::json::array();
        std::vector<std::vector<std::string>> runTable = {
            {"run", "started", "ended", "ending", "addresses"}};
        std::string threadTables;
        for (const archive::RunRecord& run : *runs) {
            archive::Result<std::vector<archive::AddressRecord>> addresses =
                a.archive.Addresses(run.id);
            if (!addresses) {
                printError(utf8(addresses.error().message));
                return 1;
            }
            runTable.push_back({std::to_string(run.id), exporting::LocalDateTime(run.startedAt),
                                run.endedAt ? exporting::LocalDateTime(*run.endedAt) : "-",
                                runEnding(run), std::to_string(addresses->size())});
            std::vector<std::vector<std::string>> threadTable = {
                {"#", "thread", "title", "ending", "pages", "records", "files"}};
            nlohmann::json threads = nlohmann::json::array();
            for (const archive::AddressRecord& address : *addresses) {
                // operator[] inserts an empty Counts for a thread the export never reached, so its
                // pages and records read as 0 instead of failing.
                const ThreadTally::Counts& counts = tally.counts[{run.id, address.position}];
                const std::int64_t pages =
                    *kept ? address.pages : static_cast<std::int64_t>(counts.pages.size());
                const std::int64_t records = *kept ? address.records : counts.records;
                const std::string key = utf8(address.key.channel) + ":" + utf8(address.key.newsid);
                const char* ending =
                    address.ending ? archive::EndingName(*address.ending) : "in progress";
                std::string files;
                nlohmann::json fileList = nlohmann::json::array();
                for (const archive::FileRecord& f : address.files) {
                    // The table shows only the file names joined by ", ", while the JSON keeps
                    // each full path with its size.
                    files +=
                        (files.empty() ? "" : ", ") + platform::fsPath(f.path).filename().string();
                    fileList.push_back({{"path", utf8(f.path)}, {"size", f.size}});
                }
                // Every text taken from the archive goes through TerminalSafe before it reaches
                // the table, since it is printed as is.
                threadTable.push_back({std::to_string(address.position), cli::TerminalSafe(key),
                                       cli::TerminalSafe(utf8(address.title)), ending,
                                       std::to_string(pages), std::to_string(records),
                                       cli::TerminalSafe(files)});
                threads.push_back({{"position", address.position},
                                   {"address", utf8(address.address)},
                                   {"channel", utf8(address.key.channel)},
                                   {"newsid", utf8(address.key.newsid)},
                                   {"title", utf8(address.title)},
                                   {"ending", address.ending ? nlohmann::json(ending) : nullptr},
                                   {"reason", utf8(address.reason)},
                                   {"pages", pages},
                                   {"records", records},
                                   {"files", fileList}});
            }
            // Columns 0, 4 and 5 (#, pages, records) are right-aligned as numbers.
            threadTables +=
                "\nRun " + std::to_string(run.id) + "\n" + alignedTable(threadTable, {0, 4, 5});
            nlohmann::json entry = {
                {"run", run.id},
                {"started_at", exporting::IsoLocalTime(run.startedAt)},
                {"ended_at", run.endedAt ? nlohmann::json(exporting::IsoLocalTime(*run.endedAt))
                                         : nlohmann::json(nullptr)},
                {"ending", run.ending ? nlohmann::json(runEnding(run)) : nullptr},
                {"resumed", run.resumeCount},
                {"save_folder", utf8(run.saveFolder)},
                {"settings", settingsOf(run)},
                {"addresses", threads}};
            // A run recorded before the archive kept where runs come from says so by nulls.
            const nlohmann::json provenance =
                cli::ProvenanceJson(run.provenance.value_or(archive::RunProvenance{}));
            // ProvenanceJson of a default provenance supplies the key set. A run without
            // provenance gets each key as null, so old and new runs have the same JSON shape.
            for (const auto& [key, value] : provenance.items()) {
                entry[key] = run.provenance ? value : nlohmann::json(nullptr);
            }
            runList.push_back(std::move(entry));
        }
        // The comment index (an older archive has none yet): each thread as last swept.
        nlohmann::json indexList = nlohmann::json::array();
        std::string indexTable;
        // A failed read of the index is treated like an absent index: the thread list stays empty
        // and no error ends the command.
        if (archive::Result<std::vector<archive::IndexedThread>> indexed = a.archive.Threads()) {
            std::vector<std::vector<std::string>> table = {
                {"thread", "title", "comments", "gone", "total", "last sweep"}};
            for (const archive::IndexedThread& t : *indexed) {
                const std::string key = utf8(t.key.channel) + ":" + utf8(t.key.newsid);
                table.push_back({cli::TerminalSafe(key), cli::TerminalSafe(utf8(t.title)),
                                 std::to_string(t.comments), std::to_string(t.gone),
                                 t.total ? std::to_string(*t.total) : "-",
                                 t.sweptAt ? exporting::LocalDateTime(*t.sweptAt) : "-"});
                indexList.push_back(
                    {{"channel", utf8(t.key.channel)},
                     {"newsid", utf8(t.key.newsid)},
                     {"title", utf8(t.title)},
                     {"comments", t.comments},
                     {"gone", t.gone},
                     {"total", t.total ? nlohmann::json(*t.total) : nlohmann::json(nullptr)},
                     {"last_sweep", t.sweptAt ? nlohmann::json(exporting::IsoLocalTime(*t.sweptAt))
                                              : nlohmann::json(nullptr)}});
            }
            // An archive whose index is empty prints no Threads table at all.
            if (!indexed->empty()) {
                indexTable = "\nThreads\n" + alignedTable(table, {2, 3, 4});
            }
        }
        all.push_back({{"archive", a.path}, {"runs", runList}, {"threads", indexList}});
        // Archives in the text listing are separated by one blank line.
        if (!text.empty()) {
            text += "\n";
        }
        text += cli::TerminalSafe(a.path) + "\n" + alignedTable(runTable, {0, 4}) + threadTables +
                indexTable;
    }
    if (options.json) {
        // Indent of 2, non-ASCII written as is, and invalid UTF-8 replaced rather than thrown on.
        const std::string listing =
            all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // JSON escapes C0 controls itself, but DEL and C1 pass as they are.
        writeOut(isatty(1) == 1 ? cli::TerminalSafeLines(listing) : listing);
    } else {
        writeOut(text);
    }
    // With SIGPIPE ignored, a reader that went away shows up here as a failed flush or an error on
    // stdout, and the command exits with 1.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// "12 345 records, 40 % of replies" on one line of a terminal, rewritten as it grows.
class ProgressLine {
  public:
    // The line is drawn only when stderr is a terminal, so redirected output gets no carriage
    // returns.
    explicit ProgressLine(std::int64_t total) : total_(total), shown_(isatty(2) == 1) {}

    void Update(std::int64_t replies, std::int64_t rows) {
        if (!shown_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most once per 200 ms, except for the update that reaches the total, which is
        // always drawn so the final figure shows.
        if (replies < total_ && now - last_ < std::chrono::milliseconds(200)) {
            return;
        }
        last_ = now;
        // Example: 4 000 of 10 000 replies gives 40. A total of 0 shows 100 rather than dividing
        // by zero.
        const int percent = total_ > 0 ? static_cast<int>(replies * 100 / total_) : 100;
        // The leading \r returns to the start of the line, so each update overwrites the last.
        std::fprintf(stderr, "\r%lld records, %d %% of replies", static_cast<long long>(rows),
                     percent);
        std::fflush(stderr);
        drawn_ = true;
    }
    void End() {
        // The newline is written only after a draw, so later messages start on a fresh line and
        // nothing is left blank when no line was drawn.
        if (drawn_) {
            std::fputc('\n', stderr);
        }
    }

  private:
    std::int64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

int exportArchives(const cli::ArchiveOptions& options) {
    int exitCode = 0;
    auto archives = openArchives(options.archives, exitCode);
    if (!archives) {
        return exitCode;
    }
    std::vector<exporting::ExportSelection> selections;
    std::int64_t replies = 0;
    for (OpenedArchive& a : *archives) {
        exporting::ExportSelection selection;
        selection.newsids = options.newsids;
        selection.search = options.search;
        // Without --run every run is selected, but only the latest records are kept; with --run,
        // that run's records are taken whole.
        selection.latestOnly = !options.run;
        if (options.run) {
            // The run must exist in every archive named; the first archive without it ends the
            // export with 2 before anything is written.
            if (archive::Result<archive::RunRecord> run = a.archive.Run(*options.run); !run) {
                printError(a.path + " has no run " + std::to_string(*options.run));
                return 2;
            }
            selection.runs = {*options.run};
        } else {
            archive::Result<std::vector<archive::RunRecord>> runs = a.archive.Runs();
            if (!runs) {
                printError(utf8(runs.error().message));
                return 1;
            }
            for (const archive::RunRecord& run : *runs) {
                selection.runs.push_back(run.id);
            }
        }
        // The reply counts of all archives are summed so that the progress line can show one
        // percentage over the whole export.
        archive::Result<std::int64_t> count = a.archive.ReplyCount(selection.runs);
        if (!count) {
            printError(utf8(count.error().message));
            return 1;
        }
        replies += *count;
        selections.push_back(std::move(selection));
    }

    // The export replaces its output files only when told to, and never an archive being read.
    std::vector<std::string> outputs;
    std::optional<exporting::DataPackage> package;
    const exporting::PackageContent content{
        !options.formatGiven || options.format == exporting::ExportFormat::Csv,
        !options.formatGiven || options.format == exporting::ExportFormat::JsonLines};
    if (!options.package.empty()) {
        const std::string folder = platform::localFromUtf8(options.package);
        // A package path may be a missing or existing folder, but not an existing file.
        if (platform::fileExists(folder) && !platform::isDirectory(folder)) {
            printError("--package " + options.package + " is a file, not a folder");
            return 2;
        }
        for (const std::string& name : exporting::DataPackage::FileNames(content)) {
            outputs.push_back((std::filesystem::path(options.package) / name).string());
        }
    } else if (!options.output.empty()) {
        outputs.push_back(options.output);
    }
    for (const std::string& utf8Output : outputs) {
        const std::string output = platform::localFromUtf8(utf8Output);
        for (const OpenedArchive& a : *archives) {
            // Each output is compared with every archive being read, before any file is opened for
            // writing.
            if (archive::NamesArchiveFile(output, platform::localFromUtf8(a.path))) {
                printError("--output " + utf8Output + " is the archive " + a.path +
                           " (or its journal); the export would replace it");
                return 2;
            }
        }
        if (platform::isDirectory(output)) {
            printError("--output " + utf8Output + " is a folder");
            return 2;
        }
        // Existing outputs are refused unless --force is given. All of these checks finish before
        // the writer or package is created, so a refusal leaves nothing written.
        if (platform::fileExists(output) && !options.force) {
            printError((package ? "--package holds " : "--output ") + utf8Output +
                       (package ? " already" : " exists") + "; --force replaces it");
            return 2;
        }
    }

    std::unique_ptr<exporting::ExportWriter> writer;
    if (!options.package.empty()) {
        package.emplace(options.package, content);
    } else {
        exporting::ExportWriter::Screen screen;
        // The screen filter is set only when rows go to a terminal rather than to a file.
        if (options.output.empty() && isatty(1) == 1) {
            screen = [](std::string_view lines) { return cli::TerminalSafeLines(lines); };
        }
        writer = exporting::ExportWriter::Create(
            options.format, {options.output, options.byteOrderMark}, std::move(screen));
    }
    // Both the package and the writer take rows as a RowSink, so the export loop needs no branch
    // on which one is in use.
    exporting::RowSink& sink = package ? static_cast<exporting::RowSink&>(*package) : *writer;
    // Reads the problem from whichever sink is in use, for write failures and for Finish.
    auto problem = [&] { return package ? package->Problem() : writer->Problem(); };
    ProgressLine progress(replies);
    std::int64_t repliesBefore = 0;
    std::int64_t rowsBefore = 0;
    for (size_t i = 0; i < archives->size(); ++i) {
        if (package) {
            // The archive is added to the package before its records, for each archive in turn.
            const archive::Status added = package->AddArchive(
                (*archives)[i].path, (*archives)[i].archive, selections[i].runs);
            if (!added) {
                printError(utf8(added.error().message));
                return 1;
            }
        }
        std::int64_t repliesHere = 0;
        std::int64_t rowsHere = 0;
        const archive::Status status = exporting::ExportRecords(
            (*archives)[i].archive, selections[i], sink, [&](std::int64_t r, std::int64_t rows) {
                repliesHere = r;
                rowsHere = rows;
                progress.Update(repliesBefore + r, rowsBefore + rows);
            });
        if (!status) {
            progress.End();
            // A write failure is described by the sink, which knows the output; any other error by
            // the archive's own message.
            printError(status.error().kind == archive::ErrorKind::WriteFailed
                           ? problem()
                           : utf8(status.error().message));
            return 1;
        }
        repliesBefore += repliesHere;
        rowsBefore += rowsHere;
    }
    progress.End();
    if (package) {
        // A package returns here; only the single-file writer counts cut cells and rows.
        if (!package->Finish()) {
            printError(problem());
            return 1;
        }
        return 0;
    }
    if (!writer->Finish()) {
        printError(writer->Problem());
        return 1;
    }
    int status = 0;
    // The file is complete but lossy, so the exit status is 1 even though Finish succeeded.
    if (writer->ShortenedCells() > 0) {
        printError(std::to_string(writer->ShortenedCells()) +
                   " texts were longer than a workbook cell holds (32 767 characters) and were "
                   "cut; CSV and JSON Lines keep them whole");
        status = 1;
    }
    if (writer->CutRows() > 0) {
        printError(std::to_string(writer->CutRows()) +
                   " records had more fields than a workbook sheet has columns (16 384) and were "
                   "cut to those that fit; CSV and JSON Lines keep them whole");
        status = 1;
    }
    return status;
}

// What a replay does, for the end: the files written.
class ReplayObserver : public collect::RunObserver {
  public:
    // Prints each written file's path to stdout as each thread is written.
    void ThreadWritten(const collect::AddressResult& result) override {
        for (const collect::WrittenFile& f : result.files) {
            writeOut(cli::TerminalSafe(utf8(f.path)) + "\n");
        }
    }
};

int renderRun(const cli::ArchiveOptions& options) {
    // Only the first archive named is replayed; an empty list means this folder's archive.
    const std::string path =
        cli::ArchiveFileFor(options.archives.empty() ? std::string() : options.archives[0]);
    const std::string local = platform::localFromUtf8(path);
    if (!platform::fileExists(local) || platform::isDirectory(local)) {
        printError("no archive at " + path);
        return 2;
    }
    collect::TextSettings settings;
    for (const auto& [setting, text] : options.texts) {
        settings.Set(setting, text);
    }
    // Set after the text settings, so --save-dir wins over any save directory given among them.
    settings.Set(collect::Setting::SaveDirectory, platform::localFromUtf8(options.saveDir));
    // The save directory and each setting given on the command line are marked as given anew for
    // OpenForReplay.
    std::set<collect::Setting> givenAnew{collect::Setting::SaveDirectory};
    for (const auto& [setting, text] : options.texts) {
        givenAnew.insert(setting);
    }
    collect::StopRequest stop;
    archive::RunSetup setup;
    setup.archiveFile = local;
    setup.engine.utf8Output = options.utf8Output;
    setup.encodingGiven = options.encodingGiven;
    setup.engine.defaultSaveFolder = platform::defaultSaveFolder();
    // Only the failures are told: a long list's replay keeps nothing of each address.
    setup.engine.keepAddresses = false;
    archive::RecordedRun replay(settings, stop, std::move(setup));
    // Refused and Busy errors exit with 2 as bad input; any other failure to open exits with 1.
    if (archive::Status opened = replay.OpenForReplay(options.run, givenAnew); !opened) {
        // The run's refusals (no such run, a folder it may not write) are bad input.
        const bool refused = opened.error().kind == archive::ErrorKind::Refused ||
                             opened.error().kind == archive::ErrorKind::Busy;
        // The refused message is printed without conversion, while other errors are converted from
        // the local encoding first.
        printError(refused ? opened.error().message : utf8(opened.error().message));
        return refused ? 2 : 1;
    }
    if (!replay.Notice().empty()) {
        printError(replay.Notice());
    }
    ReplayObserver observer;
    const collect::RunResult result = replay.Run(observer);
    // Flushes the listed file paths to stdout before the error messages that follow on stderr.
    std::fflush(stdout);

    int status = 0;
    if (std::optional<archive::Error> error = replay.ReplayError()) {
        printError(utf8(error->message));
        status = 1;
    }
    std::set<int> lacking;
    // Each missing reply is reported with its list position, and with its comment page when the
    // address has one, otherwise as the article page.
    for (const archive::MissingReplyFetcher::Missing& m : replay.MissingReplies()) {
        lacking.insert(m.position);
        const std::optional<int> page = exporting::CommentPageNumber(m.address);
        printError("the archive lacks the reply to " + utf8(m.address) + " (list position " +
                   std::to_string(m.position) +
                   (page ? ", page " + std::to_string(*page) : std::string(", article page")) +
                   "); that thread ends there");
        status = 1;
    }
    for (const collect::Failure& f : result.failures) {
        // A NoReply failure at a position already reported as lacking a reply would only repeat
        // that message.
        if (f.kind == collect::FailureKind::NoReply && lacking.count(f.position) != 0) {
            continue;
        }
        // A failure the archive recorded happens again in the replay, in the same words.
        std::string what = collect::FailureReason(f);
        // Unwritable-file failures are shown without the address prefix.
        if (f.kind != collect::FailureKind::FileUnwritable) {
            what = utf8(f.address) + ": " + what + " (as in the run)";
        }
        printError(what);
        status = 1;
    }
    return status;
}

// Builds each archive's comment index again from its replies, as the one writer of its folder.
int reindex(const cli::ArchiveOptions& options) {
    std::vector<std::string> names =
        options.archives.empty() ? std::vector<std::string>{""} : options.archives;
    for (const std::string& name : names) {
        const std::string path = cli::ArchiveFileFor(name);
        const std::string local = platform::localFromUtf8(path);
        if (!platform::fileExists(local) || platform::isDirectory(local)) {
            printError("no archive at " + path);
            return 2;
        }
        const std::string folder =
            platform::localPath(std::filesystem::absolute(platform::fsPath(local)).parent_path());
        platform::FolderLock::Refusal refusal;
        // The folder lock is held for this archive only: the optional is destroyed at the end of
        // each pass, before the next archive is locked.
        const std::optional<platform::FolderLock> lock =
            platform::FolderLock::TryTake(folder, &refusal);
        if (!lock) {
            // A holder of 0 means no process id is known, and then none is shown.
            printError(path + " is being written by another run" +
                       (refusal.holder != 0 ? " (process " + std::to_string(refusal.holder) + ")"
                                            : std::string()) +
                       "; reindex when it has ended");
            return 1;
        }
        // Opened for writing, unlike the read-only opens of list and export.
        archive::Result<archive::Archive> opened = archive::Archive::Open(local);
        if (!opened) {
            printError(utf8(opened.error().message));
            return 1;
        }
        // Progress is drawn only on a terminal, and a newline ends it only there.
        const archive::Status done = opened->Reindex([&](std::int64_t replies, std::int64_t all) {
            if (isatty(2) == 1) {
                std::fprintf(stderr, "\rindexing: %lld of %lld replies",
                             static_cast<long long>(replies), static_cast<long long>(all));
                std::fflush(stderr);
            }
        });
        if (isatty(2) == 1) {
            std::fputc('\n', stderr);
        }
        // The first failure stops the loop; archives reindexed before it stay reindexed.
        if (!done) {
            printError(utf8(done.error().message));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe ends a write with an error, which is reported, not with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const cli::ArchiveParseResult parsed = cli::ParseArchiveOptions(args);
    if (parsed.exitNow) {
        // A zero exit code, such as for a help text, goes to stdout; an error goes to stderr.
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    switch (parsed.options.command) {
        case cli::ArchiveCommand::List:
            return listArchives(parsed.options);
        case cli::ArchiveCommand::Export:
            return exportArchives(parsed.options);
        case cli::ArchiveCommand::Render:
            return renderRun(parsed.options);
        case cli::ArchiveCommand::Reindex:
            return reindex(parsed.options);
    }
    // Reached only for a command value the switch does not list.
    return 2;
}
