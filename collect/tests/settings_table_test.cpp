/*
 * Tests the settings table and the value checks behind it. Each text setting row must have a file
 * key, run key and flag no other row uses, a flag starting with "--", a lookup by setting and by
 * flag that returns that very row, and design text its own kind accepts. Set-up rows must bring
 * keys and flags of their own, and they are not found by flag. TypedValueProblem is then checked
 * case by case, an empty message meaning the text is accepted.
 */
#include "collect/settings_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "collect/typed_value.h"
#include "platform/encoding.h"

namespace tidewell::collect {
namespace {

TEST(SettingsTable, EveryRowHasItsOwnKeysAndFlag) {
    // The list row's file key is put in first, so no text row may reuse it; insert reports false
    // for a key already present.
    std::set<std::string_view> fileKeys = {ListSettingRow().fileKey};
    std::set<std::string_view> runKeys;
    std::set<std::string_view> flags;
    for (const SettingRow& row : TextSettingRows()) {
        SCOPED_TRACE(row.flag);
        EXPECT_TRUE(fileKeys.insert(row.fileKey).second);
        EXPECT_TRUE(runKeys.insert(row.runKey).second);
        EXPECT_TRUE(flags.insert(row.flag).second);
        EXPECT_TRUE(row.flag.starts_with("--"));
        EXPECT_FALSE(row.valueName.empty());
        // Addresses are compared, so each lookup must return the row in the table itself.
        EXPECT_EQ(&SettingRowFor(row.setting), &row);
        EXPECT_EQ(SettingRowForFlag(row.flag), &row);
        // The design text is a value of the setting's own kind.
        EXPECT_EQ(TypedValueProblem(row.kind, DesignText(row.setting)), "");
    }
    EXPECT_EQ(TextSettingRows().size(), 7u);
    EXPECT_EQ(SettingRowForFlag("--list"), nullptr);
    EXPECT_EQ(&SettingRowFor(Setting::AddressList), &ListSettingRow());
}

// The set-up's keys are new to the settings file: none may take a key or flag of the text
// settings, which would change what a stored file or a command line means.
TEST(SettingsTable, SetUpRowsHaveKeysOfTheirOwn) {
    std::set<std::string_view> fileKeys = {ListSettingRow().fileKey};
    std::set<std::string_view> flags;
    std::set<std::string_view> runKeys;
    for (const SettingRow& row : TextSettingRows()) {
        fileKeys.insert(row.fileKey);
        flags.insert(row.flag);
        runKeys.insert(row.runKey);
    }
    for (const SettingRow& row : RunSetupRows()) {
        SCOPED_TRACE(row.flag);
        EXPECT_TRUE(fileKeys.insert(row.fileKey).second);
        EXPECT_TRUE(flags.insert(row.flag).second);
        // A set-up row may have no run key; if it has one, it must be new.
        EXPECT_TRUE(row.runKey.empty() || runKeys.insert(row.runKey).second);
        EXPECT_EQ(&SettingRowFor(row.setting), &row);
        // The command line reads these flags itself, not as text settings.
        EXPECT_EQ(SettingRowForFlag(row.flag), nullptr);
        EXPECT_EQ(TypedValueProblem(row.kind, DesignText(row.setting)), "");
    }
}

// Whole numbers take spaces around them, full-width digits and leading zeros, up to 2147483647;
// seconds keep the same limit in thousandths, so 2147483.647 passes and 2147484 does not. Rate
// goes up to 100000, and UTF-8 in capitals passes though its message writes utf-8.
TEST(TypedValue, NumbersAreReadAsTheWindowReadsThem) {
    const struct Case {
        SettingKind kind;
        const char* text;  // UTF-8
        const char* problem;
    } cases[] = {
        {SettingKind::WholeNumber, "12", ""},
        {SettingKind::WholeNumber, " ３ ", ""},
        {SettingKind::WholeNumber, "0000000000012", ""},
        {SettingKind::WholeNumber, "", "needs a number"},
        {SettingKind::WholeNumber, "-3", "must not be negative"},
        {SettingKind::WholeNumber, "1e3", "needs a whole number"},
        {SettingKind::WholeNumber, "1.5", "needs a whole number"},
        {SettingKind::WholeNumber, "全部", "needs a whole number"},
        {SettingKind::WholeNumber, "2147483647", ""},
        {SettingKind::WholeNumber, "2147483648", "is too large"},
        {SettingKind::WholeNumber, "99999999999", "is too large"},
        {SettingKind::WholeOrAll, "全部", ""},
        {SettingKind::WholeOrAll, "4", ""},
        {SettingKind::WholeOrAll, "all", "needs a whole number"},
        {SettingKind::Seconds, "0.5", ""},
        {SettingKind::Seconds, ".5", ""},
        {SettingKind::Seconds, ".", "needs a number"},
        {SettingKind::Seconds, "1.2.3", "needs a number"},
        {SettingKind::Seconds, "abc", "needs a number of seconds such as 1 or 0.5"},
        {SettingKind::Seconds, "2147483.647", ""},
        {SettingKind::Seconds, "2147484", "is too large"},
        {SettingKind::Text, "-anything at all-", ""},
        {SettingKind::Folder, "", ""},
        {SettingKind::Rate, "0", ""},
        {SettingKind::Rate, "0.5", ""},
        {SettingKind::Rate, "100000", ""},
        {SettingKind::Rate, "100001", "is too large"},
        {SettingKind::Rate, "fast", "needs a number of requests a second such as 5 or 0.5"},
        {SettingKind::Encoding, "", ""},
        {SettingKind::Encoding, "UTF-8", ""},
        {SettingKind::Encoding, "gb18030", ""},
        {SettingKind::Encoding, "utf8", "is utf-8 or gb18030"},
        {SettingKind::OnOff, "1", ""},
        {SettingKind::OnOff, "0", ""},
        {SettingKind::OnOff, "是", "is 1 or 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Case texts are UTF-8 and are turned into the local encoding before checking.
        EXPECT_EQ(TypedValueProblem(c.kind, platform::localFromUtf8(c.text)), c.problem);
    }
}

}  // namespace
}  // namespace tidewell::collect
