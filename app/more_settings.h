#pragma once

#include <map>
#include <set>
#include <string>

#include "collect/settings_source.h"

namespace tidewell::settings {
class SettingsStore;
}

namespace tidewell::app {

// The window's run set-up beyond its form, as the dialog 更多设置 shows it: the files'
// encoding, the threads collected at once, the request rate and whether the run is recorded
// into the archive. Texts are local text, one for each row of collect::RunSetupRows(); a run
// reads them when it is prepared.
class MoreSettings {
  public:
    // Every value at its design text.
    MoreSettings();

    std::string Text(collect::Setting setting) const;
    // A text that is no value of the setting's kind is not taken.
    void Set(collect::Setting setting, const std::string& local);

    // UTF-8 when chosen so, or when nothing is chosen and the locale is UTF-8.
    bool Utf8Output() const;
    int Jobs() const;
    // Requests a second; 0 for no limit.
    double MaxRate() const;
    bool Recording() const;

    // The section 主界面 of the store, as LoadWindowSettings leaves it. A value missing from
    // the file keeps its design text; one the file holds that is no value of its kind too.
    void Load(settings::SettingsStore& store);
    // Writes a value only when the file holds its key already or the value is not its design
    // text, so a settings file from before these settings keeps its bytes.
    void Save(settings::SettingsStore& store);

  private:
    std::map<collect::Setting, std::string> texts_;
    std::set<collect::Setting> stored_;
};

}  // namespace tidewell::app
