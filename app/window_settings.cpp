#include "app/window_settings.h"

#include <string>
#include <string_view>

#include "app/main_window.h"
#include "collect/window_settings_table.h"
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

}  // namespace

void LoadWindowSettings(MainWindow& window, settings::SettingsStore& store) {
    store.SetSection(platform::local(collect::kWindowSection));
    for (const collect::WindowSetting& kept : collect::WindowTextSettings()) {
        window.SetEditText(
            kept.control, store.ReadText(platform::local(kept.key), window.EditText(kept.control)));
    }
    const collect::WindowSetting& list = collect::WindowListSetting();
    window.SetEditText(list.control, textUpToZero(store.ReadBytes(platform::local(list.key),
                                                                  window.EditText(list.control))));
}

void SaveWindowSettings(MainWindow& window, settings::SettingsStore& store) {
    store.SetSection(platform::local(collect::kWindowSection));
    for (const collect::WindowSetting& kept : collect::WindowTextSettings()) {
        store.WriteText(platform::local(kept.key), window.EditText(kept.control));
    }
    const collect::WindowSetting& list = collect::WindowListSetting();
    store.WriteBytes(platform::local(list.key), window.EditText(list.control));
}

}  // namespace tidewell::app
