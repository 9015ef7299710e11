/*
 * Turns fault specifications into Fault values and applies them to requests. parseFault peels a
 * specification from the right: first "#N", then "@NEWSID", then the options after the first
 * comma, and last "KIND[=ARG]", which it checks against kKinds. FaultPlan keeps the parsed faults
 * and their request counters under one mutex. decide bumps the counters and merges the effects of
 * every fault that still matches, in list order.
 */
#include "tools/fakeportal/fault.h"

#include <charconv>

namespace tidewell::fakeportal {
namespace {

enum class ArgumentRule { Required, Optional, None };

struct KindInfo {
    std::string_view name;
    FaultKind kind;
    ArgumentRule rule;
};

// Kinds are looked up by exact name, so each name must appear once; the list in the unknown-kind
// message mirrors this table.
constexpr KindInfo kKinds[] = {
    {"latency", FaultKind::Latency, ArgumentRule::Required},
    {"status", FaultKind::Status, ArgumentRule::Required},
    {"reset", FaultKind::Reset, ArgumentRule::None},
    {"truncate", FaultKind::Truncate, ArgumentRule::Optional},
    {"stall", FaultKind::Stall, ArgumentRule::Optional},
    {"badgbk", FaultKind::BadGbk, ArgumentRule::None},
    {"huge", FaultKind::Huge, ArgumentRule::Optional},
    {"records", FaultKind::Records, ArgumentRule::Optional},
    {"code", FaultKind::Code, ArgumentRule::Optional},
    {"nul", FaultKind::Nul, ArgumentRule::None},
};

// Accepts only decimal digits that fill the whole text. from_chars rejects a sign or leading
// space, trailing characters fail the end check, and a value beyond 64 bits fails with an error
// code.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Reads the ",NAME=VALUE" options after the kind; false with error set on a mistake.
bool parseOptions(std::string_view options, Fault& fault, const std::string& quoted,
                  std::string& error) {
    while (!options.empty()) {
        const auto comma = options.find(',');
        const std::string_view option = options.substr(0, comma);
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
        // Catches a trailing comma, as in "page=2,", which would otherwise end the loop silently.
        // An empty option in the middle, as in "page=2,,first=1", fails instead as an unknown
        // name.
        if (comma != std::string_view::npos && options.empty()) {
            error = "fault " + quoted + ": an option is missing after the last \",\"";
            return false;
        }
        const auto eq = option.find('=');
        const std::string_view name = option.substr(0, eq);
        std::optional<std::uint64_t>* slot = nullptr;
        std::uint64_t least = 1;
        if (name == "page") {
            slot = &fault.page;
        } else if (name == "first") {
            slot = &fault.first;
        } else if (name == "retry-after") {
            if (fault.kind != FaultKind::Status) {
                error = "fault " + quoted + ": retry-after belongs to a status fault";
                return false;
            }
            slot = &fault.retryAfter;
            least = 0;
        } else {
            error = "fault " + quoted + ": unknown option \"" + std::string(name) +
                    "\" (page, first, retry-after)";
            return false;
        }
        // The slots start empty in a freshly parsed Fault, so a value already here can only come
        // from an earlier option of the same name.
        if (slot->has_value()) {
            error = "fault " + quoted + ": " + std::string(name) + " given twice";
            return false;
        }
        // A name without "=" gets no value and so falls into the same error as a bad number.
        const auto value =
            eq == std::string_view::npos ? std::nullopt : parseNumber(option.substr(eq + 1));
        if (!value || *value < least) {
            error = "fault " + quoted + ": " + std::string(name) + "=N needs a whole number of " +
                    std::to_string(least) + " or more";
            return false;
        }
        *slot = value;
    }
    return true;
}

}  // namespace

// Example: "status=503,retry-after=5@abc#2" gives nth 2, newsid "abc", options "retry-after=5" and
// kind status with argument 503.
std::optional<Fault> parseFault(std::string_view text, std::string& error) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    Fault fault;
    std::string_view rest = text;

    // The last "#" is taken, so an earlier "#" stays with the newsid: "reset@a#b#3" gives nth 3
    // and newsid "a#b".
    if (auto hash = rest.rfind('#'); hash != std::string_view::npos) {
        auto nth = parseNumber(rest.substr(hash + 1));
        if (!nth || *nth == 0) {
            error = "fault " + quoted + ": #N needs a request number of 1 or more";
            return std::nullopt;
        }
        fault.nth = nth;
        rest = rest.substr(0, hash);
    }
    // "@" is split off before the comma, so a newsid may hold commas or "=" signs. Only the first
    // "@" counts, and any later one belongs to the newsid.
    if (auto at = rest.find('@'); at != std::string_view::npos) {
        if (at + 1 == rest.size()) {
            error = "fault " + quoted + ": @ needs a newsid";
            return std::nullopt;
        }
        fault.newsid = std::string(rest.substr(at + 1));
        rest = rest.substr(0, at);
    }
    std::string_view options;
    // Options start at the first comma of what remains, so a kind argument cannot contain a comma.
    if (auto comma = rest.find(','); comma != std::string_view::npos) {
        options = rest.substr(comma + 1);
        rest = rest.substr(0, comma);
        if (options.empty()) {
            error = "fault " + quoted + ": an option is missing after \",\"";
            return std::nullopt;
        }
    }
    std::string_view name = rest;
    std::optional<std::string_view> argument;
    if (auto eq = rest.find('='); eq != std::string_view::npos) {
        name = rest.substr(0, eq);
        argument = rest.substr(eq + 1);
    }

