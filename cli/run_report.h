#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "collect/run_observer.h"

// What tidewell-collect says about a finished run: a summary for people on standard error and
// the same as JSON for scripts.
namespace tidewell::cli {

// One line per address (pages, records, kept comments, files, or why it failed, or that a stop
// left it out), then the folder the files went to, each handed to line as it is made (UTF-8,
// without its line break). Addresses and paths as they stand (the caller makes them safe for a
// terminal).
void SummaryLines(const collect::RunResult& result,
                  const std::function<void(const std::string&)>& line);

struct ReportRun {
    std::vector<std::pair<std::string, std::string>> options;  // as given (UTF-8)
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    // "finished", "stopped" or "failed".
    std::string ending;
    // The run's number in the archive; 0 when nothing was recorded.
    archive::RunId run = 0;
    archive::RunProvenance provenance;
};

// The run as one JSON object (UTF-8; bytes that are no UTF-8 replaced). The run's own keys are
// those of tidewell-archive list --json ("run", "started_at", "ended_at", "ending",
// "save_folder", the provenance, and per address "channel", "newsid", "ending"); the older
// "started", "ended", "how", "save_directory", "thread" and "ended" stay beside them for the
// scripts that read them.
// It is handed to write a piece at a time as it is made: false as soon as write is.
bool WriteReportJson(const ReportRun& run, const collect::RunResult& result,
                     const std::function<bool(std::string_view)>& write);

// A run's provenance as the keys report.json and tidewell-archive list --json share: "program",
// "version", "revision", "host", "list_path" and "list_sha256" (null without a list file),
// "shard" ("K/N", null for the whole list), "jobs" and "max_rate" (0 for no limit).
nlohmann::json ProvenanceJson(const archive::RunProvenance& provenance);

// A time as ISO 8601 in local time with its offset ("2026-12-12T14:29:25+08:00").
std::string IsoTime(std::chrono::system_clock::time_point time);

}  // namespace tidewell::cli
