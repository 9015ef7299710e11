#include "app/window_settings.h"

#include <QRect>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/setting_controls.h"
#include "collect/settings_table.h"
#include "platform/encoding.h"
#include "settings/settings_store.h"

namespace tidewell::app {
namespace {

std::string textUpToZero(std::string bytes) {
    if (const std::size_t zero = bytes.find('\0'); zero != std::string::npos) {
        bytes.resize(zero);
    }
    return bytes;
}

// The main window as the store sees it when it keeps the window's place. A window that would
// open minimised is easily never found, so it opens normal at its kept place. Kept values far
// outside any desktop are brought within reach before the window takes them, so that no sum of
// place and size overflows.
class KeptPlace : public settings::Window {
  public:
    explicit KeptPlace(MainWindow& window) : window_(window) {}

    std::vector<settings::Control*> controls() override { return {}; }
    int placementState() const override { return window_.placementState(); }
    void setPlacementState(int state) override {
        window_.setPlacementState(
            state == settings::kPlacementMinimised ? settings::kPlacementNormal : state);
    }
    settings::WindowGeometry geometry() const override { return window_.geometry(); }
    void setGeometry(const settings::WindowGeometry& geometry) override {
        constexpr int kFar = 1 << 20;
        window_.setGeometry(
            {std::clamp(geometry.left, -kFar, kFar), std::clamp(geometry.top, -kFar, kFar),
             std::clamp(geometry.width, 0, kFar), std::clamp(geometry.height, 0, kFar)});
    }

  private:
    QtWindow window_;
};

// The save directory's design text (or nothing at all) stands for the default folder, which
// the window shows as an empty box.
bool meansDefaultFolder(const collect::SettingRow& row, const std::string& text) {
    return row.setting == collect::Setting::SaveDirectory &&
           (text.empty() || text == collect::DesignText(row.setting));
}

constexpr const char* kArchiveSection = "采集存档";
constexpr const char* kArchiveWatchKey = "持续更新";

// The folder whose watch was on, read in the section of the archive window.
std::string watchedFolder(settings::SettingsStore& store) {
    const std::string previous = store.CurrentSection();
    store.SetSection(platform::local(kArchiveSection));
    std::string folder = store.ReadText(platform::local(kArchiveWatchKey), std::string());
    store.SetSection(previous);
    return folder;
}

}  // namespace

bool LoadArchiveWatch(settings::SettingsStore& store, const std::string& saveFolder) {
    return !saveFolder.empty() && watchedFolder(store) == saveFolder;
}

void SaveArchiveWatch(settings::SettingsStore& store, const std::string& saveFolder, bool on) {
    const std::string kept = watchedFolder(store);
    // Turned off for another folder than the one kept: that one's watch is still remembered.
    if (on ? kept == saveFolder : kept != saveFolder) {
        return;
    }
    const std::string previous = store.CurrentSection();
    store.SetSection(platform::local(kArchiveSection));
    store.WriteText(platform::local(kArchiveWatchKey), on ? saveFolder : std::string());
    store.SetSection(previous);
}

void LoadWindowPlace(MainWindow& window, settings::SettingsStore& store) {
    KeptPlace kept(window);
    store.LoadWindowGeometry(kept, std::string());
    window.FitToScreen();
    store.SetSection(platform::local(collect::kWindowSection));
}

void SaveWindowPlace(MainWindow& window, settings::SettingsStore& store) {
    KeptPlace kept(window);
    const settings::WindowGeometry g = kept.geometry();
    const QRect& fitted = window.fittedPlace();
    const bool asFitted = kept.placementState() == settings::kPlacementNormal &&
                          QRect(g.left, g.top, g.width, g.height) == fitted;
    if (!asFitted) {
        store.SaveWindowGeometry(kept, std::string());
    }
    store.SetSection(platform::local(collect::kWindowSection));
}

void LoadWindowSettings(MainWindow& window, settings::SettingsStore& store) {
    store.SetSection(platform::local(collect::kWindowSection));
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        const std::string_view control = ControlOf(row.setting);
        std::string text = store.ReadText(platform::local(row.fileKey), window.EditText(control));
        if (meansDefaultFolder(row, text)) {
            text.clear();
        }
        window.SetEditText(control, text);
    }
    const std::string_view list = ControlOf(collect::Setting::AddressList);
    window.SetEditText(
        list, textUpToZero(store.ReadBytes(platform::local(collect::ListSettingRow().fileKey),
                                           window.EditText(list))));
}

void SaveWindowSettings(MainWindow& window, settings::SettingsStore& store) {
    store.SetSection(platform::local(collect::kWindowSection));
    for (const collect::SettingRow& row : collect::TextSettingRows()) {
        const std::string key = platform::local(row.fileKey);
        std::string text = window.EditText(ControlOf(row.setting));
        if (row.setting == collect::Setting::SaveDirectory && text.empty()) {
            // The box shows the design text as empty: a file that holds it (or that has no
            // value yet) keeps it, so its bytes stay what they were.
            if (std::string kept = store.ReadText(key, collect::DesignText(row.setting));
                meansDefaultFolder(row, kept)) {
                text = std::move(kept);
            }
        }
        store.WriteText(key, text);
    }
    store.WriteBytes(platform::local(collect::ListSettingRow().fileKey),
                     window.EditText(ControlOf(collect::Setting::AddressList)));
}

}  // namespace tidewell::app
