#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/early_exit.h"

namespace tidewell::cli {

// A refusal: exit status 2 and one line, "program: ..." with `says` in it.
inline void ExpectRefusal(const EarlyExit& ended, const std::string& program,
                          const std::string& says) {
    EXPECT_TRUE(ended.exitNow);
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_TRUE(ended.message.starts_with(program + ": ")) << ended.message;
    EXPECT_NE(ended.message.find(says), std::string::npos) << ended.message;
    EXPECT_EQ(std::count(ended.message.begin(), ended.message.end(), '\n'), 1) << ended.message;
}

}  // namespace tidewell::cli
