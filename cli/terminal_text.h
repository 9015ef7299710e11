#pragma once

#include <string>
#include <string_view>

namespace tidewell::cli {

// UTF-8 text as it may reach a terminal: a control character (C0, DEL or C1) shows as U+FFFD,
// so that no text from the network or a list can move the cursor or send the terminal commands.
std::string TerminalSafe(std::string_view utf8);

}  // namespace tidewell::cli
