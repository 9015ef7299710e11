// tidewell-collect's options that need no run: how the command line is read, and the share of
// a list that --shard collects.

#include "cli/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli/help_lines.h"
#include "cli/tests/refusal.h"
#include "collect/list_source.h"
#include "collect/settings_table.h"
#include "platform/encoding.h"

namespace tidewell::cli {
namespace {

// The positions (from 1) whose members a shard keeps, as a text like "1 3".
std::string kept(const std::string& list, int shard, int shards) {
    // Splits the shard's text on CR LF. Every piece, blank ones included, advances the position,
    // but only pieces with text are listed: "\r\ny" gives "2".
    const std::string out = ShardOfList(list, shard, shards);
    std::string positions;
    int position = 1;
    // start may equal the size, so the empty piece after a final CR LF is reached and ends the
    // loop.
    for (size_t start = 0; start <= out.size(); ++position) {
        size_t end = out.find("\r\n", start);
        if (end == std::string::npos) {
            end = out.size();
        }
        if (end > start) {
            if (!positions.empty()) {
                positions.push_back(' ');
            }
            positions.append(std::to_string(position));
        }
        if (end == out.size()) {
            break;
        }
        start = end + 2;
    }
    return positions;
}

// Positions are dealt in turn: position p goes to shard ((p - 1) mod shards) + 1. So 1/3 takes 1,
// 4 and 7, and 2/3 takes 2 and 5, which are both blank and give "". 8/8 takes nothing, having no
// eighth member.
TEST(Shard, EachShardKeepsItsPositionsAndTheNumbering) {
    // Seven members; 2 and 5 are blank and count all the same.
    const std::string list = "a1\r\n\r\na3\r\na4\r\n\r\na6\r\na7\r\n";
    const struct Case {
        int shard;
        int shards;
        const char* positions;
    } cases[] = {
        {1, 1, "1 3 4 6 7"}, {1, 2, "1 3 7"}, {2, 2, "4 6"}, {1, 3, "1 4 7"}, {2, 3, ""},
        {3, 3, "3 6"},       {7, 7, "7"},     {6, 7, "6"},   {1, 8, "1"},     {8, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shard) + "/" + std::to_string(c.shards));
        EXPECT_EQ(kept(list, c.shard, c.shards), c.positions);
        // The list keeps its members, so positions keep their numbers.
        const std::string out = ShardOfList(list, c.shard, c.shards);
        // Members outside the shard become empty lines, so all seven line breaks remain.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7);
    }
    // "x" is blanked and "y" kept, and no line break is added at the end; an empty list stays
    // empty.
    EXPECT_EQ(ShardOfList("x\r\ny", 2, 2), "\r\ny");
    EXPECT_EQ(ShardOfList("", 1, 3), "");
}

// A list file of one address, of this test alone: the tests run at once in processes of their
// own, and one rewriting another's file would hand it an empty list.
std::string listFile() {
    // The path joins the temporary folder, the process id and the test's name.
    const std::string path =
        ::testing::TempDir() + "options_test_list_" + std::to_string(::getpid()) + "_" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    // The file ends in a bare LF, yet the list text checked below ends in CR LF.
    std::ofstream(path) << "http://news.example/a.html\n";
    return path;
}

// Covers the long, short, attached (-j6) and bundled (-qj 7) forms, with values taken after "=" or
// from the next argument. With --delay repeated, the last value, 2, wins.
TEST(CollectOptions, EveryFormOfAnOptionIsRead) {
    const std::string list = listFile();
    using collect::Setting;
    const struct Case {
        std::vector<std::string> args;
        int jobs;
        bool quiet;
        Setting setting;
        const char* text;  // UTF-8; null: the design text
    } cases[] = {
        {{"--jobs=3", list}, 3, false, Setting::PageDelay, nullptr},
        {{"--jobs", "4", list}, 4, false, Setting::PageDelay, nullptr},
        {{"-j", "5", list}, 5, false, Setting::PageDelay, nullptr},
        {{"-j6", list}, 6, false, Setting::PageDelay, nullptr},
        {{"-qj", "7", list}, 7, true, Setting::PageDelay, nullptr},
        {{list, "-q"}, 1, true, Setting::PageDelay, nullptr},
        {{list, "--quiet"}, 1, true, Setting::PageDelay, nullptr},
        {{"--delay=0.5", list}, 1, false, Setting::PageDelay, "0.5"},
        {{"--delay", "0.5", "--delay", "2", list}, 1, false, Setting::PageDelay, "2"},
        // An empty value after "=" stays empty; it does not take the next argument.
        {{"--template=", list}, 1, false, Setting::Template, ""},
        {{"--template", "-#评论#-", list}, 1, false, Setting::Template, "-#评论#-"},
        {{"--pages=全部", list}, 1, false, Setting::PageLimit, "全部"},
        {{"--per-file", "２", list}, 1, false, Setting::PerFile, "２"},
        {{"--save-dir=/tmp/out", "--", list}, 1, false, Setting::SaveDirectory, "/tmp/out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ParseResult r = ParseOptions(c.args);
        ASSERT_FALSE(r.exitNow) << r.message;
        EXPECT_EQ(r.options.jobs, c.jobs);
        EXPECT_EQ(r.options.quiet, c.quiet);
        const auto it = r.options.texts.find(c.setting);
        if (c.text == nullptr) {
            EXPECT_EQ(it, r.options.texts.end());
        } else {
            ASSERT_NE(it, r.options.texts.end());
            // Texts are held in the local encoding, so the expected UTF-8 is converted before
            // comparing.
            EXPECT_EQ(it->second, platform::localFromUtf8(c.text));
        }
        // A list file is read as the run goes: the list as its source gives it.
        std::string listText = r.options.texts.at(collect::Setting::AddressList);
        if (r.options.list) {
            collect::WriteListText(*r.options.list, [&](std::string_view piece) {
                listText += piece;
                return true;
            });
        }
        EXPECT_EQ(listText, "http://news.example/a.html\r\n");
    }
}

// given keeps each option in order under its long name, so -j becomes --jobs, and a flag has an
// empty value. Both --jobs entries stay while jobs takes the last, 3. Neither -q nor the list file
// appears.
TEST(CollectOptions, TheOptionsGivenAreKeptInTheirOrderUnderTheirLongNames) {
    const std::string list = listFile();
    const ParseResult r = ParseOptions(
        {"--delay", "1", "-j", "2", "--preview", "-q", "--save-dir=/x", list, "--jobs=3"});
    ASSERT_FALSE(r.exitNow) << r.message;
    const std::vector<std::pair<std::string, std::string>> given = {{"--delay", "1"},
                                                                    {"--jobs", "2"},
                                                                    {"--preview", ""},
                                                                    {"--save-dir", "/x"},
                                                                    {"--jobs", "3"}};
    EXPECT_EQ(r.options.given, given);
    EXPECT_EQ(r.options.jobs, 3);
}

// "-j" with no value is reported under its long name --jobs. After "--", "--delay" is taken as a
// list file, either the second one or one that cannot be read.
TEST(CollectOptions, BadInputIsRefusedWithOneLine) {
    const std::string list = listFile();
    const struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--jbos", "2", list}, "unknown option --jbos (did you mean --jobs?)"},
        {{"--save_dir=/x", list}, "unknown option --save_dir (did you mean --save-dir?)"},
        {{"--delya", "1", list}, "unknown option --delya (did you mean --delay?)"},
        {{"--bogus", list}, "unknown option --bogus (see --help)"},
        {{"-x", list}, "unknown option -x (see --help)"},
        {{list, "--delay"}, "--delay needs a value"},
        {{list, "-j"}, "--jobs needs a value"},
        {{"--jobs=", list}, "--jobs needs a value"},
        {{"--quiet=yes", list}, "--quiet takes no value"},
        {{"--pages=many", list}, "--pages needs a whole number, not \"many\""},
        {{"--delay=1..2", list}, "--delay needs a number"},
        {{"--min", "-1", list}, "--min must not be negative"},
        // After "--" nothing is an option: a second argument is a second list file.
        {{list, "--", "--delay"}, "more than one list file given: --delay"},
        {{"--", "--delay"}, "cannot read the list file --delay"},
        {{"--resume", "-q", "--pages", "2"}, "not --pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ExpectRefusal(ParseOptions(c.args), "tidewell-collect", c.says);
    }
}

// Help wins even after a bad option or a bad value, and like --version it ends with status 0.
TEST(CollectOptions, HelpAndVersionEndTheProgramWell) {
    const struct Case {
        std::vector<std::string> args;
        const char* begins;
    } cases[] = {
        {{"-h"}, "Usage: tidewell-collect "},
        {{"--help"}, "Usage: tidewell-collect "},
        {{"--bogus", "--help"}, "Usage: tidewell-collect "},
        {{"--pages", "x", "-h"}, "Usage: tidewell-collect "},
        {{"--version"}, "tidewell-collect "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ParseResult r = ParseOptions(c.args);
        EXPECT_TRUE(r.exitNow);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.message.starts_with(c.begins)) << r.message;
    }
}

// Every help line must fit within kHelpWidth display columns.
TEST(CollectOptions, HelpNamesEverySettingWithItsDefaultWithinEightyColumns) {
    const std::string help = ParseOptions({"--help"}).message;
    size_t start = 0;
    while (start < help.size()) {
        const size_t end = help.find('\n', start);
        const std::string line = help.substr(start, end - start);
        EXPECT_LE(DisplayWidth(line), kHelpWidth) << line;
        start = end + 1;
    }
    // The help as one line of words, so that a default wrapped over two lines is found.
    std::string words;
    // Line breaks and blanks are dropped, and the default is stripped of blanks as well, so
    // "(default ...)" matches even when wrapped.
    for (char c : help) {
        if (c != '\n' && c != ' ') {
            words += c;
        }
    }
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        SCOPED_TRACE(row.flag);
        EXPECT_NE(help.find(std::string(row.flag) + " " + std::string(row.valueName)),
                  std::string::npos);
        // helpDefault is shown when set, otherwise the design text.
        std::string shown(row.helpDefault.empty() ? row.designText : row.helpDefault);
        std::erase(shown, ' ');
        EXPECT_NE(words.find("(default" + shown + ")"), std::string::npos);
    }
    // These options are not in the settings table, so their help forms are checked literally.
    for (const char* option : {"-j, --jobs N", "-q, --quiet", "-h, --help", "--version", "--"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace tidewell::cli
