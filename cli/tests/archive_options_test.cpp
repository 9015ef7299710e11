// tidewell-archive's command line.

#include "cli/archive_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/help_lines.h"
#include "cli/tests/refusal.h"
#include "collect/settings_table.h"

namespace tidewell::cli {
namespace {

// Options may come before or after the command, with a separate value or one after "=", and a
// repeated option collects each value in order.
TEST(ArchiveOptions, EveryFormOfAnOptionIsRead) {
    // After "--" nothing is read as an option, so "-odd" becomes the second archive.
    const ArchiveParseResult list = ParseArchiveOptions({"list", "a", "--json", "--", "-odd"});
    ASSERT_FALSE(list.exitNow) << list.message;
    EXPECT_EQ(list.options.command, ArchiveCommand::List);
    EXPECT_EQ(list.options.archives, (std::vector<std::string>{"a", "-odd"}));
    EXPECT_TRUE(list.options.json);

    // --run's text "3" becomes the number 3, and "--newsid 1" and "--newsid=2" both land in
    // newsids.
    const ArchiveParseResult out =
        ParseArchiveOptions({"--format=csv", "export", "--newsid", "1", "--newsid=2", "--run=3",
                             "--bom", "--search", "天气 预报"});
    ASSERT_FALSE(out.exitNow) << out.message;
    EXPECT_EQ(out.options.command, ArchiveCommand::Export);
    EXPECT_EQ(out.options.format, exporting::ExportFormat::Csv);
    EXPECT_EQ(out.options.newsids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(out.options.search, "天气 预报");
    EXPECT_EQ(out.options.run, 3);
    EXPECT_TRUE(out.options.byteOrderMark);

    // A package holds CSV and JSON Lines, or the one format named.
    const ArchiveParseResult both = ParseArchiveOptions({"export", "--package", "pkg"});
    ASSERT_FALSE(both.exitNow) << both.message;
    EXPECT_EQ(both.options.package, "pkg");
    EXPECT_FALSE(both.options.formatGiven);
    // Naming a format sets formatGiven, so the package holds only that one.
    const ArchiveParseResult csvOnly =
        ParseArchiveOptions({"export", "--package=pkg", "--format", "csv", "--force"});
    ASSERT_FALSE(csvOnly.exitNow) << csvOnly.message;
    EXPECT_TRUE(csvOnly.options.formatGiven);
    EXPECT_EQ(csvOnly.options.format, exporting::ExportFormat::Csv);
    EXPECT_TRUE(csvOnly.options.force);

    // --save-dir is kept in saveDir, so texts holds just the two settings --pages and --min, still
    // as their given text.
    const ArchiveParseResult render =
        ParseArchiveOptions({"render", "--save-dir=/out", "--pages=全部", "--min", "3", "--utf8"});
    ASSERT_FALSE(render.exitNow) << render.message;
    EXPECT_EQ(render.options.saveDir, "/out");
    EXPECT_EQ(render.options.texts.size(), 2u);
    EXPECT_EQ(render.options.texts.at(collect::Setting::MinLength), "3");
    EXPECT_TRUE(render.options.utf8Output);
}

// Each case must end the program with status 2 and one line containing the text. A "did you mean"
// appears only for a near spelling, and other input points to --help. An option known to another
// command is refused by name, while --delay is unknown to this program altogether.
TEST(ArchiveOptions, BadInputIsRefusedWithOneLine) {
    const struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"export", "--fromat", "csv"}, "unknown option --fromat (did you mean --format?)"},
        {{"list", "--jsno"}, "unknown option --jsno (did you mean --json?)"},
        {{"list", "--everything"}, "unknown option --everything (see --help)"},
        {{"list", "--bom"}, "--bom is no option of list"},
        {{"render", "--save-dir", "/o", "--delay", "3"}, "unknown option --delay"},
        {{"export", "--format", "csv", "--template", "x"}, "--template is no option of export"},
        {{"render", "--save-dir", "/o", "--min", "-1"}, "--min must not be negative"},
        {{"render", "--save-dir", "/o", "--pages=some"}, "--pages needs a whole number"},
        {{"export", "--format"}, "--format needs a value"},
        {{"export", "--format="}, "--format needs a value"},
        {{"export", "--format", "csv", "--run", "0"}, "--run needs a run number"},
        {{"export"}, "export needs --format jsonl, csv or xlsx, or --package DIR"},
        {{"export", "--package", "p", "--format", "xlsx"}, "a package holds CSV and JSON Lines"},
        {{"export", "--package", "p", "--output", "x.csv"}, "--package writes its own files"},
        {{"export", "--package", "p", "--bom"}, "a package's CSV is UTF-8 without a byte order"},
        {{"list", "--package", "p"}, "--package is no option of list"},
        {{"export", "--format", "csv", "--search"}, "--search needs a value"},
        {{"render", "--save-dir", "/o", "--search", "x"}, "--search is no option of render"},
        {{"-", "list"}, "unknown command -"},
        {{"--json"}, "no command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ExpectRefusal(ParseArchiveOptions(c.args), "tidewell-archive", c.says);
    }
}

// Both the bare -h and "export --help" print the whole usage, beginning with the list command, and
// exit with status 0.
TEST(ArchiveOptions, HelpNamesRendersSettingsWithinEightyColumns) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"export", "--help"}}) {
        const ArchiveParseResult r = ParseArchiveOptions(args);
        EXPECT_TRUE(r.exitNow);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.message.starts_with("Usage: tidewell-archive list")) << r.message;
        size_t start = 0;
        while (start < r.message.size()) {
            const size_t end = r.message.find('\n', start);
            const std::string line = r.message.substr(start, end - start);
            // Width is measured in display columns, so a wide character counts twice.
            EXPECT_LE(DisplayWidth(line), kHelpWidth) << line;
            start = end + 1;
        }
        // Only the text settings that shape files, and the save directory, appear with their value
        // name; any other setting must be absent from this help.
        for (const collect::SettingRow& row : collect::TextSettingRows()) {
            const bool named = r.message.find(std::string(row.flag) + " " +
                                              std::string(row.valueName)) != std::string::npos;
            EXPECT_EQ(named, row.shapesFiles || row.setting == collect::Setting::SaveDirectory)
                << row.flag;
        }
    }
    // The version message begins with the program's name and a blank.
    EXPECT_TRUE(ParseArchiveOptions({"--version"}).message.starts_with("tidewell-archive "));
}

}  // namespace
}  // namespace tidewell::cli
