#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/early_exit.h"
#include "collect/settings_source.h"
#include "export/export_writers.h"

namespace tidewell::cli {

enum class ArchiveCommand { List, Export, Render, Reindex };

struct ArchiveOptions {
    ArchiveCommand command = ArchiveCommand::List;
    // As given (UTF-8); none for the archive of the current folder.
    std::vector<std::string> archives;
    // list
    bool json = false;
    // export
    exporting::ExportFormat format = exporting::ExportFormat::JsonLines;
    bool formatGiven = false;
    // A data package in this folder (UTF-8) instead of one file; empty for none.
    std::string package;
    std::string output;  // UTF-8 path; empty for standard output
    std::vector<std::string> newsids;
    // Only the comments the archive's search finds for this text (UTF-8); empty for all.
    std::string search;
    bool byteOrderMark = false;
    // Replace an output file that exists.
    bool force = false;
    // export and render
    std::optional<std::int64_t> run;
    // render: the folder (UTF-8, absolute) and the options given anew (local text)
    std::string saveDir;
    std::map<collect::Setting, std::string> texts;
    bool utf8Output = false;
    // --encoding or --utf8 was given; else render writes in the run's own encoding.
    bool encodingGiven = false;
};

struct ArchiveParseResult : EarlyExit {
    ArchiveOptions options;
};

// Reads the command line (UTF-8 arguments, without the program name).
ArchiveParseResult ParseArchiveOptions(const std::vector<std::string>& args);

// The archive file an argument names (UTF-8): a folder stands for the archive in it, nothing
// for the archive of the current folder.
std::string ArchiveFileFor(const std::string& given);

}  // namespace tidewell::cli
