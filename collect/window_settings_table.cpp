/*
 * Holds the main window's seven text settings and its address list as fixed tables, and answers
 * lookups by setting. WindowSettingFor scans the text table and falls back to the list entry.
 * DesignText converts the found design text from UTF-8 to local text.
 */
#include "collect/window_settings_table.h"

#include <array>

#include "platform/encoding.h"

namespace tidewell::collect {
namespace {

constexpr std::array<WindowSetting, 7> kTextSettings = {{
    {Setting::Template, "保存模板", "编辑框保存模板",
     "#地方#(#IP#)的网友#昵称#(#ID#)在 #时间# 说：#评论#"},
    {Setting::PageDelay, "页延时秒", "编辑框页延时秒", "0"},
    {Setting::PageLimit, "采集页数", "编辑框采集页数", "全部"},
    {Setting::PerFile, "几条保存", "编辑框几条保存", "全部"},
    {Setting::SaveDirectory, "保存目录", "编辑框保存目录", "不填则当前程序目录"},
    {Setting::MinLength, "评论最少", "编辑框评论最少字数", "0"},
    {Setting::MaxLength, "评论最多", "编辑框评论最多字数", "200"},
}};

// The window's design list is made from the build's hosts; a run without a window starts empty.
constexpr WindowSetting kListSetting{Setting::AddressList, "列表", "编辑框列表", ""};

}  // namespace

std::span<const WindowSetting> WindowTextSettings() {
    return kTextSettings;
}

const WindowSetting& WindowListSetting() {
    return kListSetting;
}

// A linear scan of seven entries; any setting not among them gets the list entry, so every call
// returns a valid reference into static storage.
const WindowSetting& WindowSettingFor(Setting setting) {
    for (const WindowSetting& entry : kTextSettings) {
        if (entry.setting == setting) {
            return entry;
        }
    }
    return kListSetting;
}

std::string DesignText(Setting setting) {
    return platform::local(WindowSettingFor(setting).designText);
}

}  // namespace tidewell::collect
