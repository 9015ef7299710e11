/*
 * Wraps a shared CurlRequest so the rest of the program deals only in local text. Every outgoing
 * string goes through detail::wireFromLocal, and every header, status text or option string read
 * back goes through detail::localFromWire, while bodies pass as raw bytes. Each method first
 * checks request_; when CreateRequest has not run, it returns the empty value of its result. Send
 * and WaitForResponse go through watched(), which hands this object's stop flag to the platform
 * request just before use. The cookie helpers read the last reply's header block from
 * GetAllResponseHeaders and cut it with headerLines.
 */
#include "web/http_request.h"

#include <algorithm>

#include "platform/encoding.h"
#include "web/wire_text.h"

namespace tidewell::web {
namespace {

constexpr std::string_view kSetCookie = "Set-Cookie:";

// The charset parameter of a Content-Type value, when it names something iconv may know.
std::string charsetOf(std::string_view contentType) {
    // The search runs on a lower-cased copy, so "Charset=" matches too. The original is then
    // sliced at the same offset, which lines up because the transform maps byte to byte; 8 is the
    // length of "charset=". For "text/html; Charset=\"UTF-8\"" the opening quote is dropped and
    // the name stops at the closing quote, giving "UTF-8". Without "charset=" the result is the
    // empty text.
    std::string lower(contentType);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    auto at = lower.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    std::string_view rest = std::string_view(contentType).substr(at + 8);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        rest.remove_prefix(1);
    }
    std::string name;
    for (char c : rest) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == ':';
        // The name stops at the first byte outside letters, digits and "-_.:", such as ";" or a
        // quote, and at 40 bytes whatever follows.
        if (!allowed || name.size() >= 40) {
            break;
        }
        name += c;
    }
    return name;
}

// The lines of a header block split at CR LF, without a member after a final CR LF.
std::vector<std::string_view> headerLines(std::string_view all) {
    // Example: "A: 1\r\nB: 2\r\n" gives {"A: 1", "B: 2"}, while "A\r\n\r\nB" keeps the empty line
    // between as a member. Text without a final CR LF yields its tail as the last line.
    std::vector<std::string_view> lines;
    while (!all.empty()) {
        auto end = all.find("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(all);
            break;
        }
        lines.push_back(all.substr(0, end));
        all.remove_prefix(end + 2);
    }
    return lines;
}

}  // namespace

void HttpRequest::Renew() {
    // Dropping the old pointer first releases this object's share before a new platform request is
    // made; copies still holding the old one keep it. storedCookie_ and stopFlag_ are left as they
    // are.
    request_.reset();
    CreateRequest();
}

void HttpRequest::CreateRequest() {
    request_ = CurlRequest::Create();
}

void HttpRequest::Open(std::string_view method, std::string& url, bool asynchronous) {
    if (!detail::hasScheme(url)) {
        url.insert(0, "http://");
    }
    if (request_) {
        request_->Open(detail::wireFromLocal(method), detail::wireFromLocal(url), asynchronous);
    }
}

int HttpRequest::Status() const {
    return request_ ? request_->Status() : 0;
}

std::string HttpRequest::StatusText() const {
    return request_ ? detail::localFromWire(request_->StatusText()) : std::string();
}

std::string HttpRequest::ResponseText() const {
    // No request, or a last request that got no HTTP reply, gives the empty text rather than a
    // decoding of a stale or empty body.
    if (!request_ || !request_->ReplyReceived()) {
        return {};
    }
    const std::string& body = request_->ResponseBody();
    std::string charset = charsetOf(request_->GetResponseHeader("Content-Type"));
    // Without a charset in Content-Type the body is read as UTF-8. Otherwise
    // platform::convertLenient converts it from the named charset into GB18030.
    if (charset.empty()) {
        return platform::localFromUtf8(body);
    }
    return platform::convertLenient(body, charset.c_str(), "GB18030");
}

std::string HttpRequest::ResponseBody() const {
    return request_ ? request_->ResponseBody() : std::string();
}

std::string HttpRequest::TakeResponseBody() {
    return request_ ? request_->TakeResponseBody() : std::string();
}

std::istringstream HttpRequest::ResponseStream() const {
    return std::istringstream(ResponseBody());
}

OptionValue HttpRequest::Option(int index) const {
    if (!request_) {
        return {};
    }
    OptionValue current = request_->GetOption(index);
    // String option values arrive in wire form and are turned into local text; numeric values pass
    // unchanged.
    if (auto* text = std::get_if<std::string>(&current)) {
        *text = detail::localFromWire(*text);
    }
    return current;
}

OptionValue HttpRequest::Option(int index, const OptionValue& value) {
    if (!request_) {
        return {};
    }
    // Only string values need converting to wire form. Reading back through the getter returns
    // what the platform request holds after the set, in local text.
    if (const auto* text = std::get_if<std::string>(&value)) {
        request_->SetOption(index, detail::wireFromLocal(*text));
    } else {
        request_->SetOption(index, value);
    }
    return Option(index);
}

