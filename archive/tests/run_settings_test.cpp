/*
 * Checks that RunSettings survive a trip through RunSettingsJson and back into ParseRunSettings,
 * that damaged JSON never brings back a page limit, and that the JSON written for a set of
 * settings matches an exact string, keys in alphabetical order.
 */
#include "archive/run_settings.h"

#include <gtest/gtest.h>

#include <iterator>

#include "platform/encoding.h"

namespace tidewell::archive {
namespace {

using platform::local;

TEST(RunSettings, RoundTripAndDamage) {
    RunSettings settings;
    settings.texts[collect::Setting::Template] = local("#评论#\r\n\xB0");  // a broken byte too
    settings.texts[collect::Setting::PageLimit] = local("全部");
    settings.texts[collect::Setting::PageDelay] = "0.5";
    settings.utf8Output = true;
    settings.commentHost = "127.0.0.1:9";
    const auto back = ParseRunSettings(RunSettingsJson(settings));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->texts.at(collect::Setting::PageLimit), local("全部"));
    EXPECT_EQ(back->texts.at(collect::Setting::PageDelay), "0.5");
    // MaxLength was never set, so the parsed map must not gain an entry for it.
    EXPECT_EQ(back->texts.count(collect::Setting::MaxLength), 0u);
    EXPECT_TRUE(back->utf8Output);
    EXPECT_EQ(back->commentHost, "127.0.0.1:9");
    // Each damaged input may fail to parse or parse to something; either way no PageLimit may
    // appear, not even from "pages" holding the number 3 rather than a string.
    for (const char* damaged : {"", "[]", "{", "null", "{\"pages\": 3}"}) {
        const auto parsed = ParseRunSettings(damaged);
        if (parsed) {
            EXPECT_EQ(parsed->texts.count(collect::Setting::PageLimit), 0u) << damaged;
        }
    }
}

TEST(RunSettings, TheStoredObjectKeepsItsKeysByteForByte) {
    RunSettings settings;
    const char* const texts[] = {"#评论#", "1", "2", "3", "/d", "4", "5"};
    const collect::Setting kept[] = {
        collect::Setting::Template,  collect::Setting::PageDelay,     collect::Setting::PageLimit,
        collect::Setting::PerFile,   collect::Setting::SaveDirectory, collect::Setting::MinLength,
        collect::Setting::MaxLength,
    };
    // Pairs texts[i] with kept[i], so for example PageDelay gets "1", PageLimit "2" and MaxLength
    // "5", which the expected JSON shows as "delay", "pages" and "max".
    for (size_t i = 0; i < std::size(kept); ++i) {
        settings.texts[kept[i]] = local(texts[i]);
    }
    settings.commentHost = std::string("h");
    EXPECT_EQ(RunSettingsJson(settings),
              "{\"comment_host\":\"h\",\"delay\":\"1\",\"max\":\"5\",\"min\":\"4\","
              "\"pages\":\"2\",\"per_file\":\"3\",\"save_dir\":\"/d\",\"template\":\"#评论#\","
              "\"utf8\":false}");
    EXPECT_STREQ(RunSettingKey(collect::Setting::PerFile), "per_file");
    // A setting with no stored key gives the empty string.
    EXPECT_STREQ(RunSettingKey(collect::Setting::AddressList), "");
}

}  // namespace
}  // namespace tidewell::archive
