#include "cli/archive_options.h"

#include <filesystem>
#include <system_error>

#include "archive/archive.h"
#include "platform/encoding.h"
#include "text/numbers.h"
#include "tidewell_config.h"

namespace tidewell::cli {
namespace {

const char* const kUsage =
    "Usage: tidewell-archive list [ARCHIVE...] [--json]\n"
    "       tidewell-archive export [ARCHIVE...] --format jsonl|csv|xlsx [--output FILE|-]\n"
    "                               [--run N] [--newsid ID]... [--bom]\n"
    "       tidewell-archive render [ARCHIVE] --save-dir DIR [--run N] [--template T]\n"
    "                               [--min N] [--max N] [--per-file N] [--pages N] [--utf8]\n"
    "Reads the collection archive of a save folder without the network. ARCHIVE is the\n"
    "archive file or the save folder that holds it (default: tidewell-archive.sqlite here).\n"
    "\n"
    "  list      the runs (start, end, how each ended) and each address's thread, title,\n"
    "            pages, records and files; --json for scripts\n"
    "  export    one row per comment record of every reply, in the order received; a record\n"
    "            repeated on a later page of its thread is written once\n"
    "    --format jsonl|csv|xlsx   JSON Lines, CSV (RFC 4180, CR LF) or an XLSX workbook\n"
    "    --output FILE|-           the file (default standard output; XLSX needs a file)\n"
    "    --run N                   only run N (default every run)\n"
    "    --newsid ID               only the thread with this newsid (repeatable)\n"
    "    --bom                     begin a CSV file with a UTF-8 byte order mark\n"
    "  render    writes the text files of a run again from its archived replies, byte for\n"
    "            byte as tidewell-collect would with the same options\n"
    "    --save-dir DIR            where the files go (required)\n"
    "    --run N                   the run (default the last one)\n"
    "    --template T, --min N, --max N, --per-file N, --pages N, --utf8\n"
    "                              as for tidewell-collect; default the run's own\n"
    "\n"
    "list and export take several archives (shards of one list) and write them as one, in\n"
    "the order given. Everything written is UTF-8.\n"
    "\n"
    "Exit status:\n"
    "  0        done\n"
    "  1        something could not be read or written, or a replay lacked a reply\n"
    "  2        bad input: unknown command or option, a missing value, no archive there\n";

ArchiveParseResult fail(const std::string& message) {
    ArchiveParseResult result;
    result.exitNow = true;
    result.exitCode = 2;
    result.message = "tidewell-archive: " + message + "\n";
    return result;
}

// Why a typed whole number cannot be taken, or empty when it can (full-width digits as the
// window reads them).
std::string numberProblem(const std::string& localText) {
    const std::string ascii = text::FullWidthToAscii(localText);
    const size_t first = ascii.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "needs a number";
    }
    const std::string_view number(ascii.data() + first, ascii.find_last_not_of(' ') - first + 1);
    if (number.starts_with('-')) {
        return "must not be negative";
    }
    if (number.find_first_not_of("0123456789") != std::string_view::npos) {
        return "needs a whole number";
    }
    const size_t significant = number.find_first_not_of('0');
    if (significant != std::string_view::npos &&
        (number.size() - significant > 10 || std::stoll(std::string(number)) > 2147483647LL)) {
        return "is too large";
    }
    return {};
}

struct RenderOption {
    const char* option;
    collect::Setting setting;
    bool numeric;
    bool allowAll;  // "全部" is a valid value
};

const RenderOption kRenderOptions[] = {
    {"--template", collect::Setting::Template, false, false},
    {"--pages", collect::Setting::PageLimit, true, true},
    {"--per-file", collect::Setting::PerFile, true, true},
    {"--min", collect::Setting::MinLength, true, false},
    {"--max", collect::Setting::MaxLength, true, false},
};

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

ArchiveParseResult ParseArchiveOptions(const std::vector<std::string>& args) {
    ArchiveParseResult result;
    ArchiveOptions& options = result.options;
    std::optional<ArchiveCommand> command;
    std::optional<std::string> format;
    std::vector<std::string> given;  // options given, to check they suit the command

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            result.exitNow = true;
            result.message = kUsage;
            return result;
        }
        if (arg == "--version") {
            result.exitNow = true;
            result.message = std::string("tidewell-archive ") + TIDEWELL_VERSION + "\n";
            return result;
        }
        if (!arg.starts_with("--") || arg == "-") {
            if (!command) {
                if (arg == "list") {
                    command = ArchiveCommand::List;
                } else if (arg == "export") {
                    command = ArchiveCommand::Export;
                } else if (arg == "render") {
                    command = ArchiveCommand::Render;
                } else {
                    return fail("unknown command " + arg + " (list, export or render; see --help)");
                }
            } else {
                options.archives.push_back(arg);
            }
            continue;
        }
        given.push_back(arg);
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--bom") {
            options.byteOrderMark = true;
        } else if (arg == "--utf8") {
            options.utf8Output = true;
        } else if (arg == "--format" || arg == "--output" || arg == "--run" || arg == "--newsid" ||
                   arg == "--save-dir") {
            const std::optional<std::string> v = value();
            if (!v || v->empty()) {
                return fail(arg + " needs a value");
            }
            if (arg == "--format") {
                format = *v;
            } else if (arg == "--output") {
                options.output = *v == "-" ? std::string() : *v;
            } else if (arg == "--newsid") {
                options.newsids.push_back(*v);
            } else if (arg == "--save-dir") {
                options.saveDir = absolute(*v);
            } else {
                if (v->find_first_not_of("0123456789") != std::string::npos || v->size() > 15 ||
                    std::stoll(*v) < 1) {
                    return fail("--run needs a run number (1 or more), not \"" + *v + "\"");
                }
                options.run = std::stoll(*v);
            }
        } else {
            bool known = false;
            for (const RenderOption& o : kRenderOptions) {
                if (arg != o.option) {
                    continue;
                }
                known = true;
                const std::optional<std::string> v = value();
                if (!v) {
                    return fail(arg + " needs a value");
                }
                std::string localText = platform::localFromUtf8(*v);
                if (o.numeric && !(o.allowAll && localText == platform::local("全部"))) {
                    if (const std::string problem = numberProblem(localText); !problem.empty()) {
                        return fail(arg + " " + problem + ", not \"" + *v + "\"");
                    }
                }
                options.texts[o.setting] = std::move(localText);
            }
            if (!known) {
                return fail("unknown option " + arg + " (see --help)");
            }
        }
    }

    if (!command) {
        return fail("no command: list, export or render (see --help)");
    }
    options.command = *command;
    const char* name = *command == ArchiveCommand::List     ? "list"
                       : *command == ArchiveCommand::Export ? "export"
                                                            : "render";
    auto suits = [&](const std::string& option) {
        switch (*command) {
            case ArchiveCommand::List:
                return option == "--json";
            case ArchiveCommand::Export:
                return option == "--format" || option == "--output" || option == "--run" ||
                       option == "--newsid" || option == "--bom";
            case ArchiveCommand::Render:
                return option == "--save-dir" || option == "--run" || option == "--utf8" ||
                       option == "--template" || option == "--min" || option == "--max" ||
                       option == "--per-file" || option == "--pages";
        }
        return false;
    };
    for (const std::string& option : given) {
        if (!suits(option)) {
            return fail(option + " is no option of " + name + " (see --help)");
        }
    }

    if (*command == ArchiveCommand::Export) {
        if (!format) {
            return fail("export needs --format jsonl, csv or xlsx");
        }
        if (*format == "jsonl") {
            options.format = archive::ExportFormat::JsonLines;
        } else if (*format == "csv") {
            options.format = archive::ExportFormat::Csv;
        } else if (*format == "xlsx") {
            options.format = archive::ExportFormat::Xlsx;
        } else {
            return fail("--format is jsonl, csv or xlsx, not \"" + *format + "\"");
        }
        if (options.format == archive::ExportFormat::Xlsx && options.output.empty()) {
            return fail("an XLSX export needs --output FILE");
        }
        if (options.byteOrderMark && options.format != archive::ExportFormat::Csv) {
            return fail("--bom is for CSV");
        }
    }
    if (*command == ArchiveCommand::Render) {
        if (options.saveDir.empty()) {
            return fail("render needs --save-dir DIR");
        }
        if (options.archives.size() > 1) {
            return fail("render reads one archive");
        }
    }
    return result;
}

}  // namespace tidewell::cli
