// The stand-in as its users see it: a process on a loopback port, asked through libcurl or a
// raw socket.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/encoding.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

namespace tidewell::tools {
namespace {

using platform::local;

// Result of one transfer: the libcurl code, the HTTP status (0 when no reply came), the body as
// received, the Content-Length libcurl reports (-1 when none was sent), and the wall time spent in
// curl_easy_perform.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    curl_off_t declaredLength = -1;
    std::chrono::milliseconds elapsed{0};
};

// One libcurl handle; requests through it reuse their connection as the collector's do.
class Client {
  public:
    // The 20-second ceiling makes a hung server fail a test instead of blocking it; timeoutMs
    // lowers it for single requests.
    Client() : handle_(curl_easy_init()) {
        curl_easy_setopt(handle_, CURLOPT_PROXY, "");  // ignore any proxy of the environment
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Client::collect);
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, 20000L);
    }
    ~Client() { curl_easy_cleanup(handle_); }
    // Copies are refused because two objects would both clean up the same easy handle.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The proxy stays set for every later get on this handle, so one Client talks either directly
    // or through the portal, never both.
    void proxy(const std::string& url) { curl_easy_setopt(handle_, CURLOPT_PROXY, url.c_str()); }
    void timeoutMs(long ms) { curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, ms); }

    // WRITEDATA points at this call's own Fetched, so each reply starts from an empty body; the
    // status is read after the transfer and stays 0 when no reply arrived.
    Fetched get(const std::string& url) {
        Fetched f;
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &f.body);
        const auto start = std::chrono::steady_clock::now();
        f.code = curl_easy_perform(handle_);
        f.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &f.status);
        curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &f.declaredLength);
        return f;
    }
    // A header of the last reply, std::nullopt when it has none.
    std::optional<std::string> header(const char* name) {
        curl_header* found = nullptr;
        // Index 0 and request -1 pick the first header of that name in the final reply of the last
        // transfer; CURLH_HEADER leaves out trailers and proxy CONNECT replies.
        if (curl_easy_header(handle_, name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK) {
            return std::nullopt;
        }
        return std::string(found->value);
    }

    // CURLINFO_NUM_CONNECTS counts connections opened for the last transfer only, so 0 shows that
    // the request rode on a kept-alive connection.
    long newConnections() {
        long n = 0;
        curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &n);
        return n;
    }

  private:
    // Returning the full byte count tells libcurl that every byte was taken; any other value would
    // abort the transfer.
    static size_t collect(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }
    CURL* handle_;
};

// The host comes from a macro joined by string-literal concatenation, so this address only reaches
// the portal through its proxy; commentUrl("x", 2) ends with "&page=2&page_size=100".
std::string commentUrl(const std::string& newsid, int page = 1) {
    return "http://" TIDEWELL_COMMENT_HOST "/page/info?format=js&channel=gn&newsid=" + newsid +
           "&group=0&compress=1&ie=gbk&oe=gbk&page=" + std::to_string(page) + "&page_size=100";
}

// The same comment path sent straight to the portal's loopback port without a proxy, so its reply
// can be compared with a proxied one.
std::string directCommentUrl(const FakePortalProcess& portal, const std::string& newsid,
                             int page = 1) {
    return "http://127.0.0.1:" + std::to_string(portal.port()) +
           "/page/info?format=js&channel=gn&newsid=" + newsid + "&page=" + std::to_string(page);
}

// Counts record openings; each search starts one byte past the last hit, so a reply with three
// records gives 3 and an empty list gives 0.
std::size_t records(std::string_view reply) {
    std::size_t n = 0;
    for (auto at = reply.find("{\"status\": \""); at != std::string_view::npos;
         at = reply.find("{\"status\": \"", at + 1)) {
        ++n;
    }
    return n;
}

