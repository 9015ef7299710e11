/*
 * Wraps CLI11 so each program reads its command line with its own messages. Add registers options
 * with CLI11. Parse runs read, which rewrites "--name=" arguments, hands the reversed list to
 * CLI11 and records every given option in order in given_. read also records non-option arguments
 * in arguments_ and refuses unknown options with a suggestion from ClosestName. Has, Value and
 * Values then answer from given_, and HelpLines writes help from the registered options. The free
 * helpers turn a path, an encoding name or a setting's text into what the options need.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "cli/closest_name.h"
#include "cli/help_lines.h"
#include "collect/typed_value.h"
#include "platform/encoding.h"
#include "tidewell_config.h"

namespace tidewell::cli {
namespace {

// What CLI11 answers a flag given without a value.
constexpr std::string_view kFlagGiven = "true";

// Builds the help line's left side, e.g. "-h, --help", followed by the value name when there is
// one. The resize drops the last ", ".
std::string optionNames(const CLI::Option& option) {
    std::string names;
    for (const std::string& s : option.get_snames()) {
        names += "-" + s + ", ";
    }
    for (const std::string& l : option.get_lnames()) {
        names += "--" + l + ", ";
    }
    names.resize(names.size() - 2);
    if (!option.get_type_name().empty()) {
        names += " " + option.get_type_name();
    }
    return names;
}

}  // namespace

CommandLine::CommandLine(std::string program)
    : program_(std::move(program)), app_(std::make_unique<CLI::App>("", program_)) {
    // Called without names, set_help_flag leaves CLI11 without its own help flag, so --help is an
    // ordinary flag that Parse answers. allow_extras makes unknown arguments land in remaining()
    // instead of throwing, so read can word the refusal itself.
    app_->set_help_flag();
    app_->allow_extras();
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CommandLine::~CommandLine() = default;

void CommandLine::Add(const std::string& names, std::string_view valueName, std::string_view help) {
    if (valueName.empty()) {
        app_->add_flag(names)->description(std::string(help));
    } else {
        app_->add_option(names)->description(std::string(help))->type_name(std::string(valueName));
    }
}

void CommandLine::AddHelpAndVersion() {
    Add("-h,--help", "", "show this help");
    Add("--version", "", "show the program's version");
}

void CommandLine::AddSetting(const collect::SettingRow& row, std::string_view defaultText) {
    Add(std::string(row.flag), row.valueName,
        std::string(row.help) + " (default " + std::string(defaultText) + ")");
}

// check_name matches any of an option's names, short or long. A flag expects at most zero items,
// and an unregistered name counts as taking no value.
bool CommandLine::takesValue(std::string_view name) const {
    for (const CLI::Option* option : app_->get_options()) {
        if (option->check_name(std::string(name))) {
            return option->get_items_expected_max() > 0;
        }
    }
    return false;
}

std::vector<std::string> CommandLine::longNames() const {
    std::vector<std::string> names;
    for (const CLI::Option* option : app_->get_options()) {
        for (const std::string& l : option->get_lnames()) {
            names.push_back("--" + l);
        }
    }
    return names;
}

EarlyExit CommandLine::Parse(const std::vector<std::string>& args, const std::string& usage) {
    std::optional<EarlyExit> refusal = read(args);
    // Help is tested before the refusal, so a refusal found after the options were recorded gives
    // way to --help. Version only answers when there is no refusal.
    if (Has("--help")) {
        return EarlyExit{true, 0, usage};
    }
    if (refusal) {
        return *refusal;
    }
    if (Has("--version")) {
        return EarlyExit{true, 0, program_ + " " + TIDEWELL_VERSION + "\n"};
    }
    return {};
}

std::optional<EarlyExit> CommandLine::read(const std::vector<std::string>& args) {
    // CLI11 reads "--name=" as "--name" and takes the next argument as the value: an empty
    // value is split off so that it stays empty. CLI11 wants the arguments last first.
    std::vector<std::string> reversed;
    // options turns false at the first "--" that is not an option's value. value is true while the
    // previous argument was an option waiting for its value, so the next argument is never treated
    // as an option or as the mark. Example: "--search --" makes "--" the search text.
    bool options = true;
    bool value = false;
    for (const std::string& arg : args) {
        if (options && !value && arg.starts_with("--") && arg.ends_with("=") &&
            takesValue(arg.substr(0, arg.size() - 1))) {
            reversed.push_back(arg.substr(0, arg.size() - 1));
            reversed.emplace_back();
            continue;
        }
        if (options && !value && arg == "--") {
            options = false;
        }
        // An argument with '=' already carries its value, so only "--output" or "-o" standing
        // alone makes the next argument a value.
        value = options && !value && arg.starts_with("-") && arg.find('=') == std::string::npos &&
                takesValue(arg);
        reversed.push_back(arg);
    }
    std::reverse(reversed.begin(), reversed.end());
    try {
        app_->parse(reversed);
    } catch (const CLI::ArgumentMismatch& error) {
        const std::string what = error.what();
        for (const CLI::Option* option : app_->get_options()) {
            if (what.starts_with(option->get_name() + ":")) {
                return Fail(option->get_name() + " needs a value");
            }
        }
        return Fail(what);
    } catch (const CLI::ParseError& error) {
        return Fail(error.what());
    }

    // seen counts each option's appearances, so the nth time it shows in parse_order reads its nth
    // result. Example: "--newsid a --newsid b" records a, then b.
    std::map<const CLI::Option*, size_t> seen;
    for (const CLI::Option* option : app_->parse_order()) {
        const std::string& result = option->results().at(seen[option]++);
        const bool flag = option->get_items_expected_max() == 0;
        // A flag written with a value, such as "--json=yes", gets a result other than "true" and
        // is refused.
        if (flag && result != kFlagGiven) {
            return Fail(option->get_name() + " takes no value");
        }
        given_.push_back({option->get_name(), flag ? std::string() : result});
    }
    // What CLI11 did not take: unknown options, the arguments, and after "--" everything.
    bool afterMark = false;
    // A lone "-" counts as an argument, and everything after the first "--" does too. For an
    // unknown option, only the part before '=' is named and matched against the long names.
    for (const std::string& arg : app_->remaining()) {
        if (!afterMark && arg == "--") {
            afterMark = true;
        } else if (afterMark || arg == "-" || !arg.starts_with("-")) {
            arguments_.push_back(arg);
        } else {
            const std::string name = arg.substr(0, arg.find('='));
            const std::string closest = ClosestName(name, longNames());
            return Fail("unknown option " + name +
                        (closest.empty() ? " (see --help)" : " (did you mean " + closest + "?)"));
        }
    }
    return std::nullopt;
}

// given_ holds every occurrence, so Value takes the last one, which agrees with the TakeLast
// policy.
bool CommandLine::Has(std::string_view name) const {
    return std::any_of(given_.begin(), given_.end(),
                       [&](const GivenOption& given) { return given.name == name; });
}

std::string CommandLine::Value(std::string_view name) const {
    const std::vector<std::string> all = Values(name);
    return all.empty() ? std::string() : all.back();
}

std::vector<std::string> CommandLine::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const GivenOption& given : given_) {
        if (given.name == name) {
            values.push_back(given.value);
        }
    }
    return values;
}

// An empty set means every option. Names are matched against the same get_name that given_
// records, and the lines follow the order in which the options were added.
std::string CommandLine::HelpLines(const std::set<std::string>& names, int indent,
                                   int column) const {
    std::string out;
    for (const CLI::Option* option : app_->get_options()) {
        if (names.empty() || names.contains(option->get_name())) {
            out += OptionHelp(optionNames(*option), option->get_description(), indent, column);
        }
    }
    return out;
}

std::string CommandLine::HelpLines(int indent, int column) const {
    return HelpLines({}, indent, column);
}

// Status 2 is the exit status for bad input in the programs' usage text.
EarlyExit CommandLine::Fail(std::string_view message) const {
    return EarlyExit{true, 2, program_ + ": " + std::string(message) + "\n"};
}

// An empty path and "~/..." are returned as they are. Example: "a/../saves" with current folder
// /home/u gives /home/u/saves. If the current folder cannot be read, the path stays relative.
std::string AbsolutePath(const std::string& utf8) {
    if (utf8.empty() || utf8.front() == '/' || utf8.starts_with("~/")) {
        return utf8;
    }
    std::error_code ec;
    return (std::filesystem::current_path(ec) / utf8).lexically_normal().string();
}

// Only A-Z are lowered, so other bytes must match exactly. Example: "UTF8" gives true and
// "GB18030" gives false.
std::optional<bool> EncodingIsUtf8(const std::string& name) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (lower == "utf-8" || lower == "utf8") {
        return true;
    }
    if (lower == "gb18030") {
        return false;
    }
    return std::nullopt;
}

// A folder setting is made absolute before conversion to local text, and it is the converted text
// that TypedValueProblem checks. The refusal quotes the UTF-8 text as given.
SettingValue ReadSettingValue(const collect::SettingRow& row, const std::string& utf8) {
    SettingValue value;
    value.localText = platform::localFromUtf8(
        row.kind == collect::SettingKind::Folder ? AbsolutePath(utf8) : utf8);
    if (const std::string problem = collect::TypedValueProblem(row.kind, value.localText);
        !problem.empty()) {
        value.problem = std::string(row.flag) + " " + problem + ", not \"" + utf8 + "\"";
    }
    return value;
}

}  // namespace tidewell::cli
