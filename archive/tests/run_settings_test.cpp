#include "archive/run_settings.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(back->texts.count(collect::Setting::MaxLength), 0u);
    EXPECT_TRUE(back->utf8Output);
    EXPECT_EQ(back->commentHost, "127.0.0.1:9");
    for (const char* damaged : {"", "[]", "{", "null", "{\"pages\": 3}"}) {
        const auto parsed = ParseRunSettings(damaged);
        if (parsed) {
            EXPECT_EQ(parsed->texts.count(collect::Setting::PageLimit), 0u) << damaged;
        }
    }
}

}  // namespace
}  // namespace tidewell::archive
