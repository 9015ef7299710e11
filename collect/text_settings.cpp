#include "collect/text_settings.h"

#include "collect/window_settings_table.h"

namespace tidewell::collect {

TextSettings::TextSettings() {
    for (const WindowSetting& entry : WindowTextSettings()) {
        texts_[entry.setting] = DesignText(entry.setting);
    }
    texts_[Setting::AddressList] = std::string();
}

void TextSettings::Set(Setting setting, std::string text) {
    std::lock_guard lock(mutex_);
    texts_[setting] = std::move(text);
}

std::string TextSettings::Text(Setting setting) {
    std::lock_guard lock(mutex_);
    return texts_[setting];
}

}  // namespace tidewell::collect
