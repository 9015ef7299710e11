// What both programs' command lines share: the suggestion for a misspelt option and the help's
// columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/closest_name.h"
#include "cli/help_lines.h"

namespace tidewell::cli {
namespace {

// Swapped, wrong or missing letters and an underscore for a hyphen each find the known name. Names
// with no near match, such as "--bogus", "--x", a bare "--" and "--everything", give an empty
// string.
TEST(ClosestName, NamesOnlyAnOptionWithinASlipOfTheKeyboard) {
    const std::vector<std::string> known = {"--jobs",     "--json",     "--max",
                                            "--max-rate", "--save-dir", "--template"};
    const struct Case {
        const char* given;
        const char* closest;
    } cases[] = {
        {"--jbos", "--jobs"},
        {"--josn", "--json"},
        {"--jobz", "--jobs"},
        {"--max_rate", "--max-rate"},
        {"--maxrate", "--max-rate"},
        {"--savedir", "--save-dir"},
        {"--tempalte", "--template"},
        {"--mx", "--max"},
        {"--bogus", ""},
        {"--x", ""},
        {"--", ""},
        {"--everything", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClosestName(c.given, known), c.closest) << c.given;
    }
}

TEST(HelpLines, WideCharactersTakeTwoColumnsAndLinesWrapAtBlanks) {
    EXPECT_EQ(DisplayWidth("abc"), 3);
    // Each of these two characters takes two columns, while "·" takes one: 7 + 1 + 8 = 16.
    EXPECT_EQ(DisplayWidth("全部"), 4);
    EXPECT_EQ(DisplayWidth("说：x"), 5);
    EXPECT_EQ(DisplayWidth("Brenvik·Tidewell"), 16);

    // The name gets an indent of two and the description starts at column 22: "  --pages N" is 11
    // columns, so 11 blanks follow it.
    EXPECT_EQ(OptionHelp("--pages N", "page limit", 2, 22), "  --pages N           page limit\n");
    // Names that reach the column put the description on the next line.
    EXPECT_EQ(OptionHelp("--a-very-long-option VALUE", "x", 2, 22),
              "  --a-very-long-option VALUE\n                      x\n");
    // NoBreak keeps "b c" together, so the only break is the blank after the 60 a's. That word is
    // longer than the line and is not split.
    const std::string long_ = std::string(60, 'a') + " " + NoBreak("b c");
    EXPECT_EQ(Wrapped(long_, 22, 22), std::string(60, 'a') + "\n" + std::string(22, ' ') + "b c\n");
}

}  // namespace
}  // namespace tidewell::cli
