#pragma once

#include <string>

namespace tidewell::settings {
class SettingsStore;
}

namespace tidewell::app {

class MainWindow;

// The main window's eight kept texts, in the section 主界面: seven text keys in the settings
// file and the address list as bytes in its side file. A missing value leaves the control's
// current (design) text in place; nothing is checked or converted on the way, except that the
// save directory's design text (不填则当前程序目录) shows as the empty box it stands for and an
// empty box is written back as the file had it.
void LoadWindowSettings(MainWindow& window, settings::SettingsStore& store);
void SaveWindowSettings(MainWindow& window, settings::SettingsStore& store);

// The window's placement, place and size in the section 主界面.尺寸 (位置, 左边, 顶边, 宽度,
// 高度). Loading restores them (a window kept minimised opens normal) and fits the window to the
// screen it opens on. Saving writes them unless the window stands as loading fitted it, so a
// window shrunk to a small screen opens at its kept size again on a larger one. Both leave the
// store's section at 主界面.
void LoadWindowPlace(MainWindow& window, settings::SettingsStore& store);
void SaveWindowPlace(MainWindow& window, settings::SettingsStore& store);

// Whether 持续更新 of the archive window was on for the save folder (local text) when the window
// or the program last closed: the key 持续更新 of the section 采集存档 holds that folder, written
// only when the watch is turned on or off, so a settings file whose user never watched keeps its
// bytes. Both leave the store's section as they found it.
bool LoadArchiveWatch(settings::SettingsStore& store, const std::string& saveFolder);
void SaveArchiveWatch(settings::SettingsStore& store, const std::string& saveFolder, bool on);

}  // namespace tidewell::app