// Sends the bytes as they are and returns everything the server sends back before it closes.
std::string rawExchange(int port, const std::string& request) {
    // If connect or send fails the reply stays empty; the 5-second receive time-out ends the loop
    // when the server keeps the connection open, and MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes exactly as written, so the log can be compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FakePortalProcess, AnswersProxyAndPlainRequestsAlikeOverOneConnection) {
    // The constructor starts the process and must have learned a real port; its proxy address is
    // that same port on loopback.
    FakePortalProcess portal;
    ASSERT_GT(portal.port(), 0);
    EXPECT_EQ(portal.proxyUrl(), "http://127.0.0.1:" + std::to_string(portal.port()));

    Client direct;
    const Fetched plain = direct.get(directCommentUrl(portal, "seven-comments"));
    ASSERT_EQ(plain.code, CURLE_OK);
    EXPECT_EQ(plain.status, 200);
    // Seven comments at three per page make pages of 3, 3 and 1; this is the first page.
    EXPECT_EQ(records(plain.body), 3u);
    EXPECT_NE(plain.body.find(local("七条评论分三页的新闻")), std::string::npos);

    Client proxied;
    proxied.proxy(portal.proxyUrl());
    const Fetched viaProxy = proxied.get(commentUrl("seven-comments"));
    ASSERT_EQ(viaProxy.code, CURLE_OK);
    EXPECT_EQ(viaProxy.body, plain.body);
    // Exactly one connection is opened for the first proxied request, the baseline for the reuse
    // checks below.
    EXPECT_EQ(proxied.newConnections(), 1);

    // Keep-alive: the next requests, to either host, ride on the same connection.
    const Fetched page2 = proxied.get(commentUrl("seven-comments", 2));
    EXPECT_EQ(records(page2.body), 3u);
    EXPECT_EQ(proxied.newConnections(), 0);
    const Fetched article = proxied.get("http://" TIDEWELL_NEWS_HOST "/gn/seven-comments.html");
    EXPECT_EQ(article.status, 200);
    EXPECT_NE(article.body.find("newsid:'seven-comments'"), std::string::npos);
    EXPECT_EQ(proxied.newConnections(), 0);

    // A host that is neither the news host nor the comment host gets 502 from the proxy.
    const Fetched stranger = proxied.get("http://www.example.org/");
    EXPECT_EQ(stranger.status, 502);
}

TEST(FakePortalProcess, ServesArticlesInEachEncodingAndTheViewerPage) {
    FakePortalProcess portal;
    Client client;
    client.proxy(portal.proxyUrl());
    const std::string base = "http://" TIDEWELL_NEWS_HOST "/gn/gen-20-3";

    // The plain article declares no charset and must still decode strictly as GB18030.
    const Fetched gbk = client.get(base + ".html");
    EXPECT_EQ(gbk.status, 200);
    EXPECT_EQ(gbk.body.find("charset"), std::string::npos);
    EXPECT_TRUE(platform::convertStrict(gbk.body, "GB18030", "UTF-8"));
    const Fetched utf8 = client.get(base + ".utf8.html");
    EXPECT_TRUE(platform::isValidUtf8(utf8.body));
    EXPECT_NE(utf8.body.find("<meta charset=\"utf-8\">"), std::string::npos);
    const Fetched big5 = client.get(base + ".big5.html");
    EXPECT_NE(big5.body.find("charset=big5"), std::string::npos);
    EXPECT_TRUE(platform::convertStrict(big5.body, "BIG5", "UTF-8"));
    // All three encodings carry the same channel and newsid markers, which are ASCII and so
    // readable in any of them.
    for (const Fetched* page : {&gbk, &utf8, &big5}) {
        EXPECT_NE(page->body.find("channel:'gn'"), std::string::npos);
        EXPECT_NE(page->body.find("newsid:'gen-20-3'"), std::string::npos);
    }

    const Fetched viewer = client.get("http://" TIDEWELL_NEWS_HOST
                                      "/comment/skin/default.html?channel=gn&newsid=gen-20-3");
    EXPECT_EQ(viewer.status, 200);
    // An unknown article on a known host is 404, unlike the 502 given for an unknown host.
    EXPECT_EQ(client.get("http://" TIDEWELL_NEWS_HOST "/gn/unknown.html").status, 404);
}

