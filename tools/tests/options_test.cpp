/*
 * Tests the fake portal's command-line parsing, its fault specs, the choice of faults per request,
 * and the request log formatting. parseOptions turns an argument list into Options, or returns
 * nothing and fills an error string. parseFault reads one spec of the form
 * KIND[=ARG][,key=value...][@NEWSID][#N] into a Fault. FaultPlan keeps the parsed faults and
 * counts requests on every decide call, so the plan tests depend on the exact order of their
 * calls. formatLogTime and formatRequestLogLine are checked against tables of expected text.
 */
#include "tools/fakeportal/options.h"

#include <gtest/gtest.h>

#include "tidewell_config.h"
#include "tools/fakeportal/fault.h"
#include "tools/fakeportal/request_log.h"

namespace tidewell::fakeportal {
namespace {

// Wrapper so the tests can pass a braced list of string_views; on failure the result is empty and
// error holds the message.
std::optional<Options> parse(std::vector<std::string_view> arguments, std::string& error) {
    return parseOptions(arguments, error);
}

TEST(Options, DefaultsAndEveryOption) {
    std::string error;
    // An empty argument list must succeed and give the build's configured defaults: port 0, the
    // fixture folder and hosts from the config header, and fixturesGiven false.
    auto defaults = parse({}, error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->port, 0);
    EXPECT_EQ(defaults->fixtures, TIDEWELL_FAKEPORTAL_FIXTURES);
    EXPECT_FALSE(defaults->fixturesGiven);
    EXPECT_EQ(defaults->commentHost, TIDEWELL_COMMENT_HOST);
    EXPECT_EQ(defaults->newsHost, TIDEWELL_NEWS_HOST);
    EXPECT_FALSE(defaults->repeatLastPage);
    EXPECT_FALSE(defaults->exitAfterSeconds);

    // Uses both the "--name value" and "--name=value" forms. --fault may repeat and the specs keep
    // their order, so faults[1] is the "status=503@x" spec.
    auto all =
        parse({"--port", "8080", "--fixtures=/tmp/f", "--comment-host", "c.test", "--news-host",
               "n.test", "--repeat-last-page", "--fault", "reset#2", "--fault=status=503@x",
               "--log", "/tmp/log", "--log-times", "--threads", "4", "--exit-after", "2.5"},
              error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->port, 8080);
    EXPECT_EQ(all->fixtures, "/tmp/f");
    EXPECT_TRUE(all->fixturesGiven);
    EXPECT_EQ(all->commentHost, "c.test");
    EXPECT_EQ(all->newsHost, "n.test");
    EXPECT_TRUE(all->repeatLastPage);
    ASSERT_EQ(all->faults.size(), 2u);
    EXPECT_EQ(all->faults[1].kind, FaultKind::Status);
    EXPECT_EQ(all->logFile, "/tmp/log");
    EXPECT_TRUE(all->logTimes);
    // logTimes is only set by its flag, so the defaults parsed above leave it false.
    EXPECT_FALSE(defaults->logTimes);
    EXPECT_EQ(all->threads, 4);
    EXPECT_EQ(all->exitAfterSeconds, 2.5);

    // --help is a successful parse that sets a flag, not an error. The usage text must show the
    // fault spec grammar.
    auto help = parse({"--help"}, error);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
    EXPECT_NE(usageText().find("KIND[=ARG][@NEWSID][#N]"), std::string::npos);
}

TEST(Options, RefusesMistakes) {
    // Each argument list must fail and leave a message: a missing value, ports 65536 and -1,
    // trailing junk after digits, zero threads, a zero or non-numeric exit time, a bad fault spec,
    // an empty log path, a value given to a flag that takes none, an unknown option and a bare
    // word.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--port"},
        {"--port", "65536"},
        {"--port", "-1"},
        {"--port", "80x"},
        {"--threads", "0"},
        {"--exit-after", "0"},
        {"--exit-after", "soon"},
        {"--fault", "bogus"},
        {"--log", ""},
        {"--repeat-last-page=yes"},
        {"--log-times=yes"},
        {"--verbose"},
        {"stray"},
    };
    for (const auto& arguments : cases) {
        // A fresh error per case, so a message left by an earlier case cannot pass the non-empty
        // check.
        std::string error;
        EXPECT_FALSE(parse(arguments, error)) << arguments[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(Faults, ReadsEverySpecForm) {
    // Every spec form: the kind word comes first, "=N" sets argument, "@" names a newsid and "#N"
    // sets nth. Each part is optional where the kind allows it, and unset parts compare equal to
    // nullopt.
    const struct {
        const char* text;
        FaultKind kind;
        std::optional<std::uint64_t> argument;
        std::optional<std::string> newsid;
        std::optional<std::uint64_t> nth;
    } cases[] = {
        {"latency=250", FaultKind::Latency, 250, std::nullopt, std::nullopt},
        {"status=503@1-1-2", FaultKind::Status, 503, "1-1-2", std::nullopt},
        {"reset#3", FaultKind::Reset, std::nullopt, std::nullopt, 3},
        {"truncate", FaultKind::Truncate, std::nullopt, std::nullopt, std::nullopt},
        {"truncate=10@gen-5-1#2", FaultKind::Truncate, 10, "gen-5-1", 2},
        {"stall=2000", FaultKind::Stall, 2000, std::nullopt, std::nullopt},
        {"badgbk@x", FaultKind::BadGbk, std::nullopt, "x", std::nullopt},
        {"huge", FaultKind::Huge, std::nullopt, std::nullopt, std::nullopt},
        {"records=20000", FaultKind::Records, 20000, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        auto fault = parseFault(c.text, error);
        ASSERT_TRUE(fault) << c.text << ": " << error;
        EXPECT_EQ(fault->kind, c.kind) << c.text;
        EXPECT_EQ(fault->argument, c.argument) << c.text;
        EXPECT_EQ(fault->newsid, c.newsid) << c.text;
        EXPECT_EQ(fault->nth, c.nth) << c.text;
    }
    // Rejected specs: empty text, latency without a number or with a unit, status 99 and 600,
    // arguments on reset and badgbk, #0, a non-numeric or empty count, an empty newsid, a
    // capitalised kind name and an unknown kind.
    for (const char* bad :
         {"", "latency", "latency=", "latency=1s", "status=99", "status=600", "reset=1", "badgbk=2",
          "reset#0", "reset#x", "reset#", "reset@", "Reset", "explode=1"}) {
        std::string error;
        EXPECT_FALSE(parseFault(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(Faults, ReadsTheServiceFaultsAndThePerPageOptions) {
    // Options follow the kind and argument as comma-separated key=value pairs: page, first and
    // retry-after. Parsing of options stops at "@", so the newsid may itself hold commas.
    const struct {
        const char* text;
        FaultKind kind;
        std::optional<std::uint64_t> argument;
        std::optional<std::uint64_t> page;
        std::optional<std::uint64_t> first;
        std::optional<std::uint64_t> retryAfter;
        std::optional<std::string> newsid;
        std::optional<std::uint64_t> nth;
    } cases[] = {
        {"code", FaultKind::Code, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"code=7@x#2", FaultKind::Code, 7, std::nullopt, std::nullopt, std::nullopt, "x", 2},
        {"nul@x", FaultKind::Nul, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "x",
         std::nullopt},
        {"status=503,retry-after=5", FaultKind::Status, 503, std::nullopt, std::nullopt, 5,
         std::nullopt, std::nullopt},
        {"status=429,retry-after=0,first=2@gen-1-1", FaultKind::Status, 429, std::nullopt, 2, 0,
         "gen-1-1", std::nullopt},
        // A comma after the "@" belongs to the newsid.
        {"code,page=2,first=1@a,b#4", FaultKind::Code, std::nullopt, 2, 1, std::nullopt, "a,b", 4},
        {"reset,first=3", FaultKind::Reset, std::nullopt, std::nullopt, 3, std::nullopt,
         std::nullopt, std::nullopt},
        {"nul,page=1", FaultKind::Nul, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        auto fault = parseFault(c.text, error);
        ASSERT_TRUE(fault) << c.text << ": " << error;
        EXPECT_EQ(fault->kind, c.kind) << c.text;
        EXPECT_EQ(fault->argument, c.argument) << c.text;
        EXPECT_EQ(fault->page, c.page) << c.text;
        EXPECT_EQ(fault->first, c.first) << c.text;
        EXPECT_EQ(fault->retryAfter, c.retryAfter) << c.text;
        EXPECT_EQ(fault->newsid, c.newsid) << c.text;
        EXPECT_EQ(fault->nth, c.nth) << c.text;
    }
    // Rejected: code 0 or non-numeric, an argument on nul, retry-after without a non-negative
    // number or on kinds other than status, first or page of 0, unknown keys, empty or trailing
    // commas, a repeated key, status without its code, and first without a value.
    for (const char* bad :
         {"code=0", "code=x", "nul=1", "status=503,retry-after", "status=503,retry-after=x",
          "status=503,retry-after=-1", "reset,retry-after=1", "code,retry-after=1",
          "status=503,first=0", "code,page=0", "status=503,bogus=1", "status=503,",
          "status=503,first=1,", "status=503,,first=1", "status=503,first=1,first=2",
          "status,retry-after=5", "code,first"}) {
        std::string error;
        EXPECT_FALSE(parseFault(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Dereferences the parse result without checking it, so only valid specs may be passed.
Fault fault(const char* text) {
    std::string error;
    return *parseFault(text, error);
}

TEST(Faults, PlanSelectsByThreadAndByRequestNumber) {
    // decide counts requests for the whole server and for each newsid. "#N" without "@" fires on
    // the server's Nth request; with "@" it fires on that thread's Nth request. Faults with no "#"
    // fire on every request they match.
    FaultPlan plan({fault("status=500#2"), fault("reset@a#2"), fault("latency=5@b"),
                    fault("latency=7@b"), fault("badgbk@b#1"), fault("huge")});
    // Request 1 of the server, request 1 of b.
    FaultEffects e = plan.decide("b");
    EXPECT_FALSE(e.status);
    EXPECT_EQ(e.latencyMs, 12u);
    EXPECT_TRUE(e.badGbk);
    EXPECT_EQ(e.hugeBytes, kDefaultHugeBytes);
    // Request 2 of the server, request 1 of a.
    e = plan.decide("a");
    // status=500#2 fires on server request 2 whatever the thread. reset@a#2 still waits for a's
    // second request.
    EXPECT_EQ(e.status, 500);
    EXPECT_FALSE(e.reset);
    EXPECT_EQ(e.latencyMs, 0u);
    // Request 3 of the server, request 2 of a.
    e = plan.decide("a");
    EXPECT_FALSE(e.status);
    EXPECT_TRUE(e.reset);
    // Request 4, naming no thread; request 2 of b.
    e = plan.decide("");
    EXPECT_FALSE(e.reset);
    EXPECT_EQ(e.latencyMs, 0u);
    // b's second request: badgbk#1 has already fired, but the latencies without "#" apply again.
    e = plan.decide("b");
    EXPECT_FALSE(e.badGbk);
    EXPECT_EQ(e.latencyMs, 12u);

    FaultPlan none({});
    // A plan with no faults yields effects whose any() is false.
    EXPECT_FALSE(none.decide("a").any());
}

TEST(Faults, PlanSelectsByPageAndLetsTheFirstRequestsOfAPageFail) {
    // page=N limits a fault to one comment page, and first=N makes only the first N requests of
    // each matching page fail. These counts are kept separately per thread and page.
    FaultPlan plan({fault("code,page=2,first=2@a"), fault("status=503,retry-after=9,first=1@b"),
                    fault("nul@b"), fault("status=500,page=3")});
    // A FaultTarget holds the newsid, an optional comment page number and the request path.
    auto commentPage = [](std::string_view newsid, std::uint64_t page) {
        return FaultTarget{newsid, page, "/page/info"};
    };
    // Page 1 does not match page=2. A code fault with no argument gives kDefaultServiceCode.
    EXPECT_FALSE(plan.decide(commentPage("a", 1)).serviceCode);
    EXPECT_EQ(plan.decide(commentPage("a", 2)).serviceCode, kDefaultServiceCode);
    EXPECT_EQ(plan.decide(commentPage("a", 2)).serviceCode, kDefaultServiceCode);
    // The third request of the page: a retry succeeds.
    EXPECT_FALSE(plan.decide(commentPage("a", 2)).any());
    // A bare newsid carries no page, so the page=2 fault does not match.
    EXPECT_FALSE(plan.decide("a").any());

    // Each page of b fails once; an article page counts as a page of its own.
    FaultEffects e = plan.decide(commentPage("b", 1));
    EXPECT_EQ(e.status, 503);
    EXPECT_EQ(e.retryAfter, 9u);
    EXPECT_TRUE(e.nul);
    e = plan.decide(commentPage("b", 1));
    EXPECT_FALSE(e.status);
    EXPECT_TRUE(e.nul);
    EXPECT_EQ(plan.decide(commentPage("b", 2)).status, 503);
    // Article requests have no page number, so each path counts as its own page: /gn/b.html fails
    // once, and /gn/b.utf8.html fails once more.
    EXPECT_EQ(plan.decide(FaultTarget{"b", std::nullopt, "/gn/b.html"}).status, 503);
    EXPECT_FALSE(plan.decide(FaultTarget{"b", std::nullopt, "/gn/b.html"}).status);
    EXPECT_EQ(plan.decide(FaultTarget{"b", std::nullopt, "/gn/b.utf8.html"}).status, 503);

    // page=N alone: every request of that comment page, of any thread; no Retry-After.
    for (int i = 0; i < 3; ++i) {
        // A fault with page=3 and no newsid hits every request of page 3 of any thread. The
        // Retry-After stays unset without retry-after=.
        e = plan.decide(commentPage("c", 3));
        EXPECT_EQ(e.status, 500);
        EXPECT_FALSE(e.retryAfter);
    }
    // An article request has no page number, so it never matches page=3.
    EXPECT_FALSE(plan.decide(FaultTarget{"c", std::nullopt, "/gn/c.html"}).any());
}

TEST(RequestLogLine, TimesInSecondsWithMicroseconds) {
    using std::chrono::microseconds;
    const struct {
        long long micros;
        const char* text;
    } cases[] = {
        {0, "0.000000"},
        {1, "0.000001"},
        {1765550000123456, "1765550000.123456"},
        {1765550001000000, "1765550001.000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLogTime(std::chrono::system_clock::time_point(microseconds(c.micros))),
                  c.text);
    }
}

TEST(RequestLogLine, KeepsHeaderOrderAndLeavesOutTheVersion) {
    // The line is the method and target without the HTTP version, then each header in its order
    // and case, joined by " | ". Outer spaces of a value are trimmed but inner runs are kept. A
    // folded continuation line joins with one space, bare LF line ends are accepted, and an empty
    // value stays as "Empty: ".
    const struct {
        const char* head;
        const char* line;
    } cases[] = {
        {"GET /page/info?a=1 HTTP/1.1\r\nZeta: 1\r\nAccept: */*\r\nalpha:  two  words \r\n\r\n",
         "GET /page/info?a=1 | Zeta: 1 | Accept: */* | alpha: two  words"},
        {"GET http://news.example/gn/x.html HTTP/1.0\nHost: news.example\n\n",
         "GET http://news.example/gn/x.html | Host: news.example"},
        {"HEAD / HTTP/1.1\r\nX-Folded: one\r\n  two\r\nEmpty:\r\n\r\n",
         "HEAD / | X-Folded: one two | Empty: "},
        {"GET /\r\n\r\n", "GET /"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatRequestLogLine(c.head), c.line) << c.head;
    }
}

}  // namespace
}  // namespace tidewell::fakeportal
