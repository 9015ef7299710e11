#include "archive/run_settings.h"

#include <nlohmann/json.hpp>

#include "collect/window_settings_table.h"
#include "platform/encoding.h"

namespace tidewell::archive {
namespace {

constexpr collect::Setting kKept[] = {
    collect::Setting::Template,  collect::Setting::PageDelay,     collect::Setting::PageLimit,
    collect::Setting::PerFile,   collect::Setting::SaveDirectory, collect::Setting::MinLength,
    collect::Setting::MaxLength,
};

}  // namespace

const char* RunSettingKey(collect::Setting setting) {
    switch (setting) {
        case collect::Setting::Template:
            return "template";
        case collect::Setting::PageDelay:
            return "delay";
        case collect::Setting::PageLimit:
            return "pages";
        case collect::Setting::PerFile:
            return "per_file";
        case collect::Setting::SaveDirectory:
            return "save_dir";
        case collect::Setting::MinLength:
            return "min";
        case collect::Setting::MaxLength:
            return "max";
        case collect::Setting::AddressList:
            break;
    }
    return "";
}

RunSettings KeptRunSettings(collect::TypedTextSettings& settings, const std::string& saveFolder,
                            bool utf8Output, const std::string& commentHost) {
    RunSettings kept;
    for (const collect::WindowSetting& entry : collect::WindowTextSettings()) {
        kept.texts[entry.setting] = settings.Text(entry.setting);
    }
    kept.texts[collect::Setting::SaveDirectory] = saveFolder;
    kept.utf8Output = utf8Output;
    kept.commentHost = commentHost;
    return kept;
}

std::string RunSettingsJson(const RunSettings& settings) {
    nlohmann::json object = nlohmann::json::object();
    for (collect::Setting setting : kKept) {
        if (auto it = settings.texts.find(setting); it != settings.texts.end()) {
            object[RunSettingKey(setting)] = platform::utf8FromLocal(it->second);
        }
    }
    object["utf8"] = settings.utf8Output;
    object["comment_host"] = settings.commentHost;
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<RunSettings> ParseRunSettings(const std::string& json) {
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    RunSettings settings;
    for (collect::Setting setting : kKept) {
        auto it = object.find(RunSettingKey(setting));
        if (it != object.end() && it->is_string()) {
            settings.texts[setting] = platform::localFromUtf8(it->get<std::string>());
        }
    }
    if (auto it = object.find("utf8"); it != object.end() && it->is_boolean()) {
        settings.utf8Output = it->get<bool>();
    }
    if (auto it = object.find("comment_host"); it != object.end() && it->is_string()) {
        settings.commentHost = it->get<std::string>();
    }
    return settings;
}

}  // namespace tidewell::archive
