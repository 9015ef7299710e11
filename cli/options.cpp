#include "cli/options.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <system_error>

#include "collect/text_settings.h"
#include "collect/window_settings_table.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "text/numbers.h"
#include "tidewell_config.h"

namespace tidewell::cli {
namespace {

const char* const kUsage =
    "Usage: tidewell-collect [options] [LIST_FILE|-]\n"
    "Collects the reader comments of every address in LIST_FILE (one per line; - reads\n"
    "standard input) into text files named after the articles' titles.\n"
    "\n"
    "  --template TEXT     output template             (default: "
    "#地方#(#IP#)的网友#昵称#(#ID#)在 #时间# 说：#评论#)\n"
    "  --pages N           page limit per thread        (default 全部)\n"
    "  --delay SECONDS     pause after each page        (default 0)\n"
    "  --min N, --max N    comment length range         (default 0 and 200)\n"
    "  --per-file N        comments per output file     (default 全部)\n"
    "  --save-dir DIR      save directory               (default: Brenvik·Tidewell in your\n"
    "                      documents folder; 保存目录 beside a portable copy)\n"
    "  --settings FILE     take the defaults of the options above from the 主界面 section of a\n"
    "                      settings file written by the desktop program (and the address list\n"
    "                      from its side file when LIST_FILE is left out)\n"
    "  --preview           stop after the first page with kept comments, print it on standard\n"
    "                      output, write no file\n"
    "  --utf8              write the output files in UTF-8 instead of the local encoding\n"
    "  --comment-host HOST override the build's comment-service host (HOST or HOST:PORT)\n"
    "  --report FILE       write the run's summary as JSON to FILE\n"
    "  --archive FILE      record the run into FILE (default: tidewell-archive.sqlite in\n"
    "                      the save directory)\n"
    "  --no-archive        record nothing\n"
    "  --resume            continue the last unfinished run of the archive (found with\n"
    "                      --save-dir or --archive) with its own list and options; only\n"
    "                      --delay, --jobs, --max-rate and --quiet may be given anew\n"
    "  --jobs N            collect up to N threads (list addresses) at once, 1 to 16\n"
    "                      (default 1); the files are the same as with 1\n"
    "  --max-rate R        at most R requests a second over all threads (decimals allowed),\n"
    "                      on top of the pause after each page\n"
    "  --shard K/N         collect only the list positions p with p mod N = K mod N (K from\n"
    "                      1 to N; blank lines count), so that N copies share one list\n"
    "  --quiet             no progress lines and no summary\n"
    "  --help, --version\n"
    "\n"
    "Numbers are whole numbers (full-width digits too); --pages and --per-file also take 全部\n"
    "(no limit); --delay takes decimals. A list file's lines may end in LF, CR LF or CR.\n"
    "At the end a summary names every address with its pages, records, kept comments and\n"
    "files, or why it failed, and the folder the files went to.\n"
    "Ctrl-C, SIGTERM or SIGHUP stop the run after the page it is on and keep what was collected;\n"
    "a second one ends the program at once.\n"
    "\n"
    "Exit status:\n"
    "  0        every address collected and every file written\n"
    "  1        some address failed or some file could not be written\n"
    "  2        bad input (nothing was collected)\n"
    "  128+N    stopped by signal N (130 for Ctrl-C)\n";

ParseResult fail(const std::string& message) {
    ParseResult result;
    result.exitNow = true;
    result.exitCode = 2;
    result.message = "tidewell-collect: " + message + "\n";
    return result;
}

// The longest pause: its milliseconds must fit the wait's int.
constexpr double kLongestDelaySeconds = 2147483.647;

// Why a typed number cannot be taken, or empty when it can: a whole number (or, with decimals,
// digits with one "."), full-width digits as the window reads them, nothing else around it.
std::string numberProblem(const std::string& localText, bool decimals) {
    const std::string ascii = text::FullWidthToAscii(localText);
    const size_t first = ascii.find_first_not_of(' ');
    const size_t last = ascii.find_last_not_of(' ');
    if (first == std::string::npos) {
        return "needs a number";
    }
    const std::string_view number(ascii.data() + first, last - first + 1);
    if (number.starts_with('-')) {
        return "must not be negative";
    }
    size_t digits = 0;
    size_t points = 0;
    for (char c : number) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && decimals) {
            ++points;
        } else {
            return decimals ? "needs a number of seconds such as 1 or 0.5" : "needs a whole number";
        }
    }
    if (digits == 0 || points > 1) {
        return "needs a number";
    }
    if (decimals) {
        if (text::LeadingNumber(std::string(number)) > kLongestDelaySeconds) {
            return "is too large";
        }
    } else if (number.find_first_not_of('0') != std::string_view::npos &&
               number.size() - number.find_first_not_of('0') > 10) {
        return "is too large";
    } else if (std::stoll(std::string(number)) > 2147483647LL) {
        return "is too large";
    }
    return {};
}

