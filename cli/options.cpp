/*
 * Turns the collector's command line into an Options value. addOptions declares the flags and
 * usage builds the help text; ParseOptions hands both, with takeOptions, to ReadCommandLine.
 * takeOptions reads the plain flags, sends valued run options through takeRunOption, and checks
 * which flags may go together. It then settles the setting texts: a settings file is read first
 * and command-line setting flags are laid over it. Last it settles where the address list comes
 * from: a regular list file read as the run goes, a whole text from a file, standard input or the
 * settings file, or the archive itself.
 */
#include "cli/options.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>

#include "cli/command_line.h"
#include "cli/help_lines.h"
#include "cli/list_file.h"
#include "collect/settings_table.h"
#include "collect/text_settings.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "settings/settings_store.h"

namespace tidewell::cli {
namespace {

using collect::kMostJobs;

// Each text setting gets its flag from its row. The help shows the row's helpDefault, or the row's
// design text passed through NoBreak when helpDefault is empty.
void addOptions(CommandLine& line) {
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        line.AddSetting(row, row.helpDefault.empty() ? NoBreak(row.designText) : row.helpDefault);
    }
    line.Add("--settings", "FILE",
             "take the defaults of the options above from the 主界面 section of a settings "
             "file written by the desktop program (and the address list from its side file "
             "when LIST_FILE is left out)");
    line.Add("--preview", "",
             "stop after the first page with kept comments, print it on standard output, write "
             "no file");
    line.Add("--encoding", "utf-8|gb18030",
             "the text files' encoding (default: UTF-8 in a UTF-8 locale, else GB18030)");
    line.Add("--utf8", "", "the same as --encoding utf-8");
    line.Add("--comment-host", "HOST",
             "override the build's comment-service host (HOST or HOST:PORT)");
    line.Add("--report", "FILE", "write the run's summary as JSON to FILE");
    line.Add("--force", "", "replace the --report file when it exists");
    line.Add("--archive", "FILE",
             "record the run into FILE (default: tidewell-archive.sqlite in the save "
             "directory)");
    line.Add("--no-archive", "", "record nothing");
    line.Add("--resume", "",
             "continue the last unfinished run of the archive (found with --save-dir or "
             "--archive) with its own list and options; only --delay, --jobs, --max-rate and "
             "--quiet may be given anew");
    // The help text builds its upper bound from kMostJobs, so it matches the range takeRunOption
    // checks.
    line.Add("-j,--jobs", "N",
             "collect up to N threads (list addresses) at once, 1 to " + std::to_string(kMostJobs) +
                 " (default 1); the files are the same as with 1");
    line.Add("--max-rate", "R",
             "at most R requests a second over all threads (decimals allowed), on top of the "
             "pause after each page");
    line.Add("--shard", "K/N",
             "collect only the list positions p with p mod N = K mod N (K from 1 to N; blank "
             "lines count), so that N copies share one list");
    line.Add("--update", "",
             "update the threads the archive already holds: each is read from page 1 only "
             "until a page holds a comment collected before, and its files are written again "
             "with every comment known; without LIST_FILE, every address of the archive");
    line.Add("--recheck", "",
             "with --update or --watch: read every thread to its end, so that comments the "
             "portal took down are marked gone");
    line.Add("--watch", "",
             "keep the list (or, without LIST_FILE, the archive's addresses) current: update "
             "each thread on a schedule until stopped or no thread is left to watch");
    line.Add("--every", "MIN[,MAX]",
             "with --watch: poll a thread MIN after a poll that found new comments; after one "
             "that found none the interval doubles, up to MAX (default 10m,1d; units s, m, h, "
             "d, decimals allowed)");
    line.Add("--idle", "D",
             "with --watch: stop polling a thread that had no new comment for D (default 7d)");
    line.Add("--recheck-every", "D",
             "with --watch: read each thread to its end every D (default 1d)");
    line.Add("-q,--quiet", "", "no progress lines and no summary");
    line.AddHelpAndVersion();
}

// Assembles the help: the usage line, a wrapped description, the declared options' lines, the --
// terminator laid out with the same 2 and 22 as the option lines, notes on numbers and signals,
// and the exit statuses.
std::string usage(const CommandLine& line) {
    return "Usage: tidewell-collect [options] [--] [LIST_FILE|-]\n" +
           Wrapped(
               "Collects the reader comments of every address in LIST_FILE (one per line; - "
               "reads standard input) into text files named after the articles' titles.",
               0, 0) +
           "\n" + line.HelpLines(2, 22) +
           OptionHelp("--",
                      "ends the options: what follows is LIST_FILE, even when it begins "
                      "with -",
                      2, 22) +
           "\n" +
           Wrapped(
               "Numbers are whole numbers (full-width digits too); --pages and --per-file also "
               "take 全部 (no limit); --delay takes decimals. A list file's lines may end in "
               "LF, CR LF or CR. At the end a summary names every address with its pages, "
               "records, kept comments and files, or why it failed, and the folder the files "
               "went to. Ctrl-C, SIGTERM or SIGHUP stop the run after the page it is on and "
               "keep what was collected; a second one ends the program at once.",
               0, 0) +
           "\n"
           "Exit status:\n"
           "  0        every address collected and every file written\n"
           "  1        some address failed or some file could not be written\n"
           "  2        bad input (nothing was collected)\n"
           "  128+N    stopped by signal N (130 for Ctrl-C)\n";
}

// Why a settings file cannot be read as the desktop program writes it, or empty.
std::string settingsFileProblem(const std::string& path) {
    // The checks run from cheapest to deepest: readable bytes, then a strict decode from the local
    // encoding, and only then a parse for sections. The first failing check names the problem; an
    // empty string means the file can be used.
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
    // Section names are compared in local text, so the wanted name goes through platform::local
    // before the search.
    const std::string wanted = platform::local(collect::kWindowSection);
    if (std::find(sections.begin(), sections.end(), wanted) == sections.end()) {
        return "has no [主界面] section as the desktop program writes it (GB18030 text, CR LF "
               "line ends)";
    }
    return {};
}

std::optional<std::string> readInput(const std::string& name) {
    // A lone - reads standard input to its end as raw bytes, with no decoding. Any other name is a
    // UTF-8 argument, turned into a local path before the whole file is read; an unreadable file
    // yields nullopt.
    if (name == "-") {
        std::string bytes(std::istreambuf_iterator<char>(std::cin), {});
        return bytes;
    }
    return platform::readWholeFile(platform::localFromUtf8(name));
}

// A whole number of plain digits, or nothing.
std::optional<long long> plainWholeNumber(std::string_view text) {
    // At most nine digits keeps the value below one billion, so std::stoll cannot overflow and the
    // later casts to int stay in range. Leading zeros are taken ("007" gives 7); signs, spaces and
    // full-width digits give nothing.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    return std::stoll(std::string(text));
}

// Requests a second: digits with at most one ".", above 0 and not absurdly small or large.
std::optional<double> requestRate(std::string_view text) {
    // Only digits and a single dot pass, and at least one digit must be present. So ".5" gives 0.5
    // and "5." gives 5, while "." and "" are refused; signs and exponents never reach strtod.
    if (text.empty() || text.find_first_not_of("0123456789.") != text.npos ||
        std::count(text.begin(), text.end(), '.') > 1 ||
        text.find_first_of("0123456789") == text.npos) {
        return std::nullopt;
    }
    const double rate = std::strtod(std::string(text).c_str(), nullptr);
    // The negated range refuses anything outside 0.001 to 100000, including 0. No --max-rate value
    // can ask for "no limit"; that stays the Options default.
    if (!(rate >= 0.001 && rate <= 100000)) {
        return std::nullopt;
    }
    return rate;
}

// Why a value of one of the run's own options cannot be taken, or empty; fills options.
std::string takeRunOption(const GivenOption& given, Options& options) {
    // An empty value is refused before any option-specific parse, so each branch below has text to
    // work on. A name that matches no branch is accepted and fills nothing.
    const std::string& v = given.value;
    if (v.empty()) {
        return given.name + " needs a value";
    }
    if (given.name == "--jobs") {
        const auto jobs = plainWholeNumber(v);
        if (!jobs || *jobs < 1 || *jobs > kMostJobs) {
            return "--jobs needs a whole number from 1 to " + std::to_string(kMostJobs) +
                   ", not \"" + v + "\"";
        }
        options.jobs = static_cast<int>(*jobs);
    } else if (given.name == "--max-rate") {
        const auto rate = requestRate(v);
        if (!rate) {
            return "--max-rate needs a number of requests a second from 0.001 to 100000 such as "
                   "5 or 0.5, not \"" +
                   v + "\"";
        }
        options.maxRate = *rate;
    } else if (given.name == "--shard") {
        // Both halves must be plain whole numbers around the first slash. "2/3" gives shard 2 of
        // 3, while "0/3", "4/3" and "3" are refused, and so is "2/3/4", because its second half
        // "3/4" is not plain digits.
        const size_t slash = v.find('/');
        const auto shard =
            slash == std::string::npos ? std::nullopt : plainWholeNumber(v.substr(0, slash));
        const auto shards =
            slash == std::string::npos ? std::nullopt : plainWholeNumber(v.substr(slash + 1));
        if (!shard || !shards || *shards < 1 || *shard < 1 || *shard > *shards) {
            return "--shard needs K/N with whole numbers N of 1 or more and K from 1 to N, not "
                   "\"" +
                   v + "\"";
        }
        options.shard = static_cast<int>(*shard);
        options.shards = static_cast<int>(*shards);
    } else if (given.name == "--archive") {
        options.archiveFile = AbsolutePath(v);
    } else if (given.name == "--report") {
        options.reportFile = v;
    } else if (given.name == "--comment-host") {
        options.commentHost = v;
    } else if (given.name == "--every") {
        // Without a comma, substr(0, npos) takes the whole value and MAX stays at the longest
        // interval already set, so a MIN above that longest is refused. With a comma both parts
        // are parsed. A second --every starts from the first one's MAX.
        const size_t comma = v.find(',');
        const auto every = collect::ParseDuration(v.substr(0, comma));
        const auto longest = comma == std::string::npos
                                 ? std::optional(options.watchTimes.longest)
                                 : collect::ParseDuration(v.substr(comma + 1));
        if (!every || !longest || *longest < *every) {
            return "--every needs MIN or MIN,MAX with units (30s, 10m, 2h, 1d) and MAX not "
                   "below MIN, not \"" +
                   v + "\"";
        }
        options.watchTimes.every = *every;
        options.watchTimes.longest = *longest;
    } else if (given.name == "--idle" || given.name == "--recheck-every") {
        // --idle and --recheck-every share one parse; the ternary below picks which watchTimes
        // field receives the duration.
        const auto duration = collect::ParseDuration(v);
        if (!duration) {
            return given.name + " needs a duration with a unit (30s, 10m, 2h, 1d), not \"" + v +
                   "\"";
        }
        (given.name == "--idle" ? options.watchTimes.idle : options.watchTimes.recheckEvery) =
            *duration;
    } else if (given.name == "--encoding") {
        // An empty optional marks an encoding name the helper does not know.
        const std::optional<bool> utf8 = EncodingIsUtf8(v);
        if (!utf8) {
            return "--encoding is utf-8 or gb18030, not \"" + v + "\"";
        }
        options.utf8Output = *utf8;
    }
    return {};
}

}  // namespace

