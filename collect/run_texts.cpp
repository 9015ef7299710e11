/*
 * Builds the texts a run shows: labels prefixed by count and position, English UTF-8 failure
 * reasons, and the end message. EndMessageLines decides the lines and hands each to a callback;
 * EndMessage only joins them, so both front-ends get the same lines.
 */
#include "collect/run_texts.h"

#include "platform/encoding.h"

namespace tidewell::collect {
namespace {

// Position 3 of 10 gives "(10:3) ", count first.
std::string prefix(int position, int count) {
    std::string text = "(";
    text += std::to_string(count);
    text += ':';
    text += std::to_string(position);
    text += ") ";
    return text;
}

// Page 0 stands for the article page, any other for a comment page.
std::string where(const Failure& failure) {
    return failure.page > 0 ? " on comment page " + std::to_string(failure.page)
                            : " on the article page";
}

}  // namespace

std::string FailureReason(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::NoReply:
            return "no reply" + where(failure) + ", also after two retries";
        case FailureKind::HttpStatus:
            return "HTTP status " + std::to_string(failure.code) + where(failure);
        case FailureKind::ServiceError:
            return "the comment service answered code " + std::to_string(failure.code) +
                   where(failure) + ", also after two retries";
        case FailureKind::NoThread:
            return "the page names no comment thread";
        case FailureKind::FileUnwritable:
            // The path is local text, so it is turned into UTF-8 like the rest.
            return "cannot write " + platform::utf8FromLocal(failure.path);
    }
    // Reached only for a kind value outside the listed ones.
    return "failed";
}

std::string AddressLabel(int position, int count, const std::string& address) {
    return prefix(position, count) + address;
}

std::string PageLabel(const PageEvent& page) {
    // Static, so the word is turned into local text once, not for every page.
    static const std::string pageWord = platform::local(" 页：");
    return prefix(page.position, page.count) + std::to_string(page.page) + pageWord + page.title;
}

bool WentWell(const RunResult& result) {
    return !result.stopped && result.failures.empty();
}

void EndMessageLines(const RunResult& result, const std::function<void(const std::string&)>& line) {
    static const std::string done = platform::local("采集完成！");
    static const std::string stoppedRun = platform::local("采集已停止！");
    static const std::string doneBut = platform::local("采集完成，但有 ");
    static const std::string addressesFailed = platform::local(" 个地址失败：");
    static const std::string filesFailed = platform::local(" 个文件无法写入：");
    static const std::string fetchFailed = platform::local("采集失败：");
    static const std::string writeFailed = platform::local("无法写入：");
    static const std::string open = platform::local("（");
    static const std::string close = platform::local("）");
    static const std::string stopped = platform::local("已停止：");
    static const std::string addressesLeft = platform::local(" 个地址未采集");
    // Only failures other than unwritable files count as failed addresses; the bool adds 1 or 0
    // per failure.
    size_t failedAddresses = 0;
    for (const Failure& failure : result.failures) {
        failedAddresses += failure.kind != FailureKind::FileUnwritable;
    }
    // A stop wins over failures, and failed addresses over files: two address failures and one
    // file give the address headline, though the file still gets its line below. The file headline
    // comes only when every failure is a file, so the whole count is theirs.
    if (result.stopped) {
        line(stoppedRun);
    } else if (failedAddresses > 0) {
        line(doneBut + std::to_string(failedAddresses) + addressesFailed);
    } else if (!result.failures.empty()) {
        line(doneBut + std::to_string(result.failures.size()) + filesFailed);
    } else {
        line(done);
    }
    for (const Failure& failure : result.failures) {
        if (failure.kind != FailureKind::FileUnwritable) {
            // The reason comes in UTF-8 and is turned into local text to join the line.
            line(fetchFailed + failure.address + open + platform::local(FailureReason(failure)) +
                 close);
        }
    }
    for (const Failure& failure : result.failures) {
        if (failure.kind == FailureKind::FileUnwritable) {
            // The path is already local text, so it goes in unchanged.
            line(writeFailed + failure.path);
        }
    }
    if (result.stopped && !result.left.empty()) {
        line(stopped + std::to_string(result.left.size()) + addressesLeft);
    }
}

std::string EndMessage(const RunResult& result) {
    std::string message;
    bool first = true;
    // CR LF goes only between lines, never before the first or after the last.
    EndMessageLines(result, [&](const std::string& line) {
        if (!first) {
            message += "\r\n";
        }
        first = false;
        message += line;
    });
    return message;
}

}  // namespace tidewell::collect
