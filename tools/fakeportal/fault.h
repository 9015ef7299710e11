#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Faults the stand-in plays on request: slow, failing, broken and oversized replies.
namespace tidewell::fakeportal {

enum class FaultKind {
    Latency,   // wait ARG ms, then answer normally
    Status,    // answer with HTTP status ARG
    Reset,     // close the connection with a reset instead of answering
    Truncate,  // declare the full Content-Length, send ARG bytes (default half), hang up
    Stall,     // hold the connection silently for ARG ms, then hang up
    BadGbk,    // sprinkle byte sequences that are not GBK into the body
    Huge,      // pad the body to ARG bytes (default 20 MiB)
    Records,   // a comment page with ARG records (default 10 000) on one page
    Code,      // a comment page answers 200 with a failure reply, "code" ARG (default 3)
    Nul,       // a NUL byte inside the first record of a comment page
};

struct Fault {
    FaultKind kind = FaultKind::Latency;
    std::optional<std::uint64_t> argument;
    std::optional<std::string> newsid;  // only requests naming this thread
    std::optional<std::uint64_t> nth;   // only the n-th such request (1-based)
    std::optional<std::uint64_t> page;  // only comment pages of this number
    // Only the first this many requests of each page the fault would apply to.
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> retryAfter;  // status only: a Retry-After header, seconds
};

// Parses "KIND[=ARG][,OPTION=VALUE]...[@NEWSID][#N]" with the options page, first and (for
// status) retry-after. On failure returns std::nullopt and sets error.
std::optional<Fault> parseFault(std::string_view text, std::string& error);

inline constexpr std::uint64_t kDefaultStallMs = 130'000;
inline constexpr std::uint64_t kDefaultHugeBytes = 20ull * 1024 * 1024;
inline constexpr std::uint64_t kDefaultRecords = 10'000;
inline constexpr std::uint64_t kDefaultServiceCode = 3;

// What the faults in force make of one request.
struct FaultEffects {
    std::uint64_t latencyMs = 0;
    std::optional<int> status;
    std::optional<std::uint64_t> retryAfter;  // with status
    bool reset = false;
    std::optional<std::uint64_t> stallMs;
    bool truncate = false;
    std::optional<std::uint64_t> truncateBytes;
    bool badGbk = false;
    std::optional<std::uint64_t> hugeBytes;
    std::optional<std::uint64_t> records;
    std::optional<std::uint64_t> serviceCode;
    bool nul = false;

    bool any() const;
};

// A request as the faults select it.
struct FaultTarget {
    std::string_view newsid;  // empty when it names no thread
    // The page number of a comment-service request; std::nullopt for any other request.
    std::optional<std::uint64_t> commentPage;
    // Tells the pages of a thread apart for requests other than comment pages (the target).
    std::string_view place;
};

// The faults of a server run with the request counters they select by. Safe to share
// between the serving threads.
class FaultPlan {
  public:
    explicit FaultPlan(std::vector<Fault> faults);

    // Counts one request (for the server, for its thread when it names one, and for its page
    // where a fault limits itself to the first requests of a page) and returns the effects of
    // every fault that applies to it.
    FaultEffects decide(const FaultTarget& target);
    // A request that is no comment page.
    FaultEffects decide(std::string_view newsid) { return decide(FaultTarget{newsid, {}, {}}); }

  private:
    std::vector<Fault> faults_;
    std::mutex mutex_;
    std::uint64_t requests_ = 0;
    std::map<std::string, std::uint64_t, std::less<>> threadRequests_;
    // For each fault, the requests it has selected per page (only faults with first=K).
    std::vector<std::map<std::string, std::uint64_t, std::less<>>> pageRequests_;
};

}  // namespace tidewell::fakeportal