// Why a settings file cannot be read as the desktop program writes it, or empty.
std::string settingsFileProblem(const std::string& path) {
    const auto bytes = platform::readWholeFile(path);
    if (!bytes) {
        return "cannot be read";
    }
    if (!platform::utf8FromLocalStrict(*bytes)) {
        return "is not in the desktop program's encoding (GB18030)";
    }
    settings::SettingsStore store;
    store.Bind(path, settings::StoreMode::Memory);
    std::vector<std::string> sections;
    store.ListSections(sections);
    const std::string wanted = platform::local(collect::kWindowSection);
    if (std::find(sections.begin(), sections.end(), wanted) == sections.end()) {
        return "has no [主界面] section as the desktop program writes it (GB18030 text, CR LF "
               "line ends)";
    }
    return {};
}

struct OptionSetting {
    const char* option;
    collect::Setting setting;
    bool numeric;
    bool allowAll;  // "全部" is a valid value
};

const OptionSetting kSettings[] = {
    {"--template", collect::Setting::Template, false, false},
    {"--delay", collect::Setting::PageDelay, true, false},
    {"--pages", collect::Setting::PageLimit, true, true},
    {"--per-file", collect::Setting::PerFile, true, true},
    {"--save-dir", collect::Setting::SaveDirectory, false, false},
    {"--min", collect::Setting::MinLength, true, false},
    {"--max", collect::Setting::MaxLength, true, false},
};

std::optional<std::string> readInput(const std::string& name) {
    if (name == "-") {
        std::string bytes(std::istreambuf_iterator<char>(std::cin), {});
        return bytes;
    }
    return platform::readWholeFile(platform::localFromUtf8(name));
}

constexpr int kMostJobs = 16;

// A whole number of plain digits, or nothing.
std::optional<long long> plainWholeNumber(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    return std::stoll(std::string(text));
}

// Requests a second: digits with at most one ".", above 0 and not absurdly small or large.
std::optional<double> requestRate(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != text.npos ||
        std::count(text.begin(), text.end(), '.') > 1 ||
        text.find_first_of("0123456789") == text.npos) {
        return std::nullopt;
    }
    const double rate = std::strtod(std::string(text).c_str(), nullptr);
    if (!(rate >= 0.001 && rate <= 100000)) {
        return std::nullopt;
    }
    return rate;
}

std::string absoluteDirectory(const std::string& utf8) {
    if (utf8.empty() || utf8.front() == '/' || utf8.starts_with("~/")) {
        return utf8;
    }
    std::error_code ec;
    return (std::filesystem::current_path(ec) / utf8).lexically_normal().string();
}

}  // namespace

std::string ShardOfList(const std::string& listText, int shard, int shards) {
    static const std::string kLineBreak = "\r\n";
    std::string out;
    int position = 1;
    size_t start = 0;
    while (start < listText.size()) {
        size_t end = listText.find(kLineBreak, start);
        const bool last = end == std::string::npos;
        if (last) {
            end = listText.size();
        }
        if (position % shards == shard % shards) {
            out.append(listText, start, end - start);
        }
        if (last) {
            break;
        }
        out += kLineBreak;
        start = end + kLineBreak.size();
        ++position;
    }
    return out;
}

