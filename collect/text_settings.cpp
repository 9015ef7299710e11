/*
 * Keeps every setting's text under one mutex, starting from the design texts of TextSettingRows
 * with AddressList empty. Set also re-reads MinLength and MaxLength into length_, so CommentLength
 * returns the kept range without parsing any text.
 */
#include "collect/text_settings.h"

#include "collect/settings_table.h"
#include "text/numbers.h"

namespace tidewell::collect {

TextSettings::TextSettings() {
    for (const SettingRow& row : TextSettingRows()) {
        texts_[row.setting] = DesignText(row.setting);
    }
    texts_[Setting::AddressList] = std::string();
    length_ = TypedTextSettings::CommentLength();
}

void TextSettings::Set(Setting setting, std::string text) {
    std::lock_guard lock(mutex_);
    if (setting == Setting::MinLength) {
        length_.min = text::LeadingInteger(text);
    } else if (setting == Setting::MaxLength) {
        length_.max = text::LeadingInteger(text);
    }
    texts_[setting] = std::move(text);
}

LengthRange TextSettings::CommentLength() {
    std::lock_guard lock(mutex_);
    return length_;
}

void TextSettings::ReadTemplate(std::string& into) {
    std::lock_guard lock(mutex_);
    into = texts_[Setting::Template];
}

std::string TextSettings::Text(Setting setting) {
    std::lock_guard lock(mutex_);
    // operator[] adds an empty text for a setting never stored and returns it.
    return texts_[setting];
}

}  // namespace tidewell::collect
