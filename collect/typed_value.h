#pragma once

#include <string>

#include "collect/settings_table.h"

namespace tidewell::collect {

// The longest pause: its milliseconds must fit the wait's int.
inline constexpr double kLongestDelaySeconds = 2147483.647;
// The highest request rate a run takes, a second.
inline constexpr double kMostRequestRate = 100000;

// Why a text typed for a setting of this kind cannot be taken (such as "needs a whole number"),
// or empty when it can. Numbers are whole numbers (seconds: digits with one "."), full-width
// digits as the window reads them, blanks around them, nothing else; 全部 where the kind allows
// it. The text is local text.
std::string TypedValueProblem(SettingKind kind, const std::string& localText);

}  // namespace tidewell::collect