TEST(FakePortalProcess, PastTheLastPageAnswersAnEmptyListOrTheLastPageAgain) {
    // The same checks run once per server mode, each with its own process.
    for (bool repeat : {false, true}) {
        FakePortalProcess portal(repeat ? std::vector<std::string>{"--repeat-last-page"}
                                        : std::vector<std::string>{});
        Client client;
        client.proxy(portal.proxyUrl());
        const Fetched last = client.get(commentUrl("seven-comments", 3));
        const Fetched past = client.get(commentUrl("seven-comments", 4));
        // Page 3 is the last page of seven-comments: 3 + 3 + 1 records.
        EXPECT_EQ(records(last.body), 1u);
        EXPECT_EQ(past.body == last.body, repeat);
        EXPECT_EQ(records(past.body), repeat ? 1u : 0u);
        // The fixture chooses for itself whatever the server's default.
        EXPECT_EQ(client.get(commentUrl("repeat-last", 5)).body,
                  client.get(commentUrl("repeat-last", 2)).body);
    }
}

TEST(FakePortalProcess, CustomHostsAndFixtureFolder) {
    // mkdtemp fills the XXXXXX in place, so pattern becomes the folder's name.
    char pattern[] = "/tmp/fakeportal-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // One thread fixture with one comment, written in the fixture file format.
    std::ofstream(folder + "/mine.thread") << "title: 我的\ncomment\ncontent: 一条\n";
    {
        // The inner block ends the process before its fixture folder is removed.
        FakePortalProcess portal(
            {"--fixtures", folder, "--comment-host", "cmt.test", "--news-host", "www.test"});
        Client client;
        client.proxy(portal.proxyUrl());
        EXPECT_EQ(records(client.get("http://cmt.test/page/info?newsid=mine&page=1").body), 1u);
        EXPECT_EQ(client.get("http://www.test/gn/mine.html").status, 200);
        // Custom hosts replace the default ones, so the default comment host now gets 502.
        EXPECT_EQ(client.get(commentUrl("mine")).status, 502);
        // The custom folder replaces the default fixtures, so seven-comments is not there.
        EXPECT_EQ(records(client.get("http://cmt.test/page/info?newsid=seven-comments").body), 0u);
    }
    std::filesystem::remove_all(folder);
}

