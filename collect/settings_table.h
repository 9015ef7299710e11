#pragma once

#include <span>
#include <string>
#include <string_view>

#include "collect/settings_source.h"

namespace tidewell::collect {

// What a setting's text holds, and so how a typed value is checked.
enum class SettingKind {
    Text,
    Folder,       // taken from the current folder on a command line when relative
    WholeNumber,  // digits, full-width ones too
    WholeOrAll,   // a whole number, or 全部 for no limit
    Seconds,      // digits with at most one "."
    Lines,        // the address list
    Encoding,     // utf-8 or gb18030 (either case), or empty for the locale's
    Rate,         // digits with at most one "."; 0 for no limit
    OnOff,        // 1 or 0
};

// One setting as every front-end knows it; texts are UTF-8. The window's edit boxes are named
// in app/, beside the boxes.
struct SettingRow {
    Setting setting;
    std::string_view fileKey;  // in the settings file's section 主界面
    std::string_view runKey;   // in the run settings the archive keeps
    std::string_view flag;     // on the command line
    std::string_view valueName;
    std::string_view designText;  // the default
    SettingKind kind;
    // Whether it changes what the text files hold, so that a rendering may take it anew.
    bool shapesFiles;
    std::string_view help;
    // What the help names as the default where the design text would mislead; else empty.
    std::string_view helpDefault;
};

inline constexpr std::string_view kWindowSection = "主界面";

// The seven text settings, in the order they are read and written (the settings file lists
// the newest key first, so the order is part of its bytes).
std::span<const SettingRow> TextSettingRows();
// The address list: key 列表 as bytes in the settings file's side file; no flag, not kept with
// the run's settings.
const SettingRow& ListSettingRow();

// The four settings of a run's set-up (encoding, jobs, rate, recording). The window keeps them
// in its settings file only once they have been given, so a file written before them keeps its
// bytes; they are not among the run settings an archive keeps (the encoding is kept there as
// its own value, under the row's run key).
std::span<const SettingRow> RunSetupRows();

// The most threads a run collects at once.
inline constexpr int kMostJobs = 16;

// The row of a setting (the list and the set-up included).
const SettingRow& SettingRowFor(Setting setting);
// The text setting with this flag ("--pages"), or null.
const SettingRow* SettingRowForFlag(std::string_view flag);

// The design text of a setting as local text.
std::string DesignText(Setting setting);

}  // namespace tidewell::collect
