/*
 * Pairs each collection setting with the object name of its edit box in the main window, and one
 * fixed table serves both the full list and the lookup by setting.
 */
#include "app/setting_controls.h"

#include <array>

namespace tidewell::app {
namespace {

constexpr std::array<SettingControl, 8> kControls = {{
    {collect::Setting::Template, "编辑框保存模板"},
    {collect::Setting::PageDelay, "编辑框页延时秒"},
    {collect::Setting::PageLimit, "编辑框采集页数"},
    {collect::Setting::PerFile, "编辑框几条保存"},
    {collect::Setting::SaveDirectory, "编辑框保存目录"},
    {collect::Setting::MinLength, "编辑框评论最少字数"},
    {collect::Setting::MaxLength, "编辑框评论最多字数"},
    {collect::Setting::AddressList, "编辑框列表"},
}};

}  // namespace

std::span<const SettingControl> SettingControls() {
    return kControls;
}

std::string_view ControlOf(collect::Setting setting) {
    for (const SettingControl& entry : kControls) {
        if (entry.setting == setting) {
            return entry.control;
        }
    }
    // A setting missing from the table gives an empty view.
    return {};
}

}  // namespace tidewell::app