TEST(FakePortalProcess, ConnectionFaults) {
    // Each fault names one thread after "@"; the five threads get five different faults.
    FakePortalProcess portal({"--fault", "reset@gen-1-1", "--fault", "truncate=10@gen-1-2",
                              "--fault", "stall=5000@gen-1-3", "--fault", "status=503@gen-1-4",
                              "--fault", "latency=300@gen-1-5"});
    Client client;
    client.proxy(portal.proxyUrl());

    EXPECT_EQ(client.get(commentUrl("gen-1-1")).code, CURLE_RECV_ERROR);

    const Fetched truncated = client.get(commentUrl("gen-1-2"));
    EXPECT_EQ(truncated.code, CURLE_PARTIAL_FILE);
    // truncate=10 sends exactly 10 body bytes before closing, which libcurl reports as a partial
    // file.
    EXPECT_EQ(truncated.body.size(), 10u);

    // The 300 ms limit ends the 5000 ms stall early; the default is put back so later requests are
    // not cut short.
    client.timeoutMs(300);
    const Fetched stalled = client.get(commentUrl("gen-1-3"));
    EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(stalled.body.empty());
    client.timeoutMs(20000);

    const Fetched failed = client.get(commentUrl("gen-1-4"));
    EXPECT_EQ(failed.code, CURLE_OK);
    EXPECT_EQ(failed.status, 503);

    const Fetched slow = client.get(commentUrl("gen-1-5"));
    EXPECT_EQ(slow.code, CURLE_OK);
    EXPECT_EQ(records(slow.body), 1u);
    // latency=300 delays the reply by at least 300 ms but leaves it complete.
    EXPECT_GE(slow.elapsed.count(), 300);

    // Faults are per thread: another thread is served as usual, and the server still stops
    // at once although a stall is in progress.
    EXPECT_EQ(records(client.get(commentUrl("gen-1-9")).body), 1u);
    // Shutdown must take under 3 s although the stall asked for 5000 ms.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(portal.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(FakePortalProcess, StopsAtOnceWhileAReaderHoldsALargeReply) {
    // A fault without "@" applies to every thread; here each reply is 60,000,000 bytes.
    FakePortalProcess portal({"--fault", "huge=60000000"});
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(portal.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET /page/info?newsid=gen-5-1&page=1 HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char first[16];
    // Only the first 16 bytes are read, so the rest of the reply stays unsent while stop is timed.
    ASSERT_GT(::recv(fd, first, sizeof first, 0), 0);  // the reply has begun; nothing more is read
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(portal.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ::close(fd);
}

TEST(FakePortalProcess, BodyFaults) {
    FakePortalProcess portal({"--fault", "badgbk@gen-3-1", "--fault", "huge@gen-3-2", "--fault",
                              "records@gen-3-3", "--fault", "truncate@gen-3-4"});
    Client client;
    client.proxy(portal.proxyUrl());

    const Fetched bad = client.get(commentUrl("gen-3-1"));
    EXPECT_EQ(bad.status, 200);
    // badgbk keeps all three records but makes the body fail a strict GB18030 decode.
    EXPECT_FALSE(platform::convertStrict(bad.body, "GB18030", "UTF-8"));
    EXPECT_EQ(records(bad.body), 3u);

    const Fetched huge = client.get(commentUrl("gen-3-2"));
    EXPECT_EQ(huge.code, CURLE_OK);
    // huge without a size pads the reply to 20 MiB (20,971,520 bytes) while its records stay
    // intact.
    EXPECT_EQ(huge.body.size(), 20u * 1024 * 1024);
    EXPECT_EQ(records(huge.body), 3u);

    EXPECT_EQ(records(client.get(commentUrl("gen-3-3")).body), 10000u);

    const Fetched half = client.get(commentUrl("gen-3-4"));
    EXPECT_EQ(half.code, CURLE_PARTIAL_FILE);
    EXPECT_GT(half.body.size(), 0u);
    // truncate without a size sends half the announced length; a declared 5000 bytes would arrive
    // as 2500.
    EXPECT_EQ(half.body.size(), static_cast<std::size_t>(half.declaredLength / 2));
}

TEST(FakePortalProcess, TheNthRequestFailsCountedByServerOrByThread) {
    // "#2" counts every request the server sees, while "@gen-2-9#3" counts only the requests for
    // that thread.
    FakePortalProcess portal({"--fault", "status=418#2", "--fault", "reset@gen-2-9#3"});
    Client client;
    client.proxy(portal.proxyUrl());
    EXPECT_EQ(client.get(commentUrl("gen-2-1")).status, 200);
    // gen-2-2 is the server's second request overall, so it gets the 418.
    EXPECT_EQ(client.get(commentUrl("gen-2-2")).status, 418);
    EXPECT_EQ(client.get(commentUrl("gen-2-3")).status, 200);

    EXPECT_EQ(client.get(commentUrl("gen-2-9")).code, CURLE_OK);
    // The article request counts for the thread too, making the next one its third.
    EXPECT_EQ(client.get("http://" TIDEWELL_NEWS_HOST "/gn/gen-2-9.html").code, CURLE_OK);
    // libcurl sends a request again by itself when a kept-alive connection dies before any
    // reply byte, so the reset is shown to a fresh connection.
    Client fresh;
    fresh.proxy(portal.proxyUrl());
    EXPECT_EQ(fresh.get(commentUrl("gen-2-9", 2)).code, CURLE_RECV_ERROR);
    // The fault fires once; the fourth request for the thread is served as usual.
    EXPECT_EQ(fresh.get(commentUrl("gen-2-9", 2)).code, CURLE_OK);
}

TEST(FakePortalProcess, ControlRequestsChangeAThreadWhileItIsServed) {
    // Faults neither hit nor count control requests: the second comment request still fails.
    FakePortalProcess portal({"--fault", "status=418#2"});
    Client client;
    client.proxy(portal.proxyUrl());
    // Control requests go straight to the portal's port; the answer gives the thread's new record
    // count.
    EXPECT_EQ(portal.control("/control/grow?newsid=gen-250-7&count=150"), "ok 400\n");
    const Fetched page4 = client.get(commentUrl("gen-250-7", 4));
    EXPECT_EQ(page4.status, 200);
    // At 100 per page, page 4 of 400 records is full.
    EXPECT_EQ(records(page4.body), 100u);
    EXPECT_NE(page4.body.find("\"total\": 400}"), std::string::npos);
    // This is only the second comment request; the control request was not counted.
    EXPECT_EQ(client.get(commentUrl("gen-250-7", 1)).status, 418);

    EXPECT_EQ(portal.control("/control/remove?newsid=gen-250-7&from=1&count=150"), "ok 250\n");
    // After removing 150 of 400 records, 250 remain, too few to reach page 4.
    EXPECT_EQ(records(client.get(commentUrl("gen-250-7", 4)).body), 0u);
    EXPECT_EQ(portal.control("/control/restore?newsid=gen-250-7"), "ok 400\n");
    // Restoring brings back the thread's records as they were, so page 4 is byte for byte the
    // same.
    EXPECT_EQ(client.get(commentUrl("gen-250-7", 4)).body, page4.body);

    try {
        portal.control("/control/grow?newsid=no-such-thread&count=1");
        ADD_FAILURE() << "a refused control request did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("status 400, unknown thread no-such-thread"),
                  std::string::npos)
            << e.what();
    }
    // Through the proxy a control path is no control request.
    EXPECT_EQ(
        client.get("http://" TIDEWELL_COMMENT_HOST "/control/restore?newsid=gen-250-7").status,
        404);
}

TEST(FakePortalProcess, ServiceFaultsAndFailuresThatARetryHeals) {
    // Options after the fault kind and before "@" narrow when it fires: first=N fails the first N
    // requests of each page, page=N only that page.
    FakePortalProcess portal({"--fault", "status=503,retry-after=7,first=1@gen-4-1", "--fault",
                              "status=429,retry-after=2,page=2@gen-4-2", "--fault",
                              "code,first=2@gen-4-3", "--fault", "code=9,page=2@gen-4-4", "--fault",
                              "nul@gen-4-5"});
    Client client;
    client.proxy(portal.proxyUrl());

    // The first request of each page fails with a Retry-After; the retry gets the page.
    Fetched f = client.get(commentUrl("gen-4-1"));
    EXPECT_EQ(f.status, 503);
    EXPECT_EQ(client.header("Retry-After"), "7");
    f = client.get(commentUrl("gen-4-1"));
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(records(f.body), 4u);
    // A reply without the header yields nothing, showing that header() looks only at the last
    // reply.
    EXPECT_FALSE(client.header("Retry-After"));
    // Page 2 has its own first request, so it fails as well.
    EXPECT_EQ(client.get(commentUrl("gen-4-1", 2)).status, 503);

    // Only page 2, every time.
    EXPECT_EQ(client.get(commentUrl("gen-4-2")).status, 200);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(client.get(commentUrl("gen-4-2", 2)).status, 429);
        EXPECT_EQ(client.header("Retry-After"), "2");
    }

    // The service is busy twice, then answers.
    for (int i = 0; i < 2; ++i) {
        f = client.get(commentUrl("gen-4-3"));
        EXPECT_EQ(f.status, 200);
        // code faults answer 200 with a service error code and a busy message in place of records.
        EXPECT_NE(f.body.find("\"code\": 3}"), std::string::npos);
        EXPECT_NE(f.body.find(local("系统繁忙")), std::string::npos);
        EXPECT_EQ(records(f.body), 0u);
    }
    f = client.get(commentUrl("gen-4-3"));
    EXPECT_EQ(records(f.body), 4u);
    EXPECT_NE(f.body.find("\"code\": 0}"), std::string::npos);

    EXPECT_EQ(records(client.get(commentUrl("gen-4-4")).body), 4u);
    EXPECT_NE(client.get(commentUrl("gen-4-4", 2)).body.find("\"code\": 9}"), std::string::npos);

    f = client.get(commentUrl("gen-4-5"));
    const auto nul = f.body.find('\0');
    ASSERT_NE(nul, std::string::npos);
    // The NUL byte comes after the first record opening, inside the records, yet all four still
    // count.
    EXPECT_GT(nul, f.body.find("{\"status\": \""));
    EXPECT_EQ(records(f.body), 4u);
}

