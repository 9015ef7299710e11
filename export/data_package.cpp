/*
 * Builds an export package folder in a fixed order. The constructor makes the folder and the
 * chosen row writers. AddArchive records the runs of each archive before its rows. Add and
 * PageRead pass rows on and count rows and distinct pages per run and list position. Finish closes
 * the writers, then writes runs.json, and writes datapackage.json last. current_ maps the run ids
 * of the archive being read to indexes in runs_, so counts land only on runs registered by the
 * latest AddArchive.
 */
#include "export/data_package.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace tidewell::exporting {

using archive::AddressEnding;
using archive::RunId;
using nlohmann::json;

namespace {

// One codebook entry: a column name with its English and Chinese line, which describe joins with "
// / ".
struct Description {
    std::string_view column;
    std::string_view english;
    std::string_view chinese;
};

// The codebook: what each column the program makes holds, and the keys the comment service is
// known to give.
constexpr Description kDescriptions[] = {
    {"run", "Number of the collection run in its archive", "采集运行在其存档中的编号"},
    {"address", "Address of the list the thread was collected for", "采集该评论串时列表中的地址"},
    {"channel", "Channel of the comment thread", "评论串的频道"},
    {"newsid", "News id of the comment thread", "评论串的新闻编号"},
    {"title", "Title of the thread", "评论串的标题"},
    {"page", "Comment page the record stood on", "记录所在的评论页"},
    {"position", "Place of the record on its page, from 1", "记录在该页中的位置，从 1 起"},
    {"fetched_at", "When the page was received, local time with its offset",
     "收到该页的时间，本地时间并带时区偏移"},
    {"first_seen", "When a run first saw the comment (empty without a comment index)",
     "运行首次见到该评论的时间（无评论索引时为空）"},
    {"last_seen", "When a run last saw the comment (empty without a comment index)",
     "运行最后见到该评论的时间（无评论索引时为空）"},
    {"gone_since", "Since when the service no longer serves the comment (empty while it does)",
     "服务自何时起不再提供该评论（仍提供时为空）"},
    {"screen_name", "wb_screen_name of the record's config text",
     "记录 config 文本中的 wb_screen_name"},
    {"user_id", "wb_user_id of the record's config text", "记录 config 文本中的 wb_user_id"},
    {"parsed", "How the reply was read: json, or markers when it was no valid JSON",
     "回复的读取方式：json，不是有效 JSON 时为 markers"},
    {"content_text", "The content with its character references decoded, as the text files show it",
     "解码字符引用后的评论内容，与文本文件所示相同"},
    {"content", "Text of the comment as the service gives it", "服务给出的评论内容"},
    {"mid", "Id of the comment", "评论的编号"},
    {"nick", "Name the commenter shows", "评论者显示的昵称"},
    {"uid", "User id of the commenter", "评论者的用户编号"},
    {"ip", "Address the comment was posted from, as the service gives it",
     "服务给出的发表评论的地址"},
    {"area", "Place the commenter posted from", "评论者发表评论的地区"},
    {"time", "When the comment was posted, as the service writes it", "服务所写的评论发表时间"},
    {"status", "State of the comment at the service", "评论在服务中的状态"},
    {"config", "The record's config text (query-style pairs)", "记录的 config 文本（查询串形式）"},
    {"agree", "Agreements the comment had", "评论获得的赞同数"},
    {"against", "Disagreements the comment had", "评论获得的反对数"},
    {"parent", "Id of the comment this one answers", "该评论所回复的评论编号"},
};

// A column in the table gets its fixed pair. A name starting with record_ is described as a
// renamed record key, with the seven-character prefix cut off: record_mid gives key mid. Any other
// name is taken as a key of the comment record as it stands. Table entries are checked first, so a
// listed name never reaches the prefix rule.
std::string describe(const std::string& column) {
    for (const Description& d : kDescriptions) {
        if (d.column == column) {
            return std::string(d.english) + " / " + std::string(d.chinese);
        }
    }
    if (column.starts_with("record_")) {
        const std::string key = column.substr(7);
        return "The record's own key " + key +
               ", renamed because that name is taken / 记录自身的键 " + key +
               "（该名称已被占用，故改名）";
    }
    return "Key " + column +
           " of the comment record, as the service gives it / 服务给出的评论记录的键 " + column;
}

// Turns each export column into a Table Schema field with a type and a description. DateTime
// columns also get a format pattern. The switch has no default, so a type outside the three cases
// leaves its field without a type.
json tableSchema(const std::vector<ExportColumn>& columns) {
    json fields = json::array();
    for (const ExportColumn& c : columns) {
        json field = {{"name", c.name}};
        switch (c.type) {
            case ColumnType::Integer:
                field["type"] = "integer";
                break;
            case ColumnType::DateTime:
                field["type"] = "datetime";
                field["format"] = "%Y-%m-%dT%H:%M:%S.%f%z";
                break;
            case ColumnType::String:
                field["type"] = "string";
                break;
        }
        field["description"] = describe(c.name);
        fields.push_back(std::move(field));
    }
    // Only the empty string is listed as a missing value, so an empty cell, such as first_seen
    // without a comment index, reads as missing rather than as empty text.
    return {{"fields", std::move(fields)}, {"missingValues", {""}}};
}

std::string utf8Time(archive::Millis millis) {
    return IsoLocalTime(millis);
}

// An absent time becomes JSON null, not an empty string, so runs.json tells an unfinished run or
// address apart from one with an end time.
json orNull(const std::optional<archive::Millis>& millis) {
    return millis ? json(utf8Time(*millis)) : json(nullptr);
}

// Indented by two spaces with a closing newline. ensure_ascii is off, so Chinese text stays UTF-8.
// Invalid UTF-8 is replaced by the library instead of making dump throw.
std::string dumped(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

// Writers are created only for the chosen formats. The other pointer stays null, and Add and
// Finish skip it. The folder is made first so the writers' files have a place.
DataPackage::DataPackage(std::string folder, PackageContent content)
    : folder_(std::move(folder)), content_(content) {
    platform::createDirectories(platform::localFromUtf8(folder_));
    const std::filesystem::path dir(folder_);
    if (content_.csv) {
        csv_ = ExportWriter::Create(ExportFormat::Csv, {(dir / kPackageCsvFile).string(), false});
    }
    if (content_.jsonLines) {
        jsonLines_ = ExportWriter::Create(ExportFormat::JsonLines,
                                          {(dir / kPackageJsonLinesFile).string(), false});
    }
}

// Names in the order they are written: the chosen data files, then runs.json and datapackage.json,
// which are always present. For example, CSV only gives comments.csv, runs.json, datapackage.json.
std::vector<std::string> DataPackage::FileNames(PackageContent content) {
    std::vector<std::string> names;
    if (content.csv) {
        names.emplace_back(kPackageCsvFile);
    }
    if (content.jsonLines) {
        names.emplace_back(kPackageJsonLinesFile);
    }
    names.emplace_back(kPackageRunsFile);
    names.emplace_back(kPackageDescriptorFile);
    return names;
}

// An empty runs list means every run the archive holds. current_ is cleared first, so later rows
// count only toward this archive's runs, even when a run id repeats one of an earlier archive;
// runs_ keeps the runs of every archive. The first failing lookup returns its error, and the runs
// already read in this call stay in runs_ and current_.
archive::Status DataPackage::AddArchive(const std::string& archiveName, archive::Archive& archive,
                                        const std::vector<RunId>& runs) {
    current_.clear();
    std::vector<RunId> ids = runs;
    if (ids.empty()) {
        archive::Result<std::vector<archive::RunRecord>> all = archive.Runs();
        if (!all) {
            return all.error();
        }
        for (const archive::RunRecord& r : *all) {
            ids.push_back(r.id);
        }
    }
    for (RunId id : ids) {
        archive::Result<archive::RunRecord> run = archive.Run(id);
        if (!run) {
            return run.error();
        }
        archive::Result<std::vector<archive::AddressRecord>> addresses = archive.Addresses(id);
        if (!addresses) {
            return addresses.error();
        }
        // The index is taken before push_back, so it names the entry about to be appended.
        current_[id] = runs_.size();
        runs_.push_back(ArchivedRun{archiveName, std::move(*run), std::move(*addresses), {}});
    }
    return {};
}

// Null for a run not named by the latest AddArchive: such rows are still written but counted
// nowhere.
DataPackage::ArchivedRun* DataPackage::runOf(RunId run) {
    const auto it = current_.find(run);
    return it == current_.end() ? nullptr : &runs_[it->second];
}

// The row goes to each open writer in turn, CSV first. The first failure is kept in problem_ and
// ends the call, possibly after the CSV writer already took the row. Counts change only after
// every open writer accepted the row.
bool DataPackage::Add(const ExportRow& row) {
    for (ExportWriter* writer : {csv_.get(), jsonLines_.get()}) {
        if (writer != nullptr && !writer->Add(row)) {
            problem_ = writer->Problem();
            return false;
        }
    }
    if (ArchivedRun* run = runOf(row.run)) {
        // operator[] creates the counts of a list position on its first row.
        ++run->threads[row.listPosition].rows;
    }
    return true;
}

// Pages are kept in a set, so a page read again in a later reply of the same thread counts once.
void DataPackage::PageRead(RunId run, int listPosition, int page) {
    if (ArchivedRun* r = runOf(run)) {
        r->threads[listPosition].pages.insert(page);
    }
}

// The manifest of the runs: what each was given and how it ended, what it collected and what
// failed. Every field of a run is written here.
bool DataPackage::writeManifest() {
    json runs = json::array();
    for (const ArchivedRun& r : runs_) {
        const archive::RunRecord& run = r.run;
        // The settings are UTF-8 JSON; anything else is kept as its text.
        json settings = json::parse(run.settings, nullptr, false);
        if (settings.is_discarded()) {
            // Text that is already valid UTF-8 is kept as it is; otherwise it is converted from
            // local text, so the dump always gets UTF-8.
            settings = platform::isValidUtf8(run.settings) ? run.settings
                                                           : platform::utf8FromLocal(run.settings);
        }
        json addresses = json::array();
        json failures = json::array();
        std::int64_t rows = 0;
        std::int64_t pages = 0;
        std::map<std::string, std::int64_t> endings;
        for (const archive::AddressRecord& a : r.addresses) {
            // An address with no row and no page read has no entry in threads and gets zero
            // counts.
            const auto counted = r.threads.find(a.position);
            const ThreadCounts counts =
                counted != r.threads.end() ? counted->second : ThreadCounts{};
            // An address without an ending counts as "in progress" in the endings tally, yet its
            // own ending field is null.
            const std::string ending = a.ending ? archive::EndingName(*a.ending) : "in progress";
            ++endings[ending];
            rows += counts.rows;
            pages += static_cast<std::int64_t>(counts.pages.size());
            json address = {{"position", a.position},
                            {"address", platform::utf8FromLocal(a.address)},
                            {"channel", platform::utf8FromLocal(a.key.channel)},
                            {"newsid", platform::utf8FromLocal(a.key.newsid)},
                            {"title", platform::utf8FromLocal(a.title)},
                            {"ending", a.ending ? json(ending) : json(nullptr)},
                            {"reason", platform::utf8FromLocal(a.reason)},
                            {"started_at", utf8Time(a.startedAt)},
                            {"ended_at", orNull(a.endedAt)},
                            {"pages", counts.pages.size()},
                            {"rows", counts.rows}};
            // Every address not Collected, unfinished ones included, is also listed under
            // failures, reusing the address, ending and reason already converted for its entry.
            if (!a.ending || *a.ending != AddressEnding::Collected) {
                failures.push_back({{"position", a.position},
                                    {"address", address["address"]},
                                    {"ending", address["ending"]},
                                    {"reason", address["reason"]}});
            }
            addresses.push_back(std::move(address));
        }
        // counts.pages and counts.rows are sums over the address records only, so counts kept for
        // a list position without an address record are not included.
        runs.push_back({{"archive", r.archiveName},
                        {"run", run.id},
                        {"started_at", utf8Time(run.startedAt)},
                        {"ended_at", orNull(run.endedAt)},
                        {"ending", run.ending ? json(archive::EndingName(*run.ending)) : nullptr},
                        {"resumed", run.resumeCount},
                        {"resumed_at", orNull(run.resumedAt)},
                        {"save_folder", platform::utf8FromLocal(run.saveFolder)},
                        {"settings", std::move(settings)},
                        {"counts",
                         {{"addresses", r.addresses.size()},
                          {"endings", endings},
                          {"pages", pages},
                          {"rows", rows}}},
                        {"failures", std::move(failures)},
                        {"addresses", std::move(addresses)}});
    }
    const std::string path = (std::filesystem::path(folder_) / kPackageRunsFile).string();
    if (!platform::writeFileAtomic(platform::localFromUtf8(path), dumped({{"runs", runs}}))) {
        problem_ = "cannot write " + path;
        return false;
    }
    return true;
}

// Each resource reads its finished file back for its size and SHA-256, so the data files and
// runs.json must be complete before this runs. The first file that cannot be read back sets
// problem_ and stops the descriptor.
bool DataPackage::writeDescriptor(const std::vector<ExportColumn>& columns) {
    const std::filesystem::path dir(folder_);
    json resources = json::array();
    auto resource = [&](std::string_view file, json described) {
        const std::optional<platform::FileDigest> digest =
            platform::DigestFile((dir / file).string());
        if (!digest) {
            problem_ = "cannot read back " + (dir / file).string();
            return false;
        }
        described["path"] = file;
        described["encoding"] = "utf-8";
        described["bytes"] = digest->bytes;
        described["hash"] = "sha256:" + digest->sha256;
        resources.push_back(std::move(described));
        return true;
    };
    // One schema serves both data files. It is built from the columns of the last writer that
    // Finish closed.
    const json schema = tableSchema(columns);
    if (content_.csv && !resource(kPackageCsvFile, {{"name", "comments"},
                                                    {"profile", "tabular-data-resource"},
                                                    {"title", "Comment records / 评论记录"},
                                                    {"format", "csv"},
                                                    {"mediatype", "text/csv"},
                                                    {"dialect",
                                                     {{"delimiter", ","},
                                                      {"lineTerminator", "\r\n"},
                                                      {"quoteChar", "\""},
                                                      {"doubleQuote", true},
                                                      {"header", true}}},
                                                    {"schema", schema}})) {
        return false;
    }
    if (content_.jsonLines &&
        !resource(kPackageJsonLinesFile, {{"name", content_.csv ? "comments-jsonl" : "comments"},
                                          {"profile", "data-resource"},
                                          {"title",
                                           "Comment records, one JSON object a line / "
                                           "评论记录，每行一个 JSON 对象"},
                                          {"format", "jsonl"},
                                          {"mediatype", "application/jsonl"},
                                          {"schema", schema}})) {
        return false;
    }
    if (!resource(kPackageRunsFile,
                  {{"name", "runs"},
                   {"profile", "data-resource"},
                   {"title", "The runs the records come from / 记录所来自的运行"},
                   {"description",
                    "Each run: when it started and ended, how it ended, its settings and save "
                    "folder, and each address with its ending, reason, pages and rows / "
                    "每次运行的开始与结束时间、结束方式、设置与保存文件夹，以及每个地址的结束方式、"
                    "原因、页数与行数"},
                   {"format", "json"},
                   {"mediatype", "application/json"}})) {
        return false;
    }
    // The creation time is now, in milliseconds since the epoch, formatted as local ISO text like
    // every other time in the package.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const json descriptor = {{"profile", "data-package"},
                             {"name", "tidewell-comments"},
                             {"title", "Reader comments / 读者评论"},
                             {"created", utf8Time(now)},
                             {"resources", std::move(resources)}};
    const std::string path = (dir / kPackageDescriptorFile).string();
    if (!platform::writeFileAtomic(platform::localFromUtf8(path), dumped(descriptor))) {
        problem_ = "cannot write " + path;
        return false;
    }
    return true;
}

// Writers are closed before anything is described. columns ends as the JSON Lines writer's when
// both exist, else as the only writer's, and stays empty with neither. The && means
// datapackage.json is not written when runs.json fails.
bool DataPackage::Finish() {
    std::vector<ExportColumn> columns;
    for (ExportWriter* writer : {csv_.get(), jsonLines_.get()}) {
        if (writer == nullptr) {
            continue;
        }
        if (!writer->Finish()) {
            problem_ = writer->Problem();
            return false;
        }
        columns = writer->Columns();
    }
    return writeManifest() && writeDescriptor(columns);
}

}  // namespace tidewell::exporting