// Splits on CR LF only, so the text is expected in the form ListTextFromFile leaves it. Positions
// count from 1, blank members included. A member's text is copied when position mod shards equals
// shard mod shards, and every separator is copied, so the line count stays the same. Example: "a
// CR LF b CR LF c" with 2/2 keeps only position 2 and gives "CR LF b CR LF". shards must be above
// 0, as the one call in takeOptions ensures.
std::string ShardOfList(const std::string& listText, int shard, int shards) {
    static const std::string kLineBreak = "\r\n";
    std::string out;
    int position = 1;
    size_t start = 0;
    // Empty input returns empty. Text ending in CR LF adds no trailing member, because start then
    // equals the size and the loop ends.
    while (start < listText.size()) {
        size_t end = listText.find(kLineBreak, start);
        const bool last = end == std::string::npos;
        if (last) {
            end = listText.size();
        }
        // With shard equal to shards, K mod N is 0, so shard 3 of 3 keeps positions 3, 6, 9.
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
    // A UTF-8 byte order mark is dropped first. Text that is then valid UTF-8 is converted to the
    // local encoding; anything else is taken as already local.
    if (view.starts_with("\xEF\xBB\xBF")) {
        view.remove_prefix(3);
    }
    std::string localText =
        platform::isValidUtf8(view) ? platform::localFromUtf8(view) : std::string(view);
    // Lines end at LF, CR LF or a lone CR.
    std::string out;
    // Each bare LF or CR grows to two bytes, so a sixteenth more is reserved up front for that
    // growth.
    out.reserve(localText.size() + localText.size() / 16);
    for (size_t i = 0; i < localText.size(); ++i) {
        const char c = localText[i];
        // A CR directly followed by LF is consumed as one break. So a CR b CR LF c LF becomes
        // three CR LF breaks, and consecutive bare breaks each stay as a blank line.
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

namespace {

// Why the options read cannot be taken, or empty.
std::string takeOptions(const CommandLine& line, Options& options) {
    // The boolean flags are read with Has up front. The loop over Given then sees options in
    // command-line order, so a later option can override an earlier one.
    options.preview = line.Has("--preview");
    // The locale's encoding unless --encoding or --utf8 says otherwise; the last of them wins.
    options.utf8Output = platform::localeIsUtf8();
    options.quiet = line.Has("--quiet");
    options.noArchive = line.Has("--no-archive");
    options.force = line.Has("--force");
    options.resume = line.Has("--resume");
    options.update = line.Has("--update");
    options.recheck = line.Has("--recheck");
    options.watch = line.Has("--watch");
    for (const GivenOption& given : line.Given()) {
        // --quiet and --resume stay out of options.given, so the report's option list omits them
        // and the --resume check below never refuses them.
        if (given.name == "--quiet" || given.name == "--resume") {
            continue;
        }
        // These mode flags go into options.given unprocessed; the checks after the loop use the
        // booleans set above.
        if (given.name == "--update" || given.name == "--recheck" || given.name == "--watch") {
            options.given.emplace_back(given.name, given.value);
            continue;
        }
        if (given.name == "--utf8") {
            options.utf8Output = true;
        }
        // Flags without values and the text-setting flags skip takeRunOption. Setting flags are
        // parsed later against their rows, after any settings file has supplied its values.
        const bool valued = !(given.name == "--preview" || given.name == "--utf8" ||
                              given.name == "--no-archive" || given.name == "--force");
        if (valued && !collect::SettingRowForFlag(given.name)) {
            if (const std::string problem = takeRunOption(given, options); !problem.empty()) {
                return problem;
            }
        }
        // For --archive, the absolute path made by takeRunOption is recorded, so the report names
        // the file actually used.
        options.given.emplace_back(given.name,
                                   given.name == "--archive" ? options.archiveFile : given.value);
    }
    const std::vector<std::string>& arguments = line.Arguments();
    // Only one positional argument is accepted; the second one is named in the error.
    if (arguments.size() > 1) {
        return "more than one list file given: " + arguments[1];
    }
    const std::optional<std::string> listFile =
        arguments.empty() ? std::nullopt : std::optional(arguments.front());
    const std::optional<std::string> settingsFile =
        line.Has("--settings") ? std::optional(line.Value("--settings")) : std::nullopt;

    // A resumed run takes its options from the archive, so options.given may hold only the pacing
    // options and --save-dir or --archive, which locate that archive.
    if (options.resume) {
        for (const auto& [option, value] : options.given) {
            if (option != "--delay" && option != "--save-dir" && option != "--archive" &&
                option != "--jobs" && option != "--max-rate") {
                return "--resume goes on with the run's own options; only --delay, --jobs, "
                       "--max-rate, --quiet and --save-dir or --archive may be given, not " +
                       option;
            }
        }
        if (listFile) {
            return "--resume goes on with the run's own list; no list file is taken";
        }
    }
    // archiveFile is non-empty here only when --archive was given, since nothing else sets it
    // before this point.
    if (options.noArchive && (options.resume || !options.archiveFile.empty())) {
        return "--no-archive cannot go with --resume or --archive";
    }
    // living marks the two modes that read and rewrite archive threads. Their conflicts with other
    // flags are checked before any file is opened.
    const bool living = options.update || options.watch;
    if (options.update && options.watch) {
        return "--update and --watch do not go together: a watch updates by itself";
    }
    if (options.recheck && !living) {
        return "--recheck goes with --update or --watch";
    }
    // The watch-only timings are checked by their presence on the line, since takeRunOption parsed
    // them without knowing the mode.
    for (const char* watchOnly : {"--every", "--idle", "--recheck-every"}) {
        if (!options.watch && line.Has(watchOnly)) {
            return std::string(watchOnly) + " goes with --watch";
        }
    }
    if (living && (options.resume || options.noArchive || options.preview)) {
        return std::string(options.watch ? "--watch" : "--update") +
               " reads and records the archive: it cannot go with --resume, --no-archive or "
               "--preview";
    }

    std::string listText;
    // The path is checked for existence and for being a directory first, to give a plain message.
    // settingsFileProblem then checks its encoding and section.
    if (settingsFile) {
        const std::string path = platform::localFromUtf8(*settingsFile);
        if (!platform::fileExists(path) || platform::isDirectory(path)) {
            return "cannot read the settings file " + *settingsFile;
        }
        if (const std::string problem = settingsFileProblem(path); !problem.empty()) {
            return "the settings file " + *settingsFile + " " + problem;
        }
        settings::SettingsStore store;
        store.Bind(path, settings::StoreMode::Memory);
        store.SetSection(platform::local(collect::kWindowSection));
        // Every text setting takes the file's value, with the row's design text passed as the
        // fallback. The command-line flags applied below then override the file.
        for (const collect::SettingRow& row : collect::TextSettingRows()) {
            options.texts[row.setting] =
                store.ReadText(platform::local(row.fileKey), collect::DesignText(row.setting));
        }
        listText =
            store.ReadBytes(platform::local(collect::ListSettingRow().fileKey), std::string());
        // The list is read as raw bytes and cut at its first NUL byte, so anything after an
        // embedded terminator is dropped.
        if (size_t nul = listText.find('\0'); nul != std::string::npos) {
            listText.resize(nul);
        }
    }

    // Command-line setting flags are applied after the settings file, so they win. A problem from
    // ReadSettingValue is returned as is and ends the parse.
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        if (!line.Has(row.flag)) {
            continue;
        }
        SettingValue value = ReadSettingValue(row, line.Value(row.flag));
        if (!value.problem.empty()) {
            return value.problem;
        }
        options.texts[row.setting] = std::move(value.localText);
    }
    {
        // Merging into TextSettings applies the run's own reading. A --min above --max is caught
        // whether each came from the flags, the settings file or the design texts.
        collect::TextSettings merged;
        for (const auto& [setting, text] : options.texts) {
            merged.Set(setting, text);
        }
        const collect::LengthRange range = merged.CommentLength();
        if (range.min > range.max) {
            return "--min (" + std::to_string(range.min) + ") is above --max (" +
                   std::to_string(range.max) + ")";
        }
    }

    // A resumed run takes its list from the archive, so no list file or shard cut is prepared.
    if (options.resume) {
        return {};
    }
    // A watch hands its list around as text; standard input or a pipe can be read but once.
    std::error_code regular;
    // Only a regular file named on the line, outside a watch, is streamed through ListFile, which
    // applies the shard itself. Pipes, devices and - take the read-whole path below. The
    // error_code overload keeps a bad path from throwing; such a path also falls through to
    // readInput, which reports the failure.
    if (listFile && *listFile != "-" && !options.watch &&
        std::filesystem::is_regular_file(platform::fsPath(platform::localFromUtf8(*listFile)),
                                         regular)) {
        const std::string local = platform::localFromUtf8(*listFile);
        options.list = ListFile::Open(local, options.shard, options.shards);
        const std::optional<platform::FileDigest> digest = platform::DigestFile(local);
        if (!options.list || !digest) {
            return "cannot read the list file " + *listFile;
        }
        options.listSha256 = digest->sha256;
        std::error_code ec;
        const std::filesystem::path absolute =
            std::filesystem::absolute(platform::fsPath(local), ec);
        // If the path cannot be made absolute, the name as typed is recorded.
        options.listFile = ec ? *listFile : platform::utf8FromLocal(platform::localPath(absolute));
        // The list lives in options.list, so the AddressList text is set empty rather than keeping
        // a settings file's list.
        options.texts[collect::Setting::AddressList] = std::string();
        return {};
    }
    if (listFile) {
        auto bytes = readInput(*listFile);
        if (!bytes) {
            return "cannot read the list file " + *listFile;
        }
        listText = ListTextFromFile(*bytes);
        // The SHA-256 is taken of the raw bytes, before BOM removal and line-ending conversion, so
        // it matches a hash of the file itself.
        options.listSha256 = platform::Sha256Hex(*bytes);
        options.listFile = *listFile;
        // Standard input has no path to resolve, so its listFile stays "-".
        if (*listFile != "-") {
            std::error_code ec;
            const std::filesystem::path absolute =
                std::filesystem::absolute(platform::fsPath(platform::localFromUtf8(*listFile)), ec);
            if (!ec) {
                options.listFile = platform::utf8FromLocal(platform::localPath(absolute));
            }
        }
    } else if (living && !settingsFile) {
        options.listFromArchive = true;
    } else if (!settingsFile) {
        return "no address list: give LIST_FILE, - for standard input, or --settings";
    }
    // Sharding applies alike to text from a list file, standard input or the settings file. With
    // shards at 0 (no --shard) the text stays whole.
    if (options.shards > 0) {
        listText = ShardOfList(listText, options.shard, options.shards);
    }
    options.texts[collect::Setting::AddressList] = listText;
    return {};
}

}  // namespace

// ParseResult is an EarlyExit with the Options beside it, built by ReadCommandLine from the
// declared flags, the help text and takeOptions.
ParseResult ParseOptions(const std::vector<std::string>& args) {
    return ReadCommandLine<ParseResult>("tidewell-collect", args, addOptions, usage, takeOptions);
}

}  // namespace tidewell::cli