void HttpRequest::SetProxy(int setting, const std::string& server, const std::string& bypass) {
    if (request_) {
        request_->SetProxy(setting, detail::wireFromLocal(server), detail::wireFromLocal(bypass));
    }
}

void HttpRequest::SetCredentials(const std::string& user, const std::string& password, int flags) {
    if (request_) {
        request_->SetCredentials(detail::wireFromLocal(user), detail::wireFromLocal(password),
                                 flags);
    }
}

void HttpRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    if (request_) {
        request_->SetRequestHeader(detail::wireFromLocal(name), detail::wireFromLocal(value));
    }
}

std::string HttpRequest::GetResponseHeader(const std::string& name) const {
    if (!request_) {
        return {};
    }
    return detail::localFromWire(request_->GetResponseHeader(detail::wireFromLocal(name)));
}

std::string HttpRequest::GetAllResponseHeaders() const {
    return request_ ? detail::localFromWire(request_->GetAllResponseHeaders()) : std::string();
}

CurlRequest* HttpRequest::watched() {
    // Copies share request_ but each has its own stopFlag_, so the flag is handed over on every
    // send and wait. The shared request then watches the flag of whichever copy is using it.
    if (request_) {
        request_->SetStopFlag(stopFlag_);
    }
    return request_.get();
}

void HttpRequest::Send(const std::string& bodyText, const std::string& bodyBytes) {
    CurlRequest* request = watched();
    if (request == nullptr) {
        return;
    }
    // The raw bytes win over the text, and only the text is converted to wire form. With neither,
    // the request goes out without a body.
    if (!bodyBytes.empty()) {
        request->Send(bodyBytes);
    } else if (!bodyText.empty()) {
        request->Send(detail::wireFromLocal(bodyText));
    } else {
        request->Send();
    }
}

bool HttpRequest::WaitForResponse(int seconds) {
    CurlRequest* request = watched();
    // False when there is no request, when the wait itself fails, or when it ends without an HTTP
    // reply.
    return request != nullptr && request->WaitForResponse(seconds) && request->ReplyReceived();
}

void HttpRequest::Abort() {
    if (request_) {
        request_->Abort();
    }
}

void HttpRequest::SetTimeouts(int resolve, int connect, int send, int receive) {
    if (request_) {
        // Example: SetTimeouts(1234) passes {1234, 1234, 1234, 1234}, and SetTimeouts(10, 20)
        // passes {10, 20, 10, 10}.
        request_->SetTimeouts({resolve, connect > 0 ? connect : resolve, send > 0 ? send : resolve,
                               receive > 0 ? receive : resolve});
    }
}

void HttpRequest::SetClientCertificate(const std::string& certificate) {
    if (request_) {
        // The path is passed on as UTF-8, not through the wire conversion the other setters use.
        request_->SetClientCertificate(platform::utf8FromLocal(certificate));
    }
}

void HttpRequest::SetAutoLogonPolicy(int policy) {
    if (request_) {
        request_->SetAutoLogonPolicy(policy);
    }
}

std::string HttpRequest::GetCookie(const std::string& name) const {
    std::string all = GetAllResponseHeaders();
    // The value ends at the next ";" or at the end of its line, so a cookie without
    // attributes has its value too and a value never runs into the next header.
    for (std::string marker : {"Set-Cookie: ", "Set-Cookie:"}) {
        // The marker with a blank after the colon is tried first, then the one without. Each is
        // searched for its first match only, and an empty value there moves on to the next marker.
        // Example: "Set-Cookie: sid=ab; path=/\r\n" with name "sid" gives "ab".
        marker += name;
        marker += '=';
        auto at = all.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        auto start = at + marker.size();
        auto end = all.find_first_of(";\r", start);
        // When no ";" or CR follows, npos as the length takes the rest of the text.
        std::string value = all.substr(start, end == std::string::npos ? end : end - start);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

std::string HttpRequest::SetCookieLines() const {
    std::string all = GetAllResponseHeaders();
    std::string kept;
    for (std::string_view line : headerLines(all)) {
        // The prefix test is case-sensitive and needs the line to start with the header name.
        if (line.starts_with(kSetCookie)) {
            kept += line;
            kept += "\r\n";
        }
    }
    return kept;
}

std::string HttpRequest::ClearCookies() {
    storedCookie_.clear();
    return {};
}

void HttpRequest::Reset() {
    // A new platform request comes first, then the stored cookie is emptied; the stop flag stays.
    Renew();
    ClearCookies();
}

std::string HttpRequest::ReplyCookies() const {
    std::string lines = SetCookieLines();
    std::string cookies;
    for (std::string_view line : headerLines(lines)) {
        // Every line from SetCookieLines starts with kSetCookie, so the prefix is cut without
        // checking; one blank after the colon is dropped as well.
        line.remove_prefix(kSetCookie.size());
        if (line.starts_with(' ')) {
            line.remove_prefix(1);
        }
        cookies += line;
        cookies += "; ";
    }
    return cookies;
}

bool HttpRequest::LastReplyReceived() const {
    return request_ && request_->ReplyReceived();
}

bool HttpRequest::LastFetchStopped() const {
    return request_ && request_->Stopped();
}

}  // namespace tidewell::web