TEST(FakePortalProcess, LogsEveryRequestWithItsHeadersInOrder) {
    char pattern[] = "/tmp/fakeportal-log-XXXXXX";
    // mkstemp creates the file; it is closed at once so that only the portal writes to it.
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string log = pattern;
    {
        FakePortalProcess portal({"--log", log});
        const std::string first =
            "GET http://" TIDEWELL_COMMENT_HOST
            "/page/info?channel=gn&newsid=seven-comments&page=1"
            " HTTP/1.1\r\nHost: " TIDEWELL_COMMENT_HOST
            "\r\nZeta: last letter first\r\nAccept: */*\r\nAlpha:  1 \r\n\r\n";
        // A target with a blank and a second "?" is taken as a real server takes it.
        const std::string second =
            "GET /gn/seven-comments.html?from=a?b c HTTP/1.1\r\nHost: x\r\n"
            "Connection: close\r\n\r\n";
        // Two requests on one connection: both are answered and both are logged.
        const std::string reply = rawExchange(portal.port(), first + second);
        // rfind at position 0 finds the status line only when the reply begins with it.
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
        // A second status line after the first byte is the answer to the pipelined second request.
        EXPECT_NE(reply.find("HTTP/1.1 200 OK\r\n", 1), std::string::npos);
        EXPECT_NE(reply.find("newsid:'seven-comments'"), std::string::npos);
    }
    // One line per request: the request line without its version, then each header as sent, joined
    // by " | ", with values trimmed ("Alpha:  1 " becomes "Alpha: 1").
    EXPECT_EQ(readFile(log),
              "GET http://" TIDEWELL_COMMENT_HOST
              "/page/info?channel=gn&newsid=seven-comments&page=1 | Host: " TIDEWELL_COMMENT_HOST
              " | Zeta: last letter first | Accept: */* | Alpha: 1\n"
              "GET /gn/seven-comments.html?from=a?b c | Host: x | Connection: close\n");
    ::unlink(log.c_str());
}

TEST(FakePortalProcess, StopsOnSigtermOrByItselfAndRefusesABadStart) {
    FakePortalProcess stopped;
    // A second stop is allowed and gives the same exit code.
    EXPECT_EQ(stopped.stop(), 0);
    EXPECT_EQ(stopped.stop(), 0);

    // --exit-after ends the process by itself after 0.3 s with exit code 0.
    FakePortalProcess timed({"--exit-after", "0.3"});
    EXPECT_EQ(timed.waitForExit(std::chrono::seconds(10)), 0);

    // The extra parentheses keep the braced list's commas from splitting the macro's argument.
    EXPECT_THROW((FakePortalProcess({"--fixtures", "/nonexistent/fixtures"})), std::runtime_error);
    EXPECT_THROW((FakePortalProcess({"--fault", "explode"})), std::runtime_error);
    EXPECT_THROW((FakePortalProcess({}, "/nonexistent/tidewell-fakeportal")), std::runtime_error);
}

}  // namespace
}  // namespace tidewell::tools