std::string ListTextFromFile(const std::string& bytes) {
    std::string_view view(bytes);
    if (view.starts_with("\xEF\xBB\xBF")) {
        view.remove_prefix(3);
    }
    std::string localText =
        platform::isValidUtf8(view) ? platform::localFromUtf8(view) : std::string(view);
    // Lines end at LF, CR LF or a lone CR.
    std::string out;
    out.reserve(localText.size() + localText.size() / 16);
    for (size_t i = 0; i < localText.size(); ++i) {
        const char c = localText[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < localText.size() && localText[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& options = result.options;
    std::map<std::string, std::string> given;  // option -> UTF-8 value
    std::optional<std::string> listFile;
    std::optional<std::string> settingsFile;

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
            result.message = std::string("tidewell-collect ") + TIDEWELL_VERSION + "\n";
            return result;
        }
        if (arg == "--preview") {
            options.preview = true;
            options.given.emplace_back(arg, "");
        } else if (arg == "--utf8") {
            options.utf8Output = true;
            options.given.emplace_back(arg, "");
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--no-archive") {
            options.noArchive = true;
            options.given.emplace_back(arg, "");
        } else if (arg == "--resume") {
            options.resume = true;
        } else if (arg == "--jobs" || arg == "--max-rate" || arg == "--shard") {
            auto v = value();
            if (!v || v->empty()) {
                return fail(arg + " needs a value");
            }
            if (arg == "--jobs") {
                const auto jobs = plainWholeNumber(*v);
                if (!jobs || *jobs < 1 || *jobs > kMostJobs) {
                    return fail("--jobs needs a whole number from 1 to " +
                                std::to_string(kMostJobs) + ", not \"" + *v + "\"");
                }
                options.jobs = static_cast<int>(*jobs);
            } else if (arg == "--max-rate") {
                const auto rate = requestRate(*v);
                if (!rate) {
                    return fail(
                        "--max-rate needs a number of requests a second from 0.001 to 100000 "
                        "such as 5 or 0.5, not \"" +
                        *v + "\"");
                }
                options.maxRate = *rate;
            } else {
                const size_t slash = v->find('/');
                const auto shard = slash == std::string::npos
                                       ? std::nullopt
                                       : plainWholeNumber(v->substr(0, slash));
                const auto shards = slash == std::string::npos
                                        ? std::nullopt
                                        : plainWholeNumber(v->substr(slash + 1));
                if (!shard || !shards || *shards < 1 || *shard < 1 || *shard > *shards) {
                    return fail(
                        "--shard needs K/N with whole numbers N of 1 or more and K from 1 to N, "
                        "not \"" +
                        *v + "\"");
                }
                options.shard = static_cast<int>(*shard);
                options.shards = static_cast<int>(*shards);
            }
            options.given.emplace_back(arg, *v);
        } else if (arg == "--archive") {
            auto v = value();
            if (!v || v->empty()) {
                return fail(arg + " needs a value");
            }
            options.archiveFile = absoluteDirectory(*v);
            options.given.emplace_back(arg, options.archiveFile);
        } else if (arg == "--comment-host" || arg == "--settings" || arg == "--report") {
            auto v = value();
            if (!v || v->empty()) {
                return fail(arg + " needs a value");
            }
            options.given.emplace_back(arg, *v);
            if (arg == "--settings") {
                settingsFile = *v;
            } else if (arg == "--report") {
                options.reportFile = *v;
            } else {
                options.commentHost = *v;
            }
        } else if (arg.starts_with("--")) {
            bool known = false;
            for (const OptionSetting& s : kSettings) {
                if (arg == s.option) {
                    auto v = value();
                    if (!v) {
                        return fail(arg + " needs a value");
                    }
                    given[arg] = *v;
                    options.given.emplace_back(arg, *v);
                    known = true;
                }
            }
            if (!known) {
                return fail("unknown option " + arg + " (see --help)");
            }
        } else if (!listFile) {
            listFile = arg;
        } else {
            return fail("more than one list file given: " + arg);
        }
    }

    if (options.resume) {
        for (const auto& [option, value] : options.given) {
            if (option != "--delay" && option != "--save-dir" && option != "--archive" &&
                option != "--jobs" && option != "--max-rate") {
                return fail(
                    "--resume goes on with the run's own options; only --delay, --jobs, "
                    "--max-rate, --quiet and --save-dir or --archive may be given, not " +
                    option);
            }
        }
        if (listFile) {
            return fail("--resume goes on with the run's own list; no list file is taken");
        }
    }
    if (options.noArchive && (options.resume || !options.archiveFile.empty())) {
        return fail("--no-archive cannot go with --resume or --archive");
    }

    std::string listText;
    if (settingsFile) {
        const std::string path = platform::localFromUtf8(*settingsFile);
        if (!platform::fileExists(path) || platform::isDirectory(path)) {
            return fail("cannot read the settings file " + *settingsFile);
        }
        if (const std::string problem = settingsFileProblem(path); !problem.empty()) {
            return fail("the settings file " + *settingsFile + " " + problem);
        }
        settings::SettingsStore store;
        store.Bind(path, settings::StoreMode::Memory);
        store.SetSection(platform::local(collect::kWindowSection));
        for (const collect::WindowSetting& entry : collect::WindowTextSettings()) {
            options.texts[entry.setting] =
                store.ReadText(platform::local(entry.key), collect::DesignText(entry.setting));
        }
        listText =
            store.ReadBytes(platform::local(collect::WindowListSetting().key), std::string());
        if (size_t nul = listText.find('\0'); nul != std::string::npos) {
            listText.resize(nul);
        }
    }

    for (const OptionSetting& s : kSettings) {
        auto it = given.find(s.option);
        if (it == given.end()) {
            continue;
        }
        std::string utf8 = it->second;
        if (std::string_view(s.option) == "--save-dir") {
            utf8 = absoluteDirectory(utf8);
        }
        std::string localText = platform::localFromUtf8(utf8);
        if (s.numeric && !(s.allowAll && localText == platform::local("全部"))) {
            const bool decimals = s.setting == collect::Setting::PageDelay;
            if (const std::string problem = numberProblem(localText, decimals); !problem.empty()) {
                return fail(std::string(s.option) + " " + problem + ", not \"" + it->second + "\"");
            }
        }
        options.texts[s.setting] = std::move(localText);
    }
    {
        collect::TextSettings merged;
        for (const auto& [setting, text] : options.texts) {
            merged.Set(setting, text);
        }
        const collect::LengthRange range = merged.CommentLength();
        if (range.min > range.max) {
            return fail("--min (" + std::to_string(range.min) + ") is above --max (" +
                        std::to_string(range.max) + ")");
        }
    }

    if (options.resume) {
        return result;
    }
    if (listFile) {
        auto bytes = readInput(*listFile);
        if (!bytes) {
            return fail("cannot read the list file " + *listFile);
        }
        listText = ListTextFromFile(*bytes);
    } else if (!settingsFile) {
        return fail("no address list: give LIST_FILE, - for standard input, or --settings");
    }
    if (options.shards > 0) {
        listText = ShardOfList(listText, options.shard, options.shards);
    }
    options.texts[collect::Setting::AddressList] = listText;
    return result;
}

}  // namespace tidewell::cli
