/*
 * Turns a finished run's results into text. SummaryLines yields human lines one at a time through
 * a callback, and WriteReportJson hands a JSON report to another callback in pieces. Both walk the
 * RunResult in list order: each address's outcome, then the addresses a stop left. The report is
 * first printed whole with an empty addresses array, then split at that array so entries can be
 * printed and flushed one by one between the two halves. Local text is turned into UTF-8 on the
 * way.
 */
#include "cli/run_report.h"

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "collect/run_texts.h"
#include "platform/encoding.h"

namespace tidewell::cli {
namespace {

std::string utf8(const std::string& localText) {
    return platform::utf8FromLocal(localText);
}

// Adds an s unless n is exactly 1: "1 page", "0 pages", "3 records".
std::string plural(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

void SummaryLines(const collect::RunResult& result,
                  const std::function<void(const std::string&)>& line) {
    // Each address line holds its position, its address in UTF-8 and its counts; failed takes
    // precedence over stopped.
    for (const collect::AddressResult& a : result.addresses) {
        std::string out = "  " + std::to_string(a.position) + " " + utf8(a.address) + ": ";
        out += plural(a.pages, "page") + ", " + plural(a.records, "record") + ", " +
               std::to_string(a.kept) + " kept, " +
               plural(static_cast<long long>(a.files.size()), "file");
        if (a.failed) {
            out += "; failed: " + collect::FailureReason(a.failure);
        } else if (a.stopped) {
            out += "; stopped before its end";
        }
        line(out);
    }
    // Unwritable files get their own lines after all addresses, carrying their reasons.
    for (const collect::Failure& f : result.failures) {
        if (f.kind == collect::FailureKind::FileUnwritable) {
            line("  " + std::to_string(f.position) + " " + utf8(f.address) + ": " +
                 collect::FailureReason(f));
        }
    }
    // result.left holds the addresses a stop kept the run from reaching.
    for (const auto& [position, address] : result.left) {
        line("  " + std::to_string(position) + " " + utf8(address) + ": not collected (stopped)");
    }
    if (!result.saveDirectory.empty()) {
        line("Files in " + utf8(result.saveDirectory));
    }
}

// localtime_r gives the local calendar time, and strftime's %z gives the offset without a colon.
std::string IsoTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // "+0800" -> "+08:00"
    std::string out;
    out.reserve(n + 1);
    // The last two characters are split off and a colon inserted before them. Texts under five
    // bytes, such as the empty result of a failed strftime, are returned unchanged.
    if (n >= 5) {
        out.append(text, n - 2);
        out.push_back(':');
        out.append(text + n - 2, 2);
    } else {
        out.append(text, n);
    }
    return out;
}

// An empty list path or hash becomes JSON null, and shard appears as "K/N" only when shards is
// above 0.
nlohmann::json ProvenanceJson(const archive::RunProvenance& p) {
    using nlohmann::json;
    return {
        {"program", p.program},
        {"version", p.version},
        {"revision", p.revision},
        {"host", p.host},
        {"list_path", p.listPath.empty() ? json(nullptr) : json(utf8(p.listPath))},
        {"list_sha256", p.listSha256.empty() ? json(nullptr) : json(p.listSha256)},
        {"shard", p.shards > 0 ? json(std::to_string(p.shard) + "/" + std::to_string(p.shards))
                               : json(nullptr)},
        {"jobs", p.jobs},
        {"max_rate", p.maxRate},
    };
}

bool WriteReportJson(const ReportRun& run, const collect::RunResult& result,
                     const std::function<bool(std::string_view)>& write) {
    using nlohmann::json;
    // Bytes that are not valid UTF-8 are replaced at dump time rather than throwing.
    constexpr auto kReplace = json::error_handler_t::replace;
    json options = json::object();
    for (const auto& [name, value] : run.options) {
        options[name] = value;
    }
    json report = {
        {"program", "tidewell-collect"},
        {"options", options},
        {"started", IsoTime(run.started)},
        {"ended", IsoTime(run.ended)},
        {"how", run.ending},
        {"save_directory", utf8(result.saveDirectory)},
        {"addresses", json::array()},
        {"run", run.run != 0 ? json(run.run) : json(nullptr)},
        {"started_at", IsoTime(run.started)},
        {"ended_at", IsoTime(run.ended)},
        {"ending", run.ending},
        {"save_folder", utf8(result.saveDirectory)},
    };
    // The provenance keys are merged after the report's own, so a provenance key of the same name,
    // such as program, replaces the value set above.
    const json provenance = ProvenanceJson(run.provenance);
    for (const auto& [key, value] : provenance.items()) {
        report[key] = value;
    }
    // The report is the object as nlohmann::json prints it with an indent of two, its keys in
    // order, "addresses" the first of them. The addresses go out one at a time in its place,
    // each printed alone and indented to its depth, so that a long list's report is never
    // whole in memory.
    const std::string whole = report.dump(2, ' ', false, kReplace);
    // The first match is the key itself, since "addresses" sorts before every other key and no
    // value precedes it. whole is split there into a head and the tail after the empty array.
    const std::string empty = "\"addresses\": []";
    const size_t at = whole.find(empty);
    std::string piece = whole.substr(0, at) + "\"addresses\": [";
    bool first = true;
    // Each entry is dumped at indent two, with four spaces added after each of its newlines to
    // place it at the array's depth. Pieces are held until 64 KiB and then handed to write; a
    // false from write ends the report.
    const auto element = [&](const json& entry) {
        piece += first ? "\n    " : ",\n    ";
        first = false;
        const std::string text = entry.dump(2, ' ', false, kReplace);
        for (const char c : text) {
            piece += c;
            if (c == '\n') {
                piece += "    ";
            }
        }
        if (piece.size() < 64 * 1024) {
            return true;
        }
        const bool written = write(piece);
        piece.clear();
        return written;
    };
    // The addresses and the failures are both in list order: each address's failures are read
    // as the walk through the addresses reaches them (a long list's may be many).
    collect::FailureList::Iterator failure = result.failures.begin();
    const collect::FailureList::Iterator noMore = result.failures.end();
    for (const collect::AddressResult& a : result.addresses) {
        json files = json::array();
        for (const collect::WrittenFile& f : a.files) {
            files.push_back({{"path", utf8(f.path)}, {"size", f.size}});
        }
        json failures = json::array();
        // A two-pointer merge: failures below the current position are skipped, equal ones are
        // attached, and the walk stops at the first failure of a later address, so each failure is
        // visited once.
        for (; failure != noMore && failure->position <= a.position; ++failure) {
            if (failure->position < a.position) {
                continue;
            }
            json entry = {{"reason", collect::FailureReason(*failure)}};
            if (failure->kind == collect::FailureKind::FileUnwritable) {
                entry["path"] = utf8(failure->path);
            } else {
                entry["url"] = utf8(failure->url);
                entry["page"] = failure->page;
            }
            failures.push_back(entry);
        }
        // A failed address reads "failed" even if it was also stopped.
        const char* ending = a.failed ? "failed" : a.stopped ? "stopped" : "collected";
        if (!element({
                {"position", a.position},
                {"address", utf8(a.address)},
                {"thread", {{"channel", utf8(a.key.channel)}, {"newsid", utf8(a.key.newsid)}}},
                {"channel", utf8(a.key.channel)},
                {"newsid", utf8(a.key.newsid)},
                {"title", utf8(a.title)},
                {"pages", a.pages},
                {"records", a.records},
                {"kept", a.kept},
                {"files", files},
                {"ended", ending},
                {"ending", ending},
                {"failures", failures},
            })) {
            return false;
        }
    }
    // The addresses a stop left come after all collected ones, with only position, address and
    // their ending.
    for (const auto& [position, address] : result.left) {
        if (!element({{"position", position},
                      {"address", utf8(address)},
                      {"ended", "not collected"},
                      {"ending", "not collected"}})) {
            return false;
        }
    }
    // An empty array closes right after its bracket, reproducing "addresses": [] exactly;
    // otherwise the bracket goes on its own line at the key's indent. The tail and a final newline
    // go out in the last write.
    piece += first ? "]" : "\n  ]";
    piece.append(whole, at + empty.size());
    piece += '\n';
    return write(piece);
}

}  // namespace tidewell::cli
