#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/early_exit.h"
#include "collect/list_source.h"
#include "collect/settings_source.h"
#include "collect/watch_schedule.h"

namespace tidewell::cli {

struct Options {
    // The run's settings as texts (local text), read exactly as if they had been typed into
    // the window; settings not given keep the window's design texts.
    std::map<collect::Setting, std::string> texts;
    std::string commentHost;
    // Where the run's report goes as JSON (UTF-8 path); empty for none.
    std::string reportFile;
    // The options as given on the command line, for the report (UTF-8).
    std::vector<std::pair<std::string, std::string>> given;
    bool utf8Output = false;
    bool preview = false;
    bool quiet = false;
    // The archive: recorded into unless noArchive; archiveFile (UTF-8, absolute) or, when
    // empty, tidewell-archive.sqlite in the save folder.
    bool noArchive = false;
    // Replace a --report file that exists.
    bool force = false;
    std::string archiveFile;
    // Continue the last unfinished run of the archive; then texts holds at most the delay and
    // the save directory (to find the archive).
    bool resume = false;
    // Threads (list addresses) collected at once, each with its own requests.
    int jobs = 1;
    // At most this many requests a second over all threads; 0 for no limit.
    double maxRate = 0;
    // This copy's share of the list (--shard K/N), 0/0 for the whole list; the list's other
    // members are blank already.
    int shard = 0;
    int shards = 0;
    // An update: threads the archive knows are read only until their pages reach comments
    // seen before (recheck: to their end), and their files hold every comment known.
    bool update = false;
    bool recheck = false;
    // A watch: updates on a schedule until stopped or nothing is left to watch.
    bool watch = false;
    collect::WatchTimes watchTimes;
    // No list file given to an update or a watch: every address the archive holds.
    bool listFromArchive = false;
    // The list file as given (UTF-8, made absolute; "-" for standard input) and the SHA-256
    // of its bytes, recorded with the run; both empty when the list came from no file.
    std::string listFile;
    std::string listSha256;
    // A list file (not standard input) read as the run goes, in place of the list text;
    // null for a list held in texts.
    std::shared_ptr<collect::ListSource> list;
};

struct ParseResult : EarlyExit {
    Options options;
};

// Reads the command line (UTF-8 arguments, without the program name), the list file or
// standard input, and the settings file when one is named.
ParseResult ParseOptions(const std::vector<std::string>& args);

// The address list from a list file's bytes: UTF-8, or GB18030 when not valid UTF-8; LF or
// CR LF lines; the result has CR LF between lines (local text).
std::string ListTextFromFile(const std::string& bytes);

// The list (CR LF between members) with every member blanked whose position p (from 1, blank
// members counted) has p mod shards other than shard mod shards; positions stay as they were.
std::string ShardOfList(const std::string& listText, int shard, int shards);

}  // namespace tidewell::cli
