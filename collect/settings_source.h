#pragma once

#include <string>

namespace tidewell::collect {

// The settings a run reads, each at the moment the run needs it, so that a change made while
// a run goes on takes effect at the next read. Texts are local text.
enum class Setting {
    AddressList,    // once, at the start; CR LF between addresses
    SaveDirectory,  // once, at the start; as typed ("/...", "~/...", or anything for the default)
    PageLimit,      // before every page; 0 for no limit
    PageDelay,      // after every page, in seconds
    MinLength,      // for every comment
    MaxLength,      // for every comment
    Template,       // for every kept comment
    PerFile,        // when a thread's files are written; 0 for one file
    // The run's set-up, read once when a run is prepared; not part of SettingsSource.
    Encoding,   // "utf-8" or "gb18030"; empty for the locale's
    Jobs,       // threads collected at once
    MaxRate,    // requests a second over all threads; 0 for no limit
    Recording,  // "1" to record the run into the archive, "0" not to
};

struct LengthRange {
    int min = 0;
    int max = 0;
};

class SettingsSource {
  public:
    virtual ~SettingsSource() = default;

    virtual std::string AddressList() = 0;
    virtual std::string SaveDirectory() = 0;
    virtual int PageLimit() = 0;
    virtual double PageDelaySeconds() = 0;
    virtual LengthRange CommentLength() = 0;
    virtual std::string Template() = 0;
    virtual int CommentsPerFile() = 0;

    // The template into a text the caller keeps, whose memory it reuses: it is read for every
    // kept comment.
    virtual void ReadTemplate(std::string& into) { into = Template(); }
};

// A settings source over texts as the user typed them: the numbers are read the one way the
// program reads typed numbers (full-width digits turned into ASCII, the leading number taken,
// anything else such as "全部" counting as 0).
class TypedTextSettings : public SettingsSource {
  public:
    // The current text of one setting.
    virtual std::string Text(Setting setting) = 0;

    std::string AddressList() override { return Text(Setting::AddressList); }
    std::string SaveDirectory() override { return Text(Setting::SaveDirectory); }
    int PageLimit() override;
    double PageDelaySeconds() override;
    LengthRange CommentLength() override;
    std::string Template() override { return Text(Setting::Template); }
    int CommentsPerFile() override;
};

}  // namespace tidewell::collect
