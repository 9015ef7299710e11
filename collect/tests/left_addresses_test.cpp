// The members a stop left: past the ones held in memory they wait in a scratch file, and the
// run's end message and every walk of them are what they are with all of them in memory.

#include "collect/left_addresses.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collect/run_observer.h"
#include "collect/run_texts.h"
#include "platform/files.h"

namespace tidewell::collect {
namespace {

namespace fs = std::filesystem;

// Some addresses are long enough to lie across the pieces the scratch file is read back in.
LeftAddress leftNumber(int n) {
    return {n * 2 + 1, n % 9 == 0 ? "http://news.example/" + std::string(70000 + n, 'a')
                                  : "http://news.example/gn/" + std::to_string(n) + ".html"};
}

std::vector<LeftAddress> walk(const LeftAddresses& list) {
    return std::vector<LeftAddress>(list.begin(), list.end());
}

class LeftAddressesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tw-left-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string folder() const { return platform::localPath(folder_) + "/"; }

    fs::path folder_;
};

TEST_F(LeftAddressesTest, ALongListComesBackInOrderAsIfInMemory) {
    const struct {
        const char* name;
        int left;
        int workers;
    } cases[] = {
        {"none", 0, 1},
        {"as many as memory holds", 3, 1},
        {"many, spilled", 500, 1},
        {"many, from three workers", 500, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult inMemory;
        inMemory.stopped = true;
        inMemory.left = LeftAddresses(100000);
        // Each worker leaves every third member, in list order.
        std::vector<LeftAddresses> workers;
        for (int w = 0; w < c.workers; ++w) {
            workers.emplace_back(3);
            workers.back().SpillInto(folder());
        }
        for (int n = 0; n < c.left; ++n) {
            inMemory.left.push_back(leftNumber(n));
            workers[static_cast<size_t>(n % c.workers)].push_back(leftNumber(n));
        }
        RunResult spilled;
        spilled.stopped = true;
        spilled.left = c.workers == 1 ? std::move(workers.front())
                                      : LeftAddresses::MergedByPosition(workers, folder());
        workers.clear();
        EXPECT_EQ(spilled.left.size(), static_cast<size_t>(c.left));
        EXPECT_EQ(walk(spilled.left), walk(inMemory.left));
        EXPECT_EQ(walk(spilled.left), walk(spilled.left));
        EXPECT_EQ(EndMessage(spilled), EndMessage(inMemory));
        spilled = RunResult();
        // Nothing of the scratch files is left in the folder.
        EXPECT_TRUE(fs::is_empty(folder_));
    }
}

}  // namespace
}  // namespace tidewell::collect
