/*
 * Reads the tidewell-archive command line into ArchiveOptions. The kOptions table drives both
 * sides of the reading. addOptions registers its options with CLI11, together with the core's
 * file-shaping settings and help and version. usage and commandHelp write each command's help from
 * the same table. Once CommandLine has parsed the arguments, takeOptions picks the command from
 * the first argument and refuses any option that does not suit that command. It then fills the
 * options and checks the combinations that export and render need. ParseArchiveOptions wires these
 * through ReadCommandLine.
 */
#include "cli/archive_options.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "archive/archive.h"
#include "cli/command_line.h"
#include "cli/help_lines.h"
#include "collect/settings_table.h"

namespace tidewell::cli {
namespace {

// The commands an option belongs to.
enum Commands : unsigned { kList = 1, kExport = 2, kRender = 4 };

// commands is a mask of Commands bits, so one entry can serve several commands. An empty valueName
// marks a flag, both when registering the option and when writing its help line.
struct CommandOption {
    unsigned commands;
    const char* name;
    const char* valueName;
    const char* help;
};

// The options of one command each but the settings that render takes anew, which are the
// core's; --run is both export's and render's.
const CommandOption kOptions[] = {
    {kList, "--json", "", "one JSON document for scripts"},
    {kExport, "--format", "jsonl|csv|xlsx",
     "JSON Lines, CSV (RFC 4180, CR LF) or an XLSX workbook"},
    {kExport, "--output", "FILE|-", "the file (default standard output; XLSX needs a file)"},
    {kExport, "--run", "N", "only run N (default every run)"},
    {kExport, "--newsid", "ID", "only the thread with this newsid (repeatable)"},
    {kExport, "--search", "TEXT",
     "only the comments whose content holds TEXT (letters A-Z in either case), as the archive "
     "window's search finds them"},
    {kExport, "--bom", "", "begin a CSV file with a UTF-8 byte order mark"},
    {kExport, "--package", "DIR",
     "a Frictionless Data Package in DIR: the rows as CSV and JSON Lines (or the one --format "
     "names), runs.json and datapackage.json with every column described"},
    {kExport, "--force", "", "replace the --output file when it exists"},
    {kRender, "--save-dir", "DIR", "where the files go (required)"},
    {kRender, "--run", "N", "the run (default the last one)"},
    {kRender, "--encoding", "utf-8|gb18030", "the files' encoding (default the run's own)"},
    {kRender, "--utf8", "", "the same as --encoding utf-8"},
};

// Named in the help of each setting render takes anew, because render falls back to what the run
// itself used when the setting is not given.
constexpr std::string_view kRunsOwn = "the run's own";

// Only used to name the command in the "is no option of" refusal. The final return is reached only
// by a value outside the enumerators.
const char* commandName(ArchiveCommand command) {
    switch (command) {
        case ArchiveCommand::List:
            return "list";
        case ArchiveCommand::Export:
            return "export";
        case ArchiveCommand::Render:
            return "render";
        case ArchiveCommand::Reindex:
            return "reindex";
    }
    return "";
}

// Reindex maps to no bit, so no entry of kOptions suits it. Since it is not Render, suits refuses
// everything for reindex except --help and --version.
unsigned commandBit(ArchiveCommand command) {
    switch (command) {
        case ArchiveCommand::List:
            return kList;
        case ArchiveCommand::Export:
            return kExport;
        case ArchiveCommand::Render:
            return kRender;
        case ArchiveCommand::Reindex:
            return 0;
    }
    return 0;
}

// Example: --run is listed for both export and render. For list, both entries are found but
// neither bit matches, so listed is true and the result is false. A setting flag such as a core
// setting is in no entry, so it suits only render.
bool suits(std::string_view option, ArchiveCommand command) {
    if (option == "--help" || option == "--version") {
        return true;
    }
    bool listed = false;
    for (const CommandOption& o : kOptions) {
        if (o.name == option) {
            listed = true;
            if ((o.commands & commandBit(command)) != 0) {
                return true;
            }
        }
    }
    // The others are the settings render takes anew.
    return !listed && command == ArchiveCommand::Render;
}

// --run appears twice in kOptions. The set registers it once, with the first entry's help
// (export's); commandHelp still writes each command's own help line for it. Only the settings that
// shape files are registered, and help and version come last.
void addOptions(CommandLine& line) {
    std::set<std::string> added;
    for (const CommandOption& o : kOptions) {
        if (added.insert(o.name).second) {
            line.Add(o.name, o.valueName, o.help);
        }
    }
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        if (row.shapesFiles) {
            line.AddSetting(row, kRunsOwn);
        }
    }
    line.AddHelpAndVersion();
}

// The help lines of one command's options.
std::string commandHelp(const CommandLine& line, unsigned command) {
    std::string out;
    for (const CommandOption& o : kOptions) {
        if ((o.commands & command) == 0) {
            continue;
        }
        // A flag shows only its name, while an option shows its value name too, e.g. "--format
        // jsonl|csv|xlsx".
        const std::string names = *o.valueName ? std::string(o.name) + " " + o.valueName : o.name;
        out += OptionHelp(names, o.help, 4, 30);
        // o.name is a const char*, so it is compared through string_view; a bare == would compare
        // pointers. render's setting lines are placed right after its --run line, before
        // --encoding.
        if (command == kRender && o.name == std::string_view("--run")) {
            std::set<std::string> settings;
            for (const collect::SettingRow& row : collect::TextSettingRows()) {
                if (row.shapesFiles) {
                    settings.emplace(row.flag);
                }
            }
            out += line.HelpLines(settings, 4, 30);
        }
    }
    return out;
}

std::string usage(const CommandLine& line) {
    // Each setting's bracket group goes through NoBreak so wrapping never splits it. Wrapping at
    // 31 lines render's continuation up under the export continuations, which are indented 31
    // columns.
    std::string render = "tidewell-archive render [ARCHIVE] --save-dir DIR [--run N]";
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        if (row.shapesFiles) {
            render +=
                " " + NoBreak("[" + std::string(row.flag) + " " + std::string(row.valueName) + "]");
        }
    }
    render += " [--encoding utf-8|gb18030]";
    // Commands are listed at indent 2 and column 12, and their options at indent 4 and column 30.
    // Each command's lines are followed by commandHelp with that command's bit.
    return "Usage: tidewell-archive list [ARCHIVE...] [--json]\n"
           "       tidewell-archive export [ARCHIVE...] --format jsonl|csv|xlsx\n"
           "                               [--output FILE|-] [--run N] [--newsid ID]...\n"
           "                               [--search TEXT] [--bom]\n"
           "       tidewell-archive export [ARCHIVE...] --package DIR [--format jsonl|csv]\n"
           "                               [--run N] [--newsid ID]... [--search TEXT]\n"
           "                               [--force]\n"
           "       " +
           Wrapped(render, 7, 31) +
           Wrapped(
               "Reads the collection archive of a save folder without the network. ARCHIVE is "
               "the archive file or the save folder that holds it (default: "
               "tidewell-archive.sqlite here).",
               0, 0) +
           "\n" +
           OptionHelp("list",
                      "the runs (start, end, how each ended) and each address's thread, "
                      "title, pages, records and files",
                      2, 12) +
           commandHelp(line, kList) +
           OptionHelp("export",
                      "one row per comment record of every reply, in the order "
                      "received; a record repeated on a later page of its thread is written "
                      "once",
                      2, 12) +
           commandHelp(line, kExport) +
           OptionHelp("render",
                      "writes the text files of a run again from its archived "
                      "replies, byte for byte as tidewell-collect would with the same options",
                      2, 12) +
           commandHelp(line, kRender) +
           OptionHelp("reindex",
                      "builds the comment index again from every reply (first and last seen, "
                      "gone since); an older archive's first run that writes builds it too",
                      2, 12) +
           line.HelpLines({"--help", "--version"}, 2, 30) +
           OptionHelp("--", "ends the options: an ARCHIVE after it may begin with -", 2, 30) +
           "\n" +
           Wrapped(
               "list and export take several archives (shards of one list) and write them as "
               "one, in the order given. Everything written is UTF-8.",
               0, 0) +
           "\n"
           "Exit status:\n"
           "  0        done\n"
           "  1        something could not be read or written, or a replay lacked a reply\n"
           "  2        bad input: unknown command or option, missing value, no archive there\n";
}

