#pragma once

#include <span>
#include <string>
#include <string_view>

#include "collect/settings_source.h"

namespace tidewell::collect {

// One kept text of the main window: the setting it holds, its key in the settings file's
// section 主界面, the object name of its edit box and its design text (UTF-8). The address list
// is kept as bytes in a side file, the others as text keys.
struct WindowSetting {
    Setting setting;
    std::string_view key;
    std::string_view control;
    std::string_view designText;
};

inline constexpr std::string_view kWindowSection = "主界面";

// The seven text keys, in the order they are read and written (the settings file lists the
// newest key first).
std::span<const WindowSetting> WindowTextSettings();
// The address list: key 列表, kept in the side file.
const WindowSetting& WindowListSetting();

// The entry of a setting (the list included).
const WindowSetting& WindowSettingFor(Setting setting);

// The design text of a setting as local text.
std::string DesignText(Setting setting);

}  // namespace tidewell::collect
