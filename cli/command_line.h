#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/early_exit.h"
#include "collect/settings_table.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tidewell::cli {

// One option as given, under its long name; a flag has an empty value.
struct GivenOption {
    std::string name;
    std::string value;
};

// A program's command line, read through CLI11: --name VALUE and --name=VALUE, -j VALUE and
// -jVALUE, flags anywhere, -- ending the options; the last of an option given twice wins. The
// messages are the program's own: an unknown option names the known one it is a slip for.
class CommandLine {
  public:
    explicit CommandLine(std::string program);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // names as CLI11 takes them ("-j,--jobs"); a flag has no value name.
    void Add(const std::string& names, std::string_view valueName, std::string_view help);
    // -h, --help and --version, which Parse answers.
    void AddHelpAndVersion();
    // A setting of the core's table under its flag, the help naming `defaultText` (UTF-8;
    // NoBreak keeps it on one line).
    void AddSetting(const collect::SettingRow& row, std::string_view defaultText);

    // Reads the arguments (UTF-8, without the program name). The program ends at once with its
    // help (which wins over everything else), its version or a refusal.
    EarlyExit Parse(const std::vector<std::string>& args, const std::string& usage);

    // After Parse: whether an option was given (by its long name), the last value given,
    // every value in order, every option in order, the arguments that are no options.
    bool Has(std::string_view name) const;
    std::string Value(std::string_view name) const;
    std::vector<std::string> Values(std::string_view name) const;
    const std::vector<GivenOption>& Given() const { return given_; }
    const std::vector<std::string>& Arguments() const { return arguments_; }

    // The help lines of the named options, in the order they were added.
    std::string HelpLines(const std::set<std::string>& names, int indent, int column) const;
    // Every option's help line, in the order added.
    std::string HelpLines(int indent, int column) const;

    // A refusal: "program: message", exit status 2.
    EarlyExit Fail(std::string_view message) const;

  private:
    std::optional<EarlyExit> read(const std::vector<std::string>& args);
    std::vector<std::string> longNames() const;
    bool takesValue(std::string_view name) const;

    std::string program_;
    std::unique_ptr<CLI::App> app_;
    std::vector<GivenOption> given_;
    std::vector<std::string> arguments_;
};

// A program's reading of its command line: `add` puts the options in, `usage` writes the help
// from them, and once the arguments are read `take` fills the result's options, returning why
// they cannot be taken or empty.
template <class Result, class Options>
Result ReadCommandLine(std::string program, const std::vector<std::string>& args,
                       void (*add)(CommandLine&), std::string (*usage)(const CommandLine&),
                       std::string (*take)(const CommandLine&, Options&)) {
    CommandLine line(std::move(program));
    add(line);
    Result result;
    static_cast<EarlyExit&>(result) = line.Parse(args, usage(line));
    if (!result.exitNow) {
        if (const std::string problem = take(line, result.options); !problem.empty()) {
            Result refused;
            static_cast<EarlyExit&>(refused) = line.Fail(problem);
            return refused;
        }
    }
    return result;
}

// A path (UTF-8) taken from the current folder when relative; "~/..." is left for the core.
std::string AbsolutePath(const std::string& utf8);

// The text files' encoding as --encoding names it: true for utf-8, false for gb18030 (either in
// any letter case, utf8 too); nothing for anything else.
std::optional<bool> EncodingIsUtf8(const std::string& name);

// The local text of a setting's value given on the command line (UTF-8), or why it cannot be
// taken ("--pages needs a whole number, not \"many\"").
struct SettingValue {
    std::string localText;
    std::string problem;
};
SettingValue ReadSettingValue(const collect::SettingRow& row, const std::string& utf8);

}  // namespace tidewell::cli
