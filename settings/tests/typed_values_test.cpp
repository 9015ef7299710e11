/*
 * Tests for the typed layer over SettingsStore's raw values. This layer covers text whose line
 * breaks become a marker, numbers printed with thirteen significant digits and parsed from a
 * leading prefix, booleans, date-times, and bytes kept in side files under an inibin folder. It
 * also covers the side-file naming helpers and registry mode, which writes under XDG_CONFIG_HOME.
 * Each writer is checked both by the raw entry it leaves, read through ReadValue or the file
 * bytes, and by the matching reader.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include "platform/encoding.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "settings/stored_files.h"
#include "settings/tests/temp_folder.h"
#include "settings/value_forms.h"

namespace tidewell::settings {
namespace {

using platform::local;
using testing::fileBytes;
using testing::TempFolder;

TEST(TypedValues, TextKeepsLineBreaksAsMarkers) {
    SettingsStore store;
    store.SetSection("S");
    const std::string value = "one\r\ntwo\r\nthree";
    // WriteText replaces each CR LF with lineBreakMarker, and ReadText turns every marker back
    // into CR LF, so an entry never spans lines.
    EXPECT_TRUE(store.WriteText("t", value));
    EXPECT_EQ(store.GetText(), "[S]\r\nt=one" + local("┊*┊") + "two" + local("┊*┊") + "three");
    EXPECT_EQ(store.ReadText("t", ""), value);

    // Only the pair CR LF is a line break; lone CR and LF are stored as they are.
    EXPECT_TRUE(store.WriteText("lone", "a\rb\nc"));
    EXPECT_EQ(store.ReadValue("S", "lone"), "a\rb\nc");
    EXPECT_EQ(store.ReadText("lone", ""), "a\rb\nc");

    // A marker typed into a value comes back as a line break.
    // Built by appending: GCC 12 at -O3 takes "x" + std::string for an overlapping copy.
    std::string marked = "x";
    marked.append(local("┊*┊")).append("y");
    // The reader cannot tell a typed marker from a converted one, so a value holding the marker
    // does not come back as written.
    EXPECT_TRUE(store.WriteText("m", marked));
    EXPECT_EQ(store.ReadText("m", ""), "x\r\ny");

    // A missing key gives the default exactly as it was passed.
    const std::string odd = "p\r\nq" + local("┊*┊");
    EXPECT_EQ(store.ReadText("missing", odd), odd);
    EXPECT_EQ(lineBreakMarker(), std::string("\xA9\xAE\x2A\xA9\xAE"));
}

TEST(TypedValues, NumbersWithThirteenSignificantDigits) {
    const std::pair<double, const char*> written[] = {
        {3, "3"},        {2.5, "2.5"},
        {0.1, "0.1"},    {2.0 / 3, "0.6666666666667"},
        {5, "5"},        {0.5, "0.5"},
        {1e20, "1e+20"}, {-0.25, "-0.25"},
        {0, "0"},        {123456789012345.0, "1.234567890123e+14"},
    };
    SettingsStore store;
    store.SetSection("S");
    for (const auto& [value, text] : written) {
        // formatNumber keeps thirteen significant digits, drops trailing zeros and uses the
        // exponent form for large magnitudes. For example 123456789012345 becomes
        // 1.234567890123e+14, losing its last digits.
        EXPECT_EQ(formatNumber(value), text);
        EXPECT_TRUE(store.WriteNumber("n", value));
        EXPECT_EQ(store.ReadValue("S", "n"), text);
        // The check uses stod of the stored text rather than the written value, since thirteen
        // digits do not bring every double back exactly.
        EXPECT_DOUBLE_EQ(store.ReadNumber("n", -1), std::stod(text));
    }
    const std::pair<const char*, double> read[] = {
        {"12abc", 12}, {"abc", 0},  {"", 0},     {" -3.5x", -3.5},    {"1e3", 1000}, {"+7", 7},
        {"+-1", 0},    {".5", 0.5}, {"0x10", 0}, {"1e999", INFINITY}, {"1e-999", 0}, {"全部", 0},
    };
    for (const auto& [text, value] : read) {
        // parseLeadingNumber reads the leading decimal number after spaces and gives 0 when there
        // is none. Both "+-1" and "0x10" give 0, overflow gives infinity and underflow gives 0.
        EXPECT_EQ(parseLeadingNumber(local(text)), value) << text;
    }
    EXPECT_EQ(store.ReadNumber("missing", 4.5), 4.5);
    store.WriteValue("S", "empty", "");
    // A present but empty value reads as 0; only a missing key gives the default.
    EXPECT_EQ(store.ReadNumber("empty", 4.5), 0);
}

TEST(TypedValues, WholeNumbersAreCutTowardZeroAndClamped) {
    // Fractions are cut toward zero, NaN gives 0, and values beyond int's range clamp to its ends.
    EXPECT_EQ(wholeNumber(2.9), 2);
    EXPECT_EQ(wholeNumber(-2.9), -2);
    EXPECT_EQ(wholeNumber(NAN), 0);
    EXPECT_EQ(wholeNumber(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(wholeNumber(-INFINITY), std::numeric_limits<int>::min());
}

TEST(TypedValues, Booleans) {
    SettingsStore store;
    store.SetSection("S");
    // WriteBool stores one of two fixed words. ReadBool is true only for the true word, and
    // ReadBoolUnlessFalse is false only for the false word, so "yes" and the empty value land on
    // opposite sides in the two readers.
    EXPECT_TRUE(store.WriteBool("t", true));
    EXPECT_TRUE(store.WriteBool("f", false));
    EXPECT_EQ(store.ReadValue("S", "t"), local("真"));
    EXPECT_EQ(store.ReadValue("S", "f"), local("假"));
    store.WriteValue("S", "yes", "yes");
    store.WriteValue("S", "empty", "");
    struct Case {
        const char* key;
        bool readBool;
        bool unlessFalse;
    };
    const Case cases[] = {
        {"t", true, true}, {"f", false, false}, {"yes", false, true}, {"empty", false, true}};
    for (const Case& c : cases) {
        // Each default is the opposite of the expected answer, so falling back to the default
        // would fail.
        EXPECT_EQ(store.ReadBool(c.key, !c.readBool), c.readBool) << c.key;
        EXPECT_EQ(store.ReadBoolUnlessFalse(c.key, !c.unlessFalse), c.unlessFalse) << c.key;
    }
    EXPECT_TRUE(store.ReadBool("missing", true));
    EXPECT_FALSE(store.ReadBoolUnlessFalse("missing", false));
}

TEST(TypedValues, DateTimes) {
    struct Case {
        DateTime value;
        const char* text;
    };
    const Case cases[] = {
        {{2014, 5, 26, 8, 5, 0}, "2014年5月26日8时5分"},
        {{2014, 5, 26, 0, 0, 0}, "2014年5月26日"},
        {{2014, 5, 26, 15, 0, 0}, "2014年5月26日15时"},
        {{2014, 5, 26, 0, 0, 7}, "2014年5月26日0时0分7秒"},
        {{2000, 2, 29, 23, 59, 59}, "2000年2月29日23时59分59秒"},
        {{100, 1, 1, 0, 0, 0}, "100年1月1日"},
    };
    SettingsStore store;
    store.SetSection("S");
    for (const Case& c : cases) {
        // WriteTime writes hour, minute and second only up to the last nonzero one, and a time of
        // exactly midnight writes the date alone. A lone second still writes the zero hour and
        // minute before it.
        EXPECT_TRUE(store.WriteTime("t", c.value));
        EXPECT_EQ(store.ReadValue("S", "t"), local(c.text));
        EXPECT_EQ(store.ReadTime("t", DateTime{1999, 1, 1, 1, 1, 1}), c.value) << c.text;
    }
    const DateTime epoch{100, 1, 1, 0, 0, 0};
    const std::pair<const char*, std::optional<DateTime>> parsed[] = {
        {"2014-05-26 08:05:00", DateTime{2014, 5, 26, 8, 5, 0}},
        {"2014/5/26", DateTime{2014, 5, 26, 0, 0, 0}},
        {" 2014年5月26日 8时 ", DateTime{2014, 5, 26, 8, 0, 0}},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2014年2月30日", std::nullopt},
        {"2014年5月26日25时", std::nullopt},
        {"2014年5月", std::nullopt},
        {"2014年5月26日8时5", std::nullopt},
    };
    for (const auto& [text, value] : parsed) {
        // parseDateTime accepts dash and slash forms and the unit form with spaces. It rejects
        // impossible dates, hours past 23, a missing day and a trailing number without its unit.
        EXPECT_EQ(parseDateTime(local(text)), value) << text;
        store.WriteValue("S", "p", local(text));
        // Stored text that does not parse reads as the epoch value, not the caller's default; the
        // default is used only for a missing key.
        EXPECT_EQ(store.ReadTime("p", DateTime{1999, 1, 1, 1, 1, 1}), value.value_or(epoch))
            << text;
    }
    EXPECT_EQ(store.ReadTime("missing", DateTime{1999, 1, 1, 1, 1, 1}),
              (DateTime{1999, 1, 1, 1, 1, 1}));
}

TEST(TypedValues, BytesLiveInSideFilesBesideTheSettingsFile) {
    TempFolder dir;
    const std::string path = dir.file("Brenvik·Tidewell.ini");
    SettingsStore store;
    ASSERT_TRUE(store.Bind(path, StoreMode::File));
    store.SetSection(local("主界面"));
    const std::string bytes("a\0b\r\n", 5);
    EXPECT_TRUE(store.WriteBytes(local("列表"), bytes));
    EXPECT_EQ(fileBytes(dir.file("inibin/主界面-列表.ibn")), bytes);
    EXPECT_EQ(store.ReadBytes(local("列表"), "d"), bytes);
    EXPECT_EQ(fileBytes(path), "");  // nothing in the settings file itself

    // Section and key both name the file.
    store.SetSection(local("其他"));
    EXPECT_EQ(store.ReadBytes(local("列表"), "d"), "d");
    EXPECT_TRUE(store.WriteBytes(local("列表"), "other"));
    EXPECT_EQ(fileBytes(dir.file("inibin/其他-列表.ibn")), "other");

    // An empty side file reads as missing.
    EXPECT_TRUE(store.WriteBytes("empty", ""));
    EXPECT_TRUE(platform::fileExists(dir.file("inibin/其他-empty.ibn")));
    // An empty side file is still written but reads back as missing.
    EXPECT_EQ(store.ReadBytes("empty", "d"), "d");

    // Names that cannot be file names are refused, and nothing escapes the inibin folder.
    for (const char* key : {"a?b", "a*b", "../up", "a/b", "a\\b", "a:b", "a|b", "a\"b"}) {
        EXPECT_FALSE(store.WriteBytes(key, "x")) << key;
        EXPECT_EQ(store.ReadBytes(key, "d"), "d") << key;
    }
    store.SetSection("..");
    // ".." alone is accepted, since it becomes part of "..-k.ibn" inside inibin; "../x" holds a
    // slash and is refused.
    EXPECT_TRUE(store.WriteBytes("k", "x"));
    EXPECT_TRUE(platform::fileExists(dir.file("inibin/..-k.ibn")));
    store.SetSection("../x");
    EXPECT_FALSE(store.WriteBytes("k", "x"));
}

TEST(TypedValues, SideFileNames) {
    // "|" and "\" inside a two-byte character are part of the character, not separators.
    const std::string withTrailBytes = "\x95\x5C\x95\x7C";
    EXPECT_TRUE(detail::isFileNamePart(withTrailBytes));
    // A tab makes the name refused.
    EXPECT_FALSE(detail::isFileNamePart("a\tb"));
    // The side file goes in an inibin folder beside the settings file and is named section, a
    // hyphen, the key, and ".ibn".
    EXPECT_EQ(detail::sideFilePath("/a/b/s.ini", "S", "k"), "/a/b/inibin/S-k.ibn");
    EXPECT_EQ(detail::sideFilePath("/s.ini", "S", "k"), "/inibin/S-k.ibn");
    // Without a folder the side file sits beside the settings file, never at the root.
    EXPECT_EQ(detail::sideFilePath("s.ini", "S", "k"), "inibin/S-k.ibn");
    // baseName drops the folders and only the last extension.
    EXPECT_EQ(detail::baseName("/a/b.c/Brenvik.x.ini"), "Brenvik.x");
    EXPECT_EQ(detail::baseName("/a/b.c/plain"), "plain");
}

TEST(TypedValues, RegistryModeKeepsKeyPathAndValueNames) {
    TempFolder dir;
    const std::string previous =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", dir.fs().c_str(), 1);
    const std::string bound = dir.file("app/Brenvik·Tidewell.ini");
    {
        SettingsStore store;
        EXPECT_TRUE(store.Bind(bound, StoreMode::Registry));
        const std::string keyPath = store.SetSection(local("主界面"));
        EXPECT_TRUE(store.WriteText(local("保存模板"), "a\r\nb"));
        EXPECT_TRUE(store.WriteNumber("n", 2.5));
        EXPECT_TRUE(store.WriteBool("b", true));
        // In registry mode the store's text stays empty and the bound file is never created.
        EXPECT_EQ(store.GetText(), "");
        EXPECT_FALSE(platform::fileExists(bound));

        const std::string file = dir.file("Brenvik软件/Brenvik·Tidewell/主界面.ini");
        // The header holds the whole key path that SetSection returned, and the newest entry comes
        // first.
        EXPECT_EQ(fileBytes(file), "[" + keyPath + "]\r\nb=" + local("真") + "\r\nn=2.5\r\n" +
                                       local("保存模板") + "=a" + local("┊*┊") + "b");
    }
    SettingsStore again;
    again.Bind(bound, StoreMode::Registry);
    again.SetSection(local("主界面"));
    EXPECT_EQ(again.ReadText(local("保存模板"), ""), "a\r\nb");
    EXPECT_EQ(again.ReadNumber("n", 0), 2.5);
    EXPECT_TRUE(again.ReadBool("b", false));
    EXPECT_EQ(again.ReadText("missing", "d"), "d");
    again.SetSection("..");
    // ".." is refused as a section in registry mode, so the write fails and the read gives the
    // default.
    EXPECT_FALSE(again.WriteText("k", "v"));
    EXPECT_EQ(again.ReadText("k", "d"), "d");

    if (previous.empty()) {
        ::unsetenv("XDG_CONFIG_HOME");
    } else {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }
}

}  // namespace
}  // namespace tidewell::settings
