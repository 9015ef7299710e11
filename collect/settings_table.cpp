/*
 * Holds fixed tables of setting rows, one per Setting, each tying a setting to its texts, its kind
 * and a flag, and looks rows up by setting or by flag with a plain linear search over the few
 * rows.
 */
#include "collect/settings_table.h"

#include <array>

#include "platform/encoding.h"

namespace tidewell::collect {
namespace {

// The settings a run reads while it goes on; TextSettingRows hands them out in this order.
constexpr std::array<SettingRow, 7> kTextRows = {{
    {Setting::Template, "保存模板", "template", "--template", "TEXT",
     "#地方#(#IP#)的网友#昵称#(#ID#)在 #时间# 说：#评论#", SettingKind::Text, true,
     "output template", ""},
    {Setting::PageDelay, "页延时秒", "delay", "--delay", "SECONDS", "0", SettingKind::Seconds,
     false, "pause after each page", ""},
    {Setting::PageLimit, "采集页数", "pages", "--pages", "N", "全部", SettingKind::WholeOrAll, true,
     "page limit per thread", ""},
    {Setting::PerFile, "几条保存", "per_file", "--per-file", "N", "全部", SettingKind::WholeOrAll,
     true, "comments per output file", ""},
    {Setting::SaveDirectory, "保存目录", "save_dir", "--save-dir", "DIR", "不填则当前程序目录",
     SettingKind::Folder, false, "save directory",
     "Brenvik·Tidewell in your documents folder; 保存目录 beside a portable copy"},
    {Setting::MinLength, "评论最少", "min", "--min", "N", "0", SettingKind::WholeNumber, true,
     "shortest comment kept", ""},
    {Setting::MaxLength, "评论最多", "max", "--max", "N", "200", SettingKind::WholeNumber, true,
     "longest comment kept", ""},
}};

// The run's set-up, read once when a run is prepared; the flag lookup does not search these.
constexpr std::array<SettingRow, 4> kSetupRows = {{
    {Setting::Encoding, "文件编码", "utf8", "--encoding", "utf-8|gb18030", "",
     SettingKind::Encoding, true, "the text files' encoding",
     "UTF-8 in a UTF-8 locale, else GB18030"},
    {Setting::Jobs, "同时采集", "", "--jobs", "N", "1", SettingKind::WholeNumber, false,
     "threads (list addresses) collected at once", ""},
    {Setting::MaxRate, "每秒请求", "", "--max-rate", "R", "0", SettingKind::Rate, false,
     "at most R requests a second over all threads", "no limit"},
    {Setting::Recording, "记录存档", "", "--no-archive", "", "1", SettingKind::OnOff, false,
     "record the run into the archive of the save directory", ""},
}};

// The window's design list is made from the build's hosts; a run without a window starts empty.
constexpr SettingRow kListRow{Setting::AddressList, "列表", "", "", "", "",
                              SettingKind::Lines,   false,  "", ""};

}  // namespace

// The arrays have static storage, so the returned spans stay valid for the whole program.
std::span<const SettingRow> TextSettingRows() {
    return kTextRows;
}

std::span<const SettingRow> RunSetupRows() {
    return kSetupRows;
}

const SettingRow& ListSettingRow() {
    return kListRow;
}

const SettingRow& SettingRowFor(Setting setting) {
    // Text rows are searched before set-up rows, first match winning; a setting in neither, which
    // is only AddressList, gets the list row.
    for (std::span<const SettingRow> rows : {TextSettingRows(), RunSetupRows()}) {
        for (const SettingRow& row : rows) {
            if (row.setting == setting) {
                return row;
            }
        }
    }
    return kListRow;
}

// Only text rows are searched, so any set-up row's flag, like any unknown one, returns null.
const SettingRow* SettingRowForFlag(std::string_view flag) {
    for (const SettingRow& row : kTextRows) {
        if (row.flag == flag) {
            return &row;
        }
    }
    return nullptr;
}

std::string DesignText(Setting setting) {
    // Converted into local text at each call; the row keeps the text as written in the table.
    return platform::local(SettingRowFor(setting).designText);
}

}  // namespace tidewell::collect
