#pragma once

#include <map>
#include <optional>
#include <string>

#include "collect/settings_source.h"

// The options a run was given, kept with the run in the archive so that a resumed run or a
// later rendering collects with the same ones. Stored as one JSON object (UTF-8): the settings
// as texts under "template", "delay", "pages", "per_file", "save_dir", "min" and "max", then
// "utf8" (bool) and "comment_host". The address list is kept on its own.
namespace tidewell::archive {

struct RunSettings {
    // Local text, as a TextSettings holds them; the address list is not among them.
    std::map<collect::Setting, std::string> texts;
    bool utf8Output = false;
    std::string commentHost;
    // An update (kept as "update": true, and "recheck": true, only when set): a resumption
    // goes on updating.
    bool update = false;
    bool recheck = false;
};

// What a run keeps of its settings: the window's texts as the run starts, with the save folder
// as it was worked out.
RunSettings KeptRunSettings(collect::TypedTextSettings& settings, const std::string& saveFolder,
                            bool utf8Output, const std::string& commentHost);

std::string RunSettingsJson(const RunSettings& settings);
// Nullopt for text that is no such object; settings it lacks are left out.
std::optional<RunSettings> ParseRunSettings(const std::string& json);

// The key of a setting in the JSON object ("" for the address list).
const char* RunSettingKey(collect::Setting setting);

}  // namespace tidewell::archive
