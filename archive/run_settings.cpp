/*
 * Converts a run's settings between the collect layer's setting table and the JSON object the
 * archive keeps. KeptRunSettings takes a snapshot of the text settings; RunSettingsJson writes
 * them under each row's runKey, converted from local text to UTF-8, and ParseRunSettings reads
 * them back, converting to local text.
 */
#include "archive/run_settings.h"

#include <nlohmann/json.hpp>

#include "collect/settings_table.h"
#include "platform/encoding.h"

namespace tidewell::archive {

const char* RunSettingKey(collect::Setting setting) {
    // The table's keys are literals, so their data ends in a zero.
    return collect::SettingRowFor(setting).runKey.data();
}

RunSettings KeptRunSettings(collect::TypedTextSettings& settings, const std::string& saveFolder,
                            bool utf8Output, const std::string& commentHost) {
    RunSettings kept;
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        kept.texts[row.setting] = settings.Text(row.setting);
    }
    // The save folder as passed in replaces whatever the settings held under SaveDirectory.
    kept.texts[collect::Setting::SaveDirectory] = saveFolder;
    kept.utf8Output = utf8Output;
    kept.commentHost = commentHost;
    return kept;
}

std::string RunSettingsJson(const RunSettings& settings) {
    nlohmann::json object = nlohmann::json::object();
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        if (auto it = settings.texts.find(row.setting); it != settings.texts.end()) {
            object[std::string(row.runKey)] = platform::utf8FromLocal(it->second);
        }
    }
    object["utf8"] = settings.utf8Output;
    object["comment_host"] = settings.commentHost;
    if (settings.update) {
        object["update"] = true;
    }
    if (settings.recheck) {
        object["recheck"] = true;
    }
    // The dump is compact, and the replace handler puts replacement characters where bytes are not
    // valid UTF-8, so no exception is thrown.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<RunSettings> ParseRunSettings(const std::string& json) {
    // With exceptions off, malformed text parses to a discarded value, which is no object, so the
    // result is nullopt.
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    RunSettings settings;
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        auto it = object.find(std::string(row.runKey));
        // A key that is missing or holds no string leaves that setting out of the map.
        if (it != object.end() && it->is_string()) {
            settings.texts[row.setting] = platform::localFromUtf8(it->get<std::string>());
        }
    }
    if (auto it = object.find("utf8"); it != object.end() && it->is_boolean()) {
        settings.utf8Output = it->get<bool>();
    }
    if (auto it = object.find("comment_host"); it != object.end() && it->is_string()) {
        settings.commentHost = it->get<std::string>();
    }
    for (auto [key, flag] :
         {std::pair{"update", &settings.update}, {"recheck", &settings.recheck}}) {
        // A flag that is missing or not a boolean keeps its default of false.
        if (auto it = object.find(key); it != object.end() && it->is_boolean()) {
            *flag = it->get<bool>();
        }
    }
    return settings;
}

}  // namespace tidewell::archive