// Unlike AbsolutePath, this also expands "~" and "~/..." from HOME, e.g. "~/saves" with HOME
// /home/u gives /home/u/saves. An unset HOME leaves just the rest ("/saves"). If the current
// folder cannot be read, ec is set and the result stays relative but normalized.
std::string absolute(const std::string& utf8) {
    if (utf8.starts_with('/')) {
        return utf8;
    }
    if (utf8 == "~" || utf8.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        return std::string(home != nullptr ? home : "") + utf8.substr(1);
    }
    std::error_code ec;
    return (std::filesystem::current_path(ec) / utf8).lexically_normal().string();
}

}  // namespace

// An empty argument gives the bare file name, which is relative to the current folder. If
// is_directory fails, ec swallows the error and the argument is returned unchanged, so a path that
// does not exist passes through as a file.
std::string ArchiveFileFor(const std::string& given) {
    if (given.empty()) {
        return archive::kArchiveFileName;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(given), ec)) {
        return (std::filesystem::path(given) / archive::kArchiveFileName).string();
    }
    return given;
}

namespace {

// Why the options read cannot be taken, or empty.
std::string takeOptions(const CommandLine& line, ArchiveOptions& options) {
    // The first argument is the command and the rest are archives, which may be none.
    std::vector<std::string> arguments = line.Arguments();
    if (arguments.empty()) {
        return "no command: list, export, render or reindex (see --help)";
    }
    if (arguments.front() == "list") {
        options.command = ArchiveCommand::List;
    } else if (arguments.front() == "export") {
        options.command = ArchiveCommand::Export;
    } else if (arguments.front() == "render") {
        options.command = ArchiveCommand::Render;
    } else if (arguments.front() == "reindex") {
        options.command = ArchiveCommand::Reindex;
    } else {
        return "unknown command " + arguments.front() +
               " (list, export, render or reindex; see --help)";
    }
    options.archives.assign(arguments.begin() + 1, arguments.end());

    // Options are taken in the order given, and suits is checked before anything else, so an
    // option of another command is refused even when its value is fine.
    for (const GivenOption& given : line.Given()) {
        if (!suits(given.name, options.command)) {
            return given.name + " is no option of " + commandName(options.command) +
                   " (see --help)";
        }
        // A setting given twice overwrites its earlier text in the map, so the last occurrence
        // wins.
        if (const collect::SettingRow* row = collect::SettingRowForFlag(given.name);
            row != nullptr && row->shapesFiles) {
            SettingValue value = ReadSettingValue(*row, given.value);
            if (!value.problem.empty()) {
                return value.problem;
            }
            options.texts[row->setting] = std::move(value.localText);
            continue;
        }
        const std::string& v = given.value;
        // The flags are tested before the empty-value check because a flag's value is always empty
        // and would otherwise be refused as needing one.
        if (given.name == "--json") {
            options.json = true;
        } else if (given.name == "--bom") {
            options.byteOrderMark = true;
        } else if (given.name == "--force") {
            options.force = true;
        } else if (given.name == "--utf8") {
            options.utf8Output = true;
            options.encodingGiven = true;
        } else if (v.empty()) {
            return given.name + " needs a value";
        } else if (given.name == "--encoding") {
            const std::optional<bool> utf8 = EncodingIsUtf8(v);
            if (!utf8) {
                return "--encoding is utf-8 or gb18030, not \"" + v + "\"";
            }
            options.utf8Output = *utf8;
            options.encodingGiven = true;
        } else if (given.name == "--output") {
            // "-" means standard output, which ArchiveOptions keeps as an empty path.
            options.output = v == "-" ? std::string() : v;
        } else if (given.name == "--package") {
            options.package = v;
        } else if (given.name == "--newsid") {
            options.newsids.push_back(v);
        } else if (given.name == "--search") {
            options.search = v;
        } else if (given.name == "--save-dir") {
            options.saveDir = absolute(v);
        } else if (given.name == "--run") {
            // Only digits are accepted, so a sign or a space fails. At most 15 digits keeps stoll
            // from overflowing. Example: "0" passes the first two tests, but stoll gives 0 < 1, so
            // it is refused.
            if (v.find_first_not_of("0123456789") != std::string::npos || v.size() > 15 ||
                std::stoll(v) < 1) {
                return "--run needs a run number (1 or more), not \"" + v + "\"";
            }
            options.run = std::stoll(v);
        }
    }

    // Without --format, export needs --package, and the package then starts from jsonl.
    // formatGiven records whether --format was written, so a package can tell one named format
    // from neither.
    if (options.command == ArchiveCommand::Export) {
        const bool package = !options.package.empty();
        options.formatGiven = line.Has("--format");
        if (!options.formatGiven && !package) {
            return "export needs --format jsonl, csv or xlsx, or --package DIR";
        }
        const std::string format = options.formatGiven ? line.Value("--format") : "jsonl";
        if (format == "jsonl") {
            options.format = exporting::ExportFormat::JsonLines;
        } else if (format == "csv") {
            options.format = exporting::ExportFormat::Csv;
        } else if (format == "xlsx") {
            options.format = exporting::ExportFormat::Xlsx;
        } else {
            return "--format is jsonl, csv or xlsx, not \"" + format + "\"";
        }
        if (package && options.format == exporting::ExportFormat::Xlsx) {
            return "a package holds CSV and JSON Lines: --format csv or jsonl, or neither for both";
        }
        // line.Has is asked rather than options.output, because "--output -" also leaves output
        // empty.
        if (package && line.Has("--output")) {
            return "--package writes its own files; leave out --output";
        }
        if (package && options.byteOrderMark) {
            return "a package's CSV is UTF-8 without a byte order mark; leave out --bom";
        }
        // output is empty both when --output is missing and for "-", so either way XLSX is
        // refused.
        if (options.format == exporting::ExportFormat::Xlsx && options.output.empty()) {
            return "an XLSX export needs --output FILE";
        }
        if (options.byteOrderMark && options.format != exporting::ExportFormat::Csv) {
            return "--bom is for CSV";
        }
    }
    if (options.command == ArchiveCommand::Render) {
        if (options.saveDir.empty()) {
            return "render needs --save-dir DIR";
        }
    }
    // list and export take any number of archives, but render takes at most one. The empty string
    // means the options were accepted.
    const bool oneArchive =
        options.command != ArchiveCommand::Render || options.archives.size() <= 1;
    return oneArchive ? "" : "render reads one archive";
}

}  // namespace

// take runs only when Parse did not already end the program with help, version or a refusal.
ArchiveParseResult ParseArchiveOptions(const std::vector<std::string>& args) {
    return ReadCommandLine<ArchiveParseResult>("tidewell-archive", args, addOptions, usage,
                                               takeOptions);
}

}  // namespace tidewell::cli
