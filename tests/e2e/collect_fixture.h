#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tools/fakeportal_process.h"

namespace tidewell::testing {

// A scratch folder of its own for each test, and tidewell-collect run against a portal
// stand-in through http_proxy.
class CollectorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // list.txt in the scratch folder, one address a line; its path.
    std::string writeList(const std::vector<std::string>& addresses);
    std::vector<std::string> env(const tools::FakePortalProcess& portal) const;
    // tidewell-collect --save-dir <scratch>/folder args...
    ProcessResult collect(const tools::FakePortalProcess& portal, const std::string& folder,
                          std::vector<std::string> args);

    std::filesystem::path work_;
};

}  // namespace tidewell::testing
