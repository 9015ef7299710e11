#pragma once

#include <string>
#include <string_view>

namespace tidewell::cli {

// The widest a help line may be, in terminal columns.
inline constexpr int kHelpWidth = 80;

// The columns a UTF-8 text takes on a terminal: East Asian wide characters take two.
int DisplayWidth(std::string_view utf8);

// The text with its blanks made no-break, so that help keeps it on one line.
std::string NoBreak(std::string_view text);

// Text wrapped at its blanks into lines of at most kHelpWidth columns, the first starting at
// column `first` (the caller has written that much of it), the others after `indent` blanks;
// ends in a line break.
std::string Wrapped(std::string_view text, int first, int indent);

// One option's help: `names` after `indent` blanks, its description from column `column`
// (on the next line when the names reach it), wrapped.
std::string OptionHelp(std::string_view names, std::string_view description, int indent,
                       int column);

}  // namespace tidewell::cli
