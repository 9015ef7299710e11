// The page fetch routines of HttpRequest: whole requests with the program's default headers,
// cookies, time-outs and proxy.

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/event_pump.h"
#include "web/decode_text.h"
#include "web/fetch_timing.h"
#include "web/http_request.h"
#include "web/wire_text.h"

namespace tidewell::web {
namespace {

constexpr double kTolerance = 0.0000001;
// Milliseconds for resolve, connect, send and receive. A caller's time-out replaces only send and
// receive.
constexpr Timeouts kFetchTimeouts{10000, 10000, 120000, 60000};
// Short limits for requests that only want the Location header of the first reply.
constexpr Timeouts kLocationTimeouts{5000, 5000, 10000, 5000};
// Wait used when the caller gives -1 or less than one second.
constexpr int kDefaultWaitSeconds = 120;
constexpr int kLocationWaitSeconds = 25;

const std::string kTextUserAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)";
const std::string kBytesUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
const std::string kFormContentType = "application/x-www-form-urlencoded";
const std::string kLocationAccept =
    "image/gif, image/x-xbitmap, image/jpeg, imagepeg, application/x-shockwave-flash, "
    "application/x-silverlight, */*";

// The headers RedirectLocation and QuickLocation send before any Referer.
void setLocationHeaders(HttpRequest& request) {
    // Set before the caller's Referer, which each location routine adds after this call.
    request.SetRequestHeader("User-Agent", kBytesUserAgent);
    request.SetRequestHeader("Accept-Language", "zh-cn");
    request.SetRequestHeader("Connection", "Keep-Alive");
    request.SetRequestHeader("Accept", kLocationAccept);
}

// Saturates instead of converting out of range, so a huge or infinite seconds value gives INT_MAX
// rather than an undefined int conversion.
int clampToInt(double value) {
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

}  // namespace

namespace detail {

// -1 keeps the time-outs already set, and below one second uses kFetchTimeouts; both wait 120 s.
// Otherwise send and receive both take the seconds: 2.5 gives 2500.0001 ms, truncated to 2500, and
// a wait of clampToInt(2.5000001) = 2.
FetchTiming fetchTiming(double seconds) {
    if (std::isnan(seconds)) {
        seconds = 0;
    }
    if (std::fabs(seconds + 1) < kTolerance) {
        return {std::nullopt, kDefaultWaitSeconds};
    }
    if (seconds < 1 - kTolerance) {
        return {kFetchTimeouts, kDefaultWaitSeconds};
    }
    // The tolerance also goes into the truncation, so that a value a hair below a whole
    // second counts as that second (and never as a wait of 0).
    int milliseconds = clampToInt(seconds * 1000 + kTolerance * 1000);
    return {Timeouts{kFetchTimeouts.resolve, kFetchTimeouts.connect, milliseconds, milliseconds},
            std::max(1, clampToInt(seconds + kTolerance))};
}

// The whole-second form of the rule above: 30 gives 30000 ms for send and receive and a wait of
// 30.
FetchTiming fetchTiming(int seconds) {
    if (seconds == -1) {
        return {std::nullopt, kDefaultWaitSeconds};
    }
    if (seconds < 1) {
        return {kFetchTimeouts, kDefaultWaitSeconds};
    }
    // Guards the multiplication: 3000000 exceeds INT_MAX / 1000 (2147483), so the time-out becomes
    // INT_MAX.
    int milliseconds = seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
    return {Timeouts{kFetchTimeouts.resolve, kFetchTimeouts.connect, milliseconds, milliseconds},
            seconds};
}

}  // namespace detail

// kResultPlatformText goes through ResponseText, and raw bytes come back unchanged. Any other kind
// is passed to DecodeReply as the wanted charset code, so NUL characters are removed rather than
// ending the text.
std::string HttpRequest::FetchText(const std::string& url, const FetchOptions& options) {
    fetch(url, options, true);
    if (options.resultKind == kResultPlatformText) {
        return ResponseText();
    }
    // Without a request object there is no body to read.
    if (!request_) {
        return {};
    }
    if (options.resultKind == kResultRawBytes) {
        return request_->ResponseBody();
    }
    return DecodeReply(request_->ResponseBody(), options.resultKind);
}

bool HttpRequest::FetchReply(const std::string& url, const FetchOptions& options) {
    fetch(url, options, true);
    return LastReplyReceived();
}

// Byte fetches use the older user agent and whole-second time-outs.
std::string HttpRequest::FetchBytes(const std::string& url, const FetchOptions& options) {
    fetch(url, options, false);
    return ResponseBody();
}

void HttpRequest::fetch(const std::string& url, const FetchOptions& options, bool textDefaults) {
    // Any post text or post bytes turns the request into a POST.
    bool hasBody = !options.postData.empty() || !options.postBytes.empty();
    std::string trimmed = detail::trimText(url);
    std::string opened = trimmed;
    // Asynchronous unless the caller asks otherwise; such a request is driven to its end by
    // WaitForResponse below.
    Open(hasBody ? "POST" : "GET", opened, !options.synchronous);

    // The referer is the address as the caller wrote it, without the scheme Open may add.
    SetRequestHeader("Referer", options.referer.empty() ? trimmed : options.referer);
    SetRequestHeader("Content-Type",
                     options.contentType.empty() ? kFormContentType : options.contentType);
    SetRequestHeader("User-Agent", !options.userAgent.empty() ? options.userAgent
                                   : textDefaults             ? kTextUserAgent
                                                              : kBytesUserAgent);

    // The caller's cookie wins. When it is empty, the cookie kept from an earlier reply is used
    // and written back into the caller's string.
    std::string cookie = options.cookie != nullptr ? *options.cookie : std::string();
    if (!storedCookie_.empty() && cookie.empty()) {
        cookie = storedCookie_;
        if (options.cookie != nullptr) {
            *options.cookie = cookie;
        }
    }
    // "-1" sets the Cookie header to an empty value instead of sending a cookie.
    if (cookie == "-1") {
        SetRequestHeader("Cookie", "");
    } else if (!cookie.empty()) {
        SetRequestHeader("Cookie", cookie);
    }

    // Text fetches keep fractions of a second. Byte fetches truncate toward zero first, with NaN
    // as 0, so 2.9 becomes 2.
    detail::FetchTiming timing =
        textDefaults ? detail::fetchTiming(options.timeout)
                     : detail::fetchTiming(clampToInt(
                           std::trunc(std::isnan(options.timeout) ? 0 : options.timeout)));
    // No time-outs (the -1 case) leaves the earlier ones in force.
    if (timing.timeouts) {
        const Timeouts& t = *timing.timeouts;
        SetTimeouts(t.resolve, t.connect, t.send, t.receive);
    }

    // An absent proxy or "-1" leaves the proxy setting alone. "IE" takes the http_proxy
    // environment variable, and an empty result falls back on libcurl's default.
    if (options.proxy && *options.proxy != "-1") {
        std::string proxy = *options.proxy;
        if (proxy == "IE") {
            const char* system = std::getenv("http_proxy");
            proxy = system != nullptr ? system : "";
        }
        platform::pumpEvents();
        SetProxy(proxy.empty() ? kProxyDefault : kProxyNamed, proxy, "");
    }

    Send(options.postData, options.postBytes);
    if (!options.synchronous) {
        WaitForResponse(timing.waitSeconds);
    }
    // Replaces the stored cookie with this reply's, even when the reply carried none.
    if (options.keepReplyCookies) {
        storedCookie_ = ReplyCookies();
    }
}

// Turns off automatic redirects so the first reply's Location header can be read. It answers with
// that header, or whatever GetResponseHeader gives when there is none.
std::string HttpRequest::RedirectLocation(std::string& url, bool synchronous,
                                          const std::string& referer) {
    Option(kOptionEnableRedirects, 0L);
    SetTimeouts(kLocationTimeouts.resolve, kLocationTimeouts.connect, kLocationTimeouts.send,
                kLocationTimeouts.receive);
    Open("GET", url, !synchronous);
    setLocationHeaders(*this);
    SetRequestHeader("Referer", referer.empty() ? detail::trimText(url) : referer);
    Send();
    if (!synchronous) {
        WaitForResponse(kLocationWaitSeconds);
    }
    return GetResponseHeader("Location");
}

// Always synchronous. It opens on the request object itself, so the address is only converted to
// wire text, and the disabled redirects and short time-outs stay on that object for later requests
// until changed.
std::string HttpRequest::QuickLocation(const std::string& url) {
    if (!request_) {
        return {};
    }
    // Straight on the request object: no scheme default, no trimming.
    request_->SetOption(kOptionEnableRedirects, 0L);
    request_->SetTimeouts(kLocationTimeouts);
    request_->Open("GET", detail::wireFromLocal(url), false);
    setLocationHeaders(*this);
    watched()->Send();
    return GetResponseHeader("Location");
}

}  // namespace tidewell::web
