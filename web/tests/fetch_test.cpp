/*
 * Runs the fetch routines of HttpRequest against servers on the loopback interface. It checks the
 * exact bytes each request sends, header order, URL handling, cookie, proxy, redirect and time-out
 * rules, the stop flag, and how replies are decoded. RawServer records each request and answers
 * with what its handler returns, staying silent when the handler returns std::nullopt.
 * HttplibServer serves real redirects through cpp-httplib. Each FetchTest gets a fresh HttpRequest
 * with its platform request created; ProxyTest adds an origin and a proxy whose reply bodies tell
 * which one served a fetch.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/encoding.h"
#include "platform/event_pump.h"
#include "web/decode_text.h"
#include "web/fetch_timing.h"
#include "web/http_request.h"
#include "web/tests/proxy_environment.h"
#include "web/tests/raw_server.h"

// GCC 12 warns about designated initializers that leave members at their defaults, which is
// how FetchOptions are meant to be written.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tidewell::web {
namespace {

using platform::local;
using testing::httpReply;
using testing::RawServer;
using testing::ScopedEnvironment;
using Clock = std::chrono::steady_clock;

// FetchText sends the first agent; FetchBytes and the location routines send the second, as the
// tests below check.
const std::string kTextAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)";
const std::string kBytesAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
// The content type FetchText sends by default, even on a GET without a body.
const std::string kForm = "application/x-www-form-urlencoded";

// The value of a request header in the recorded bytes, std::nullopt when it is absent.
std::optional<std::string> headerOf(const std::string& request, const std::string& name) {
    // Searching for the CR LF before the name matches only a header at the start of a line. The +3
    // skips that CR LF and the colon, and one blank after the colon is dropped.
    auto at = request.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto start = at + name.size() + 3;
    auto end = request.find("\r\n", start);
    std::string value = request.substr(start, end - start);
    return value.starts_with(' ') ? value.substr(1) : value;
}

// An in-process cpp-httplib server on a free loopback port.
class HttplibServer {
  public:
    HttplibServer() {
        // Binding before the listening thread starts gives the port at once. The loop then spins
        // until the server runs, so no request can arrive before it listens.
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~HttplibServer() {
        // stop makes listen_after_bind return, so the join that follows can finish.
        server.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    httplib::Server server;

  private:
    int port_ = 0;
    std::thread thread_;
};

class FetchTest : public testing::ProxyFreeTest {
  protected:
    // HttpRequest needs CreateRequest before any other call.
    FetchTest() { request.CreateRequest(); }

    HttpRequest request;
};

TEST_F(FetchTest, UrlAloneSendsTheDefaultHeadersInOrder) {
    RawServer server([](const std::string&) { return httpReply("page"); });
    EXPECT_EQ(request.FetchText(server.url("/page?a=1")), "page");
    // The Referer defaults to the URL itself, and the form content type goes out even on a GET.
    EXPECT_EQ(server.lastRequest(), "GET /page?a=1 HTTP/1.1\r\nHost: " + server.hostPath("") +
                                        "\r\nReferer: " + server.url("/page?a=1") +
                                        "\r\nContent-Type: " + kForm +
                                        "\r\nUser-Agent: " + kTextAgent + "\r\n\r\n");
    EXPECT_TRUE(request.LastReplyReceived());
}

TEST_F(FetchTest, UrlIsTrimmedAndGetsTheSchemeButTheRefererKeepsTheCallersForm) {
    RawServer server([](const std::string&) { return httpReply("page"); });
    const std::string fullWidthBlank = local("　");
    struct Case {
        std::string url;
        std::string referer;
    };
    const Case cases[] = {
        {"  " + server.hostPath("/a") + " ", server.hostPath("/a")},
        {fullWidthBlank + server.url("/a") + fullWidthBlank + " ", server.url("/a")},
        {"HTTP://" + server.hostPath("/a"), "HTTP://" + server.hostPath("/a")},
    };
    for (const Case& c : cases) {
        std::string url = c.url;
        EXPECT_EQ(request.FetchText(url), "page") << c.url;
        EXPECT_EQ(url, c.url) << "the caller's variable stays";
        std::string sent = server.lastRequest();
        EXPECT_TRUE(sent.starts_with("GET /a HTTP/1.1\r\n")) << sent;
        EXPECT_EQ(headerOf(sent, "Referer"), c.referer);
    }
}

TEST_F(FetchTest, PostBodiesMakeAPostWithTheFormContentType) {
    RawServer server([](const std::string&) { return httpReply("done"); });
    struct Case {
        FetchOptions options;
        std::string body;
        std::string contentType;
    };
    // postBytes win over postData. A body turns the GET into a POST, with Content-Length after the
    // usual headers.
    const Case cases[] = {
        {{.postData = "a=1"}, "a=1", kForm},
        {{.postData = "a=1", .postBytes = std::string("b\0=2", 4)}, std::string("b\0=2", 4), kForm},
        {{.postBytes = "{}", .contentType = "application/json"}, "{}", "application/json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request.FetchText(server.url("/p"), c.options), "done");
        EXPECT_EQ(server.lastRequest(),
                  "POST /p HTTP/1.1\r\nHost: " + server.hostPath("") +
                      "\r\nReferer: " + server.url("/p") + "\r\nContent-Type: " + c.contentType +
                      "\r\nUser-Agent: " + kTextAgent +
                      "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    }
}

TEST_F(FetchTest, RefererAndUserAgentArgumentsReplaceTheDefaults) {
    RawServer server([](const std::string&) { return httpReply("x"); });
    request.FetchText(server.url("/"),
                      {.referer = "http://from.example/", .userAgent = "Tidewell"});
    EXPECT_EQ(headerOf(server.lastRequest(), "Referer"), "http://from.example/");
    EXPECT_EQ(headerOf(server.lastRequest(), "User-Agent"), "Tidewell");

    EXPECT_EQ(request.FetchBytes(server.url("/b")), "x");
    std::string sent = server.lastRequest();
    // FetchBytes sends its own agent but keeps Referer, Content-Type and User-Agent in the same
    // order.
    EXPECT_EQ(headerOf(sent, "User-Agent"), kBytesAgent);
    EXPECT_LT(sent.find("Referer:"), sent.find("Content-Type:"));
    EXPECT_LT(sent.find("Content-Type:"), sent.find("User-Agent:"));
}

TEST_F(FetchTest, CookiesAreKeptAndSentByTheCookieRules) {
    RawServer server([](const std::string& sent) {
        if (sent.starts_with("GET /login ")) {
            return httpReply("", "Set-Cookie: a=1\r\n");
        }
        return httpReply("");
    });
    // Nothing stored, nothing given: no Cookie header.
    request.FetchText(server.url("/"));
    EXPECT_EQ(headerOf(server.lastRequest(), "Cookie"), std::nullopt);

    // keepReplyCookies stores the reply's cookies in the form ReplyCookies gives, each followed by
    // "; ".
    request.FetchText(server.url("/login"), {.keepReplyCookies = true});
    EXPECT_EQ(request.StoredCookie(), "a=1; ");

    std::string cookie;
    // An empty cookie argument sends the stored cookie and writes it back into the caller's
    // variable.
    request.FetchText(server.url("/"), {.cookie = &cookie});
    EXPECT_EQ(headerOf(server.lastRequest(), "Cookie"), "a=1; ");
    EXPECT_EQ(cookie, "a=1; ");

    request.FetchText(server.url("/"));
    EXPECT_EQ(headerOf(server.lastRequest(), "Cookie"), "a=1; ");

    // "-1" sends an empty Cookie header and leaves the variable unchanged; any other text is sent
    // as given.
    cookie = "-1";
    request.FetchText(server.url("/"), {.cookie = &cookie});
    EXPECT_EQ(headerOf(server.lastRequest(), "Cookie"), "");
    EXPECT_EQ(cookie, "-1");

    cookie = "x=9";
    request.FetchText(server.url("/"), {.cookie = &cookie});
    EXPECT_EQ(headerOf(server.lastRequest(), "Cookie"), "x=9");
    EXPECT_EQ(cookie, "x=9");

    // Keeping the cookies of a reply without any empties the stored cookie.
    request.FetchText(server.url("/"), {.keepReplyCookies = true});
    EXPECT_EQ(request.StoredCookie(), "");
    request.FetchText(server.url("/"));
    EXPECT_EQ(headerOf(server.lastRequest(), "Cookie"), std::nullopt);
}

TEST(FetchTiming, TimeOutArgumentMapsToTimeOutsAndWait) {
    // Default time-outs in milliseconds, in the order resolve, connect, send, receive.
    const Timeouts defaults{10000, 10000, 120000, 60000};
    struct Case {
        double seconds;
        std::optional<Timeouts> timeouts;
        int wait;
    };
    // -1, and values within a small tolerance of it, leave the request's own time-outs
    // (std::nullopt). 0, 0.5 and negatives other than -1 give the defaults. From 1 s upwards, send
    // and receive take the seconds in milliseconds and the wait takes the whole seconds, both
    // stopping at INT_MAX. Example: 2.5 gives 2500 ms and a wait of 2.
    const Case cases[] = {
        {0, defaults, 120},
        {0.5, defaults, 120},
        {-1, std::nullopt, 120},
        {-1.00000001, std::nullopt, 120},
        {-2, defaults, 120},
        {60, Timeouts{10000, 10000, 60000, 60000}, 60},
        {2.5, Timeouts{10000, 10000, 2500, 2500}, 2},
        {1, Timeouts{10000, 10000, 1000, 1000}, 1},
        // Within the tolerance of 1 counts as 1 s, never as a wait of 0.
        {0.99999995, Timeouts{10000, 10000, 1000, 1000}, 1},
        {1e12, Timeouts{10000, 10000, INT_MAX, INT_MAX}, INT_MAX},
    };
    for (const Case& c : cases) {
        detail::FetchTiming timing = detail::fetchTiming(c.seconds);
        EXPECT_EQ(timing.timeouts, c.timeouts) << c.seconds;
        EXPECT_EQ(timing.waitSeconds, c.wait) << c.seconds;
    }
    struct WholeCase {
        int seconds;
        std::optional<Timeouts> timeouts;
        int wait;
    };
    // The int overload follows the same rules.
    const WholeCase wholeCases[] = {
        {-1, std::nullopt, 120},
        {0, defaults, 120},
        {-7, defaults, 120},
        {5, Timeouts{10000, 10000, 5000, 5000}, 5},
        {INT_MAX, Timeouts{10000, 10000, INT_MAX, INT_MAX}, INT_MAX},
    };
    for (const WholeCase& c : wholeCases) {
        detail::FetchTiming timing = detail::fetchTiming(c.seconds);
        EXPECT_EQ(timing.timeouts, c.timeouts) << c.seconds;
        EXPECT_EQ(timing.waitSeconds, c.wait) << c.seconds;
    }
}

TEST_F(FetchTest, FetchSetsTheTimeOutsOnTheRequest) {
    RawServer server([](const std::string&) { return httpReply("x"); });
    request.FetchText(server.url("/"), {.timeout = 60});
    EXPECT_EQ(request.GetRequestObject()->GetTimeouts(), (Timeouts{10000, 10000, 60000, 60000}));
    request.FetchText(server.url("/"));
    EXPECT_EQ(request.GetRequestObject()->GetTimeouts(), (Timeouts{10000, 10000, 120000, 60000}));
    // With -1 the fetch keeps what SetTimeouts(1234) set, and FetchBytes with 3.9 leaves 3000 ms.
    request.SetTimeouts(1234);
    request.FetchText(server.url("/"), {.timeout = -1});
    EXPECT_EQ(request.GetRequestObject()->GetTimeouts(), (Timeouts{1234, 1234, 1234, 1234}));
    request.FetchBytes(server.url("/"), {.timeout = 3.9});
    EXPECT_EQ(request.GetRequestObject()->GetTimeouts(), (Timeouts{10000, 10000, 3000, 3000}));
}

TEST_F(FetchTest, StalledServerNeverHoldsAFetchLongerThanItsWaitAndOneSecond) {
    RawServer server([](const std::string&) { return std::nullopt; });
    struct Case {
        FetchOptions options;
        std::chrono::milliseconds bound;
    };
    // Each bound is the fetch's wait plus one second, for the asynchronous and the synchronous
    // form alike.
    const Case cases[] = {
        {{.timeout = 2}, std::chrono::seconds(3)},
        {{.timeout = 1, .synchronous = true}, std::chrono::seconds(2)},
    };
    for (const Case& c : cases) {
        auto start = Clock::now();
        EXPECT_EQ(request.FetchText(server.url("/stall"), c.options), "");
        EXPECT_LT(Clock::now() - start, c.bound);
        EXPECT_FALSE(request.LastReplyReceived());
    }
    // The request stays usable afterwards.
    RawServer healthy([](const std::string&) { return httpReply("back"); });
    EXPECT_EQ(request.FetchText(healthy.url("/")), "back");
}

// Counts the requests a server has seen, so a test can wait for one to arrive.
class RequestsSeen {
  public:
    // The count changes under the lock, and waiters are woken after it is released.
    void add() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    void waitFor(int count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a call made after the count was reached
        // returns at once.
        changed_.wait(lock, [&] { return count_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST_F(FetchTest, StopFlagEndsAFetchThatWaitsForItsReply) {
    RequestsSeen stalls;
    RawServer server([&](const std::string& sent) -> std::optional<std::string> {
        if (sent.starts_with("GET /stall ")) {
            stalls.add();
            return std::nullopt;  // silent far longer than the fetch's own wait of 120 s
        }
        return httpReply("page");
    });
    std::atomic<bool> stop{false};
    request.SetStopFlag(&stop);
    // Default, synchronous and explicit time-out fetches must all be ended by the flag.
    const FetchOptions cases[] = {{}, {.synchronous = true}, {.timeout = 100}};
    int seen = 0;
    for (const FetchOptions& options : cases) {
        ++seen;
        // The stopper sets the flag only once the server has the seen-th stalled request, so the
        // flag lands while the fetch waits for its reply. It is joined before the loop moves on,
        // which keeps the captured seen valid.
        std::thread stopper([&] {
            stalls.waitFor(seen);
            stop = true;
        });
        auto start = Clock::now();
        EXPECT_EQ(request.FetchText(server.url("/stall"), options), "");
        // Only the receive time-out of 60 s would end the fetch without the flag.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(50));
        stopper.join();
        EXPECT_TRUE(request.LastFetchStopped());
        EXPECT_FALSE(request.LastReplyReceived());
        // A stopped fetch leaves no status and no body.
        EXPECT_EQ(request.Status(), 0);
        EXPECT_EQ(request.ResponseBody(), "");

        // Clearing the flag alone must let the next fetch through.
        stop = false;
        EXPECT_EQ(request.FetchText(server.url("/page"), options), "page");
        EXPECT_FALSE(request.LastFetchStopped());
        EXPECT_TRUE(request.LastReplyReceived());
    }
}

TEST_F(FetchTest, StopFlagSetBeforeAFetchEndsItWithoutARequest) {
    RawServer server([](const std::string&) { return httpReply("page"); });
    std::atomic<bool> stop{true};
    request.SetStopFlag(&stop);
    EXPECT_EQ(request.FetchText(server.url("/")), "");
    EXPECT_EQ(request.FetchBytes(server.url("/")), "");
    EXPECT_TRUE(request.LastFetchStopped());
    // A flag that is already set stops each fetch before anything reaches the server.
    EXPECT_EQ(server.requests().size(), 0u);

    // A copy watches the same flag until it is given another.
    HttpRequest copy = request;
    EXPECT_EQ(copy.FetchText(server.url("/")), "");
    EXPECT_TRUE(copy.LastFetchStopped());
    // Clearing the copy's flag leaves the original watching the flag that is still set.
    copy.SetStopFlag(nullptr);
    EXPECT_EQ(copy.FetchText(server.url("/")), "page");
    EXPECT_FALSE(copy.LastFetchStopped());

    // Reset keeps the stop flag, so the fetch after it is still stopped.
    request.Reset();
    EXPECT_EQ(request.FetchText(server.url("/")), "");
    EXPECT_TRUE(request.LastFetchStopped());
    request.SetStopFlag(nullptr);
    EXPECT_EQ(request.FetchText(server.url("/")), "page");
}

TEST_F(FetchTest, ServerThatNeverFinishesTheBodyEndsAtTheReceiveTimeOut) {
    RawServer server([](const std::string&) {
        // Content-Length promises 100 bytes but only 9 arrive, so the 1 s receive time-out ends
        // the fetch, and the cut body does not count as a reply.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    });
    auto start = Clock::now();
    EXPECT_EQ(request.FetchText(server.url("/half"), {.timeout = 1}), "");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(request.LastReplyReceived());
}

TEST_F(FetchTest, FailedConnectionsReturnEmptyTextAtOnce) {
    RawServer server([](const std::string&) { return httpReply("never"); });
    // A closed port, an ftp URL and a file URL each fail within a second without reaching the
    // server.
    const std::string cases[] = {
        "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/",
        "ftp://" + server.hostPath("/file"),
        "file:///etc/hostname",
    };
    for (const std::string& url : cases) {
        auto start = Clock::now();
        EXPECT_EQ(request.FetchText(url), "") << url;
        EXPECT_EQ(request.FetchBytes(url), "") << url;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << url;
        EXPECT_FALSE(request.LastReplyReceived()) << url;
        EXPECT_EQ(request.Status(), 0) << url;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(FetchTest, HttpErrorReplyIsAReplyWithItsBody) {
    RawServer server(
        [](const std::string&) { return httpReply("gone", "", "HTTP/1.1 404 Not Found"); });
    // An HTTP error status still counts as a reply, and its body is returned.
    EXPECT_EQ(request.FetchText(server.url("/x")), "gone");
    EXPECT_TRUE(request.LastReplyReceived());
    EXPECT_EQ(request.Status(), 404);
}

class ProxyTest : public FetchTest {
  protected:
    ProxyTest()
        : origin([](const std::string&) { return httpReply("direct"); }),
          proxy([](const std::string&) { return httpReply("proxied"); }) {}

    // True when the last fetch went through the proxy in absolute form.
    bool lastWentThroughProxy() const {
        // A proxy gets the absolute URL in its request line, where the origin would get only the
        // path.
        return proxy.lastRequest().starts_with("GET " + origin.url("/x") + " HTTP/1.1\r\n");
    }

    RawServer origin;
    RawServer proxy;
};

TEST_F(ProxyTest, NamedProxyCarriesTheRequestAndSendsOnlyItsHeaders) {
    EXPECT_EQ(request.FetchText(origin.url("/x"), {.proxy = proxy.hostPath("")}), "proxied");
    EXPECT_TRUE(lastWentThroughProxy());
    // The proxy receives the same headers as a direct fetch and nothing more.
    EXPECT_EQ(proxy.lastRequest(),
              "GET " + origin.url("/x") + " HTTP/1.1\r\nHost: " + origin.hostPath("") +
                  "\r\nReferer: " + origin.url("/x") + "\r\nContent-Type: " + kForm +
                  "\r\nUser-Agent: " + kTextAgent + "\r\n\r\n");
    // A left-out proxy and "-1" leave the setting as it is.
    EXPECT_EQ(request.FetchText(origin.url("/x")), "proxied");
    EXPECT_EQ(request.FetchText(origin.url("/x"), {.proxy = "-1"}), "proxied");
    // An empty proxy text returns to the default configuration.
    EXPECT_EQ(request.FetchText(origin.url("/x"), {.proxy = ""}), "direct");
    // Three fetches went through the proxy: the named one, the one without a proxy option and
    // "-1".
    EXPECT_EQ(proxy.requests().size(), 3u);
}

TEST_F(ProxyTest, IEReadsTheSystemProxyFromHttpProxy) {
    int pumped = 0;
    // The pump callback counts calls made during fetches. Only fetches asking for "IE" call it,
    // once each.
    platform::ScopedEventPump pump([&] { ++pumped; });
    {
        ScopedEnvironment system("http_proxy", ("http://" + proxy.hostPath("/")).c_str());
        // no_proxy would send the default configuration straight to the origin; a named
        // proxy is used for every host.
        ScopedEnvironment bypass("no_proxy", "*");
        EXPECT_EQ(request.FetchText(origin.url("/x")), "direct");
        EXPECT_EQ(request.FetchText(origin.url("/x"), {.proxy = "IE"}), "proxied");
        EXPECT_TRUE(lastWentThroughProxy());
        EXPECT_EQ(pumped, 1);
    }
    // Without a system proxy "IE" is the default configuration.
    EXPECT_EQ(request.FetchText(origin.url("/x"), {.proxy = "IE"}), "direct");
    EXPECT_EQ(pumped, 2);
    EXPECT_EQ(request.FetchText(origin.url("/x"), {.proxy = "-1"}), "direct");
    EXPECT_EQ(pumped, 2);
}

TEST_F(ProxyTest, DefaultConfigurationFollowsTheEnvironment) {
    // Without a proxy option, the default configuration takes http_proxy from the environment.
    ScopedEnvironment system("http_proxy", proxy.hostPath("").c_str());
    EXPECT_EQ(request.FetchText(origin.url("/x")), "proxied");
    EXPECT_TRUE(lastWentThroughProxy());
}

TEST_F(FetchTest, RedirectsAreFollowedUntilALocationRoutineSwitchesThemOff) {
    HttplibServer server;
    server.server.Get(
        "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });

    // Redirects are followed by default.
    EXPECT_EQ(request.FetchText(server.url("/old")), "arrived");
    std::string url = server.url("/new");
    // A URL that does not redirect gives an empty location.
    EXPECT_EQ(request.RedirectLocation(url), "");

    url = server.url("/old");
    EXPECT_EQ(request.RedirectLocation(url), "/new");
    // RedirectLocation switches redirects off on the request and sets its own time-outs.
    EXPECT_EQ(request.Option(kOptionEnableRedirects), OptionValue(0L));
    EXPECT_EQ(request.GetRequestObject()->GetTimeouts(), (Timeouts{5000, 5000, 10000, 5000}));
    // Redirects stay off for the next fetch on the same request.
    request.FetchText(server.url("/old"));
    // FetchText now gets the 302 itself, not the page.
    EXPECT_EQ(request.Status(), 302);

    // Renew starts a new platform request with redirects on again, and QuickLocation switches them
    // off just as RedirectLocation does.
    request.Renew();
    EXPECT_EQ(request.FetchText(server.url("/old")), "arrived");
    EXPECT_EQ(request.QuickLocation(server.url("/old")), "/new");
    EXPECT_EQ(request.FetchText(server.url("/old")), "");
    EXPECT_EQ(request.Status(), 302);
}

TEST_F(FetchTest, LocationRoutinesSendTheirHeadersInOrder) {
    RawServer server([](const std::string&) {
        return httpReply("", "Location: http://next.example/\r\n", "HTTP/1.1 301 Moved");
    });
    const std::string accept =
        "image/gif, image/x-xbitmap, image/jpeg, imagepeg, application/x-shockwave-flash, "
        "application/x-silverlight, */*";
    // Both location routines send Host, then this block; RedirectLocation adds a Referer last.
    const std::string common =
        "\r\nUser-Agent: " + kBytesAgent +
        "\r\nAccept-Language: zh-cn\r\nConnection: Keep-Alive\r\nAccept: " + accept;

    std::string url = server.hostPath("/r");
    EXPECT_EQ(request.RedirectLocation(url), "http://next.example/");
    // The scheme RedirectLocation adds is written back into the caller's variable.
    EXPECT_EQ(url, server.url("/r"));
    EXPECT_EQ(server.lastRequest(), "GET /r HTTP/1.1\r\nHost: " + server.hostPath("") + common +
                                        "\r\nReferer: " + server.url("/r") + "\r\n\r\n");

    url = server.url("/r");
    // A referer argument replaces the default, which is the URL itself.
    EXPECT_EQ(request.RedirectLocation(url, true, "http://from.example/"), "http://next.example/");
    EXPECT_EQ(headerOf(server.lastRequest(), "Referer"), "http://from.example/");

    EXPECT_EQ(request.QuickLocation(server.url("/q")), "http://next.example/");
    // QuickLocation sends no Referer.
    EXPECT_EQ(server.lastRequest(),
              "GET /q HTTP/1.1\r\nHost: " + server.hostPath("") + common + "\r\n\r\n");

    // QuickLocation takes the address as it stands: without a scheme there is nothing to fetch.
    size_t before = server.requests().size();
    EXPECT_EQ(request.QuickLocation(server.hostPath("/q")), "");
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(FetchTest, ResultKindChoosesTheDecoding) {
    HttplibServer server;
    // "评论" in UTF-8.
    const std::string utf8 = "\xE8\xAF\x84\xE8\xAE\xBA";
    server.server.Get("/u", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(utf8, "text/html; charset=utf-8");
    });
    server.server.Get("/g", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(local("评论"), "text/html");
    });

    // kResultRawBytes returns the body undecoded, while the default and kResultPlatformText decode
    // it by the charset in Content-Type.
    EXPECT_EQ(request.FetchText(server.url("/u"), {.resultKind = kResultRawBytes}), utf8);
    EXPECT_EQ(request.FetchText(server.url("/u")), local("评论"));
    EXPECT_EQ(request.FetchText(server.url("/u"), {.resultKind = kResultPlatformText}),
              local("评论"));
    EXPECT_EQ(request.FetchBytes(server.url("/u")), utf8);
    // Without a charset in Content-Type, the local-charset body still comes back as the same text.
    EXPECT_EQ(request.FetchText(server.url("/g")), local("评论"));
}