    const KindInfo* info = nullptr;
    for (const auto& candidate : kKinds) {
        if (candidate.name == name) {
            info = &candidate;
        }
    }
    if (info == nullptr) {
        error = "fault " + quoted +
                ": unknown kind (latency, status, reset, truncate, stall, badgbk, huge, records, "
                "code, nul)";
        return std::nullopt;
    }
    fault.kind = info->kind;
    if (argument) {
        if (info->rule == ArgumentRule::None) {
            error = "fault " + quoted + ": " + std::string(name) + " takes no argument";
            return std::nullopt;
        }
        fault.argument = parseNumber(*argument);
        if (!fault.argument) {
            error = "fault " + quoted + ": the argument must be a whole number";
            return std::nullopt;
        }
    } else if (info->rule == ArgumentRule::Required) {
        error = "fault " + quoted + ": " + std::string(name) + " needs =ARG";
        return std::nullopt;
    }
    // A status fault always has an argument here because its rule is Required; 599 passes, 600 is
    // refused.
    if (fault.kind == FaultKind::Status && (*fault.argument < 100 || *fault.argument > 599)) {
        error = "fault " + quoted + ": the status must lie between 100 and 599";
        return std::nullopt;
    }
    // An absent argument compares unequal to 0, so "code" alone passes and decide later falls back
    // to kDefaultServiceCode.
    if (fault.kind == FaultKind::Code && fault.argument == 0u) {
        error = "fault " + quoted + ": a failure reply needs a code other than 0";
        return std::nullopt;
    }
    // Options are read only once the kind is known, because retry-after is checked against it.
    if (!parseOptions(options, fault, quoted, error)) {
        return std::nullopt;
    }
    return fault;
}

// An optional field counts as set whenever it holds a value, even 0, while latency counts only
// when above 0.
bool FaultEffects::any() const {
    return latencyMs > 0 || status || reset || stallMs || truncate || badGbk || hugeBytes ||
           records || serviceCode || nul;
}

// Each fault gets one map, so a fault's index in faults_ also indexes its page counters. faults_
// is declared first, so it is filled before its size is read here.
FaultPlan::FaultPlan(std::vector<Fault> faults)
    : faults_(std::move(faults)), pageRequests_(faults_.size()) {}

FaultEffects FaultPlan::decide(const FaultTarget& target) {
    const std::string_view newsid = target.newsid;
    std::lock_guard lock(mutex_);
    // The server count rises for every request, whether or not a fault selects it. The thread
    // count rises only for requests that name a thread.
    const std::uint64_t serverCount = ++requests_;
    std::uint64_t threadCount = 0;
    if (!newsid.empty()) {
        auto it = threadRequests_.find(newsid);
        if (it == threadRequests_.end()) {
            it = threadRequests_.emplace(std::string(newsid), 0).first;
        }
        threadCount = ++it->second;
    }
    std::string pageKey;

    FaultEffects effects;
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        const Fault& fault = faults_[i];
        if (fault.newsid && *fault.newsid != newsid) {
            continue;
        }
        // A fault tied to a thread counts that thread's requests; any other fault counts the
        // server's. For example, "reset@abc#2" fires on the second request naming abc, however
        // many other requests came between.
        if (fault.nth && *fault.nth != (fault.newsid ? threadCount : serverCount)) {
            continue;
        }
        // A request that is no comment page has no page number, so it never matches a fault with
        // page.
        if (fault.page && target.commentPage != fault.page) {
            continue;
        }
        if (fault.first) {
            // Built at most once per call and shared by every fault with first. The newline keeps
            // the newsid apart from the page or place text.
            if (pageKey.empty()) {
                pageKey = std::string(newsid) + '\n' +
                          (target.commentPage ? "page " + std::to_string(*target.commentPage)
                                              : std::string(target.place));
            }
            // Counts only requests that passed the filters above, and keeps counting past the
            // limit. With first=2, the first two such requests of a page take the fault and the
            // third is skipped.
            if (++pageRequests_[i][pageKey] > *fault.first) {
                continue;
            }
        }
        // Latencies add up, while for every other kind a later matching fault overwrites what an
        // earlier one set.
        switch (fault.kind) {
            case FaultKind::Latency:
                effects.latencyMs += fault.argument.value_or(0);
                break;
            case FaultKind::Status:
                effects.status = static_cast<int>(*fault.argument);
                effects.retryAfter = fault.retryAfter;
                break;
            case FaultKind::Reset:
                effects.reset = true;
                break;
            case FaultKind::Truncate:
                effects.truncate = true;
                effects.truncateBytes = fault.argument;
                break;
            case FaultKind::Stall:
                effects.stallMs = fault.argument.value_or(kDefaultStallMs);
                break;
            case FaultKind::BadGbk:
                effects.badGbk = true;
                break;
            case FaultKind::Huge:
                effects.hugeBytes = fault.argument.value_or(kDefaultHugeBytes);
                break;
            case FaultKind::Records:
                effects.records = fault.argument.value_or(kDefaultRecords);
                break;
            case FaultKind::Code:
                effects.serviceCode = fault.argument.value_or(kDefaultServiceCode);
                break;
            case FaultKind::Nul:
                effects.nul = true;
                break;
        }
    }
    return effects;
}

}  // namespace tidewell::fakeportal
