/*
 * Keeps the run set-up beyond the window's form as one local text for each row of
 * collect::RunSetupRows(), each starting at its design text. After construction, only Set changes
 * a text, and Set takes a text only when TypedValueProblem finds nothing wrong with it for the
 * row's kind. Load feeds file values through Set, so a bad stored value leaves the design text in
 * place. The typed getters read these texts and bound them. Save writes a row back only when the
 * file held it or it differs from its design.
 */
#include "app/more_settings.h"

#include "collect/settings_table.h"
#include "collect/typed_value.h"
#include "platform/encoding.h"
#include "settings/settings_store.h"
#include "text/characters.h"
#include "text/numbers.h"

namespace tidewell::app {
namespace {

// No text the window writes: tells a missing key from an empty value.
const std::string kMissing("\x01", 1);

}  // namespace

MoreSettings::MoreSettings() {
    for (const collect::SettingRow& row : collect::RunSetupRows()) {
        texts_[row.setting] = collect::DesignText(row.setting);
    }
}

std::string MoreSettings::Text(collect::Setting setting) const {
    const auto it = texts_.find(setting);
    return it == texts_.end() ? std::string() : it->second;
}

// A setting with no entry in texts_ is ignored, so Set never adds keys beyond the rows the
// constructor made.
void MoreSettings::Set(collect::Setting setting, const std::string& local) {
    const auto it = texts_.find(setting);
    if (it != texts_.end() &&
        collect::TypedValueProblem(collect::SettingRowFor(setting).kind, local).empty()) {
        it->second = local;
    }
}

bool MoreSettings::Utf8Output() const {
    std::string chosen = Text(collect::Setting::Encoding);
    for (char& c : chosen) {
        c = text::FoldAscii(c);
    }
    // An empty text follows the locale. Any other text means UTF-8 only when it reads "utf-8"
    // after FoldAscii on each character.
    if (chosen.empty()) {
        return platform::localeIsUtf8();
    }
    return chosen == "utf-8";
}

int MoreSettings::Jobs() const {
    // The leading integer is clamped, so 0 or a negative count becomes 1, and a count above
    // kMostJobs becomes kMostJobs.
    return std::clamp(text::LeadingInteger(Text(collect::Setting::Jobs)), 1, collect::kMostJobs);
}

double MoreSettings::MaxRate() const {
    return std::clamp(text::LeadingNumber(Text(collect::Setting::MaxRate)), 0.0,
                      collect::kMostRequestRate);
}

bool MoreSettings::Recording() const {
    // Any text but "0" records, an empty one included.
    return Text(collect::Setting::Recording) != "0";
}

void MoreSettings::Load(settings::SettingsStore& store) {
    for (const collect::SettingRow& row : collect::RunSetupRows()) {
        const std::string stored = store.ReadText(platform::local(row.fileKey), kMissing);
        if (stored == kMissing) {
            continue;
        }
        // The key counts as held even when Set refuses its value, so Save writes the current text
        // over it.
        stored_.insert(row.setting);
        Set(row.setting, stored);
    }
}

void MoreSettings::Save(settings::SettingsStore& store) {
    for (const collect::SettingRow& row : collect::RunSetupRows()) {
        const std::string& text = texts_[row.setting];
        // A file without the key and a text still at its design leave the file untouched. Once
        // either holds, the row is marked and written on every later save, even after it is set
        // back to its design.
        if (stored_.count(row.setting) != 0 || text != collect::DesignText(row.setting)) {
            store.WriteText(platform::local(row.fileKey), text);
            stored_.insert(row.setting);
        }
    }
}

}  // namespace tidewell::app
