#pragma once

#include <span>
#include <string_view>

#include "collect/settings_source.h"

namespace tidewell::app {

// The main window's edit box of a setting, by object name (UTF-8).
struct SettingControl {
    collect::Setting setting;
    std::string_view control;
};

// Every setting of the core's table with its box, the address list included.
std::span<const SettingControl> SettingControls();
std::string_view ControlOf(collect::Setting setting);

}  // namespace tidewell::app
