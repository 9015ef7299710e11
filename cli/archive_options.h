#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "collect/settings_source.h"
#include "export/export_writers.h"

// The format's name as the command line's parser still spells it; goes once it says
// exporting::ExportFormat itself.
namespace tidewell::archive {
using exporting::ExportFormat;
}  // namespace tidewell::archive

namespace tidewell::cli {

enum class ArchiveCommand { List, Export, Render };

struct ArchiveOptions {
    ArchiveCommand command = ArchiveCommand::List;
    // As given (UTF-8); none for the archive of the current folder.
    std::vector<std::string> archives;
    // list
    bool json = false;
    // export
    exporting::ExportFormat format = exporting::ExportFormat::JsonLines;
    std::string output;  // UTF-8 path; empty for standard output
    std::vector<std::string> newsids;
    bool byteOrderMark = false;
    // export and render
    std::optional<std::int64_t> run;
    // render: the folder (UTF-8, absolute) and the options given anew (local text)
    std::string saveDir;
    std::map<collect::Setting, std::string> texts;
    bool utf8Output = false;
};

struct ArchiveParseResult {
    ArchiveOptions options;
    // Set for --help, --version and every error: print message and exit with exitCode.
    bool exitNow = false;
    int exitCode = 0;
    std::string message;
};

// Reads the command line (UTF-8 arguments, without the program name).
ArchiveParseResult ParseArchiveOptions(const std::vector<std::string>& args);

// The archive file an argument names (UTF-8): a folder stands for the archive in it, nothing
// for the archive of the current folder.
std::string ArchiveFileFor(const std::string& given);

}  // namespace tidewell::cli
