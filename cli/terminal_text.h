#pragma once

#include <string>
#include <string_view>

namespace tidewell::cli {

// UTF-8 text as it may reach a terminal: a control character (C0, DEL or C1) shows as U+FFFD,
// so that no text from the network or a list can move the cursor or send the terminal commands.
std::string TerminalSafe(std::string_view utf8);

// The same for text of many lines (an export, a JSON listing): tabs, line feeds and a carriage
// return right before a line feed stay; every other control character shows as U+FFFD.
std::string TerminalSafeLines(std::string_view utf8);

}  // namespace tidewell::cli