TEST_F(FetchTest, NulInADecodedReplyIsRemovedAndRawResultsKeepIt) {
    const std::string body = local("评") + std::string(1, '\0') + local("论");
    RawServer server([&](const std::string&) { return httpReply(body); });
    // Decoded results drop the NUL byte, while raw results and FetchBytes keep it.
    EXPECT_EQ(request.FetchText(server.url("/")), local("评论"));
    EXPECT_EQ(request.FetchText(server.url("/"), {.resultKind = kLocalCharset}), local("评论"));
    EXPECT_EQ(request.FetchText(server.url("/"), {.resultKind = kResultRawBytes}), body);
    EXPECT_EQ(request.FetchBytes(server.url("/")), body);
}

TEST_F(FetchTest, FetchReplyLeavesTheReplyAsReceived) {
    // A mark, "busy" and a NUL make 3 + 4 + 1 = 8 bytes, which FetchReply must leave as they are.
    const std::string body = std::string(
        "\xEF\xBB\xBF"
        "busy\0",
        8);
    RawServer server([&](const std::string&) {
        return httpReply(body, "Retry-After: 7\r\n", "HTTP/1.1 503 Service Unavailable");
    });
    EXPECT_TRUE(request.FetchReply(server.url("/page")));
    // The same request as FetchText's.
    EXPECT_NE(server.lastRequest().find("\r\nUser-Agent: " + kTextAgent + "\r\n"),
              std::string::npos);
    EXPECT_EQ(request.Status(), 503);
    EXPECT_EQ(request.GetResponseHeader("Retry-After"), "7");
    // The first take moves the body out; after it, both ResponseBody and a second take are empty.
    EXPECT_EQ(request.TakeResponseBody(), body);
    EXPECT_EQ(request.ResponseBody(), "");
    EXPECT_EQ(request.TakeResponseBody(), "");

    // A refused connection gives false and no body, and does not count as stopped.
    EXPECT_FALSE(
        request.FetchReply("http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/"));
    EXPECT_EQ(request.TakeResponseBody(), "");
    EXPECT_FALSE(request.LastFetchStopped());
}

}  // namespace
}  // namespace tidewell::web
