#pragma once

#include <string>

namespace tidewell::cli {

// How reading a command line ends the program at once. Set for --help, --version and every
// error: print message and exit with exitCode.
struct EarlyExit {
    bool exitNow = false;
    int exitCode = 0;
    std::string message;
};

}  // namespace tidewell::cli
