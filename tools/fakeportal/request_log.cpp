/*
 * Turns a raw request head into one log line and appends it, optionally with a time stamp, to a
 * file. write formats outside its lock and holds the mutex only for the write and flush, so lines
 * of concurrent requests never interleave.
 */
#include "tools/fakeportal/request_log.h"

namespace tidewell::fakeportal {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Walks the head line by line and drops a CR before each LF, so "GET /a HTTP/1.1\r\nHost:  x
// \r\n\r\n" gives "GET /a | Host: x". The first empty line ends the head, so any body bytes after
// it are left out.
std::string formatRequestLogLine(std::string_view rawHead) {
    std::string line;
    bool first = true;
    while (!rawHead.empty()) {
        const auto end = rawHead.find('\n');
        std::string_view text = rawHead.substr(0, end);
        rawHead = end == std::string_view::npos ? std::string_view() : rawHead.substr(end + 1);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if (first) {
            first = false;
            // Only a last word starting with HTTP/ is cut, so a request line without a version
            // stays whole.
            if (auto space = text.rfind(' ');
                space != std::string_view::npos && text.substr(space + 1, 5) == "HTTP/") {
                text = text.substr(0, space);
            }
            line += text;
            continue;
        }
        if (text.empty()) {
            break;
        }
        if (text.front() == ' ' || text.front() == '\t') {
            line += ' ';
            line += trimmed(text);
            continue;
        }
        const auto colon = text.find(':');
        line += " | ";
        // A line without a colon is logged whole after its separator.
        if (colon == std::string_view::npos) {
            line += text;
            continue;
        }
        line += text.substr(0, colon);
        line += ": ";
        line += trimmed(text.substr(colon + 1));
    }
    return line;
}

std::string formatLogTime(std::chrono::system_clock::time_point time) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    char text[32];
    // Splits microseconds into whole seconds and six zero-padded digits.
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return text;
}

RequestLog::RequestLog(const std::string& path, bool times)
    : times_(times), file_(std::fopen(path.c_str(), "wb")) {}

void RequestLog::write(std::string_view rawHead) {
    if (!file_) {
        return;
    }
    // The time is taken before formatting and before waiting for the lock, so contention does not
    // shift it.
    const auto came = std::chrono::system_clock::now();
    std::string line = formatRequestLogLine(rawHead);
    line.push_back('\n');
    if (times_) {
        line.insert(0, formatLogTime(came) + " ");
    }
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
}

}  // namespace tidewell::fakeportal
