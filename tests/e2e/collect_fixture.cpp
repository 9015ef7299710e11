#include "tests/e2e/collect_fixture.h"

#include <unistd.h>

#include <fstream>

namespace tidewell::testing {

void CollectorTest::SetUp() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = std::filesystem::temp_directory_path() /
            ("tw-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" +
             test->name());
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
}

void CollectorTest::TearDown() {
    std::filesystem::remove_all(work_);
}

std::string CollectorTest::writeList(const std::vector<std::string>& addresses) {
    std::ofstream file(work_ / "list.txt", std::ios::binary);
    for (const std::string& address : addresses) {
        file << address << "\n";
    }
    return (work_ / "list.txt").string();
}

std::vector<std::string> CollectorTest::env(const tools::FakePortalProcess& portal) const {
    return {"http_proxy=" + portal.proxyUrl(), "no_proxy=", "NO_PROXY="};
}

ProcessResult CollectorTest::collect(const tools::FakePortalProcess& portal,
                                     const std::string& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"--save-dir", (work_ / folder).string()});
    return RunProcess(TIDEWELL_COLLECT_PATH, args, env(portal));
}

}  // namespace tidewell::testing
