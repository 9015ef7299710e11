#pragma once

#include <map>
#include <mutex>
#include <string>

#include "collect/settings_source.h"

namespace tidewell::collect {

// Settings held as texts, starting with the window's design texts (and an empty list). The
// window keeps its edit boxes' texts here as they change; the command line puts its options
// here. Any thread may set a text while a run on another thread reads them.
class TextSettings : public TypedTextSettings {
  public:
    TextSettings();

    void Set(Setting setting, std::string text);
    std::string Text(Setting setting) override;

    // Asked for every comment: read from numbers kept as the texts change.
    LengthRange CommentLength() override;
    void ReadTemplate(std::string& into) override;

  private:
    std::mutex mutex_;
    std::map<Setting, std::string> texts_;
    LengthRange length_;
};

}  // namespace tidewell::collect
