#pragma once

#include <functional>
#include <string>

#include "collect/run_observer.h"

// The texts a run shows people, in the window's label and message box and on the terminal,
// and the words for a failure. Local text unless a function says otherwise.
namespace tidewell::collect {

// "(count:position) address"
std::string AddressLabel(int position, int count, const std::string& address);
// "(count:position) page 页：title"
std::string PageLabel(const PageEvent& page);

// What the run came to, first line first: "采集已停止！" for a run a stop ended, "采集完成，但有
// N 个地址失败：" (or "采集完成，但有 N 个文件无法写入：") for one with failures, and exactly
// "采集完成！" for one with nothing wrong; then a line "采集失败：<address>（<reason>）" per
// address that failed, "无法写入：<path>" per file that could not be written and, when a stop
// left addresses out, "已停止：<n> 个地址未采集"; CR LF between lines.
std::string EndMessage(const RunResult& result);
// The same message a line at a time, without the CR LF between them: a run of a long list may
// have a line for each of its addresses.
void EndMessageLines(const RunResult& result, const std::function<void(const std::string&)>& line);

// Nothing went wrong: no stop, no failure.
bool WentWell(const RunResult& result);

// Why an address or a file failed, in words for scripts and logs (UTF-8, English).
std::string FailureReason(const Failure& failure);

}  // namespace tidewell::collect
