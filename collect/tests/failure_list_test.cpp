// A run's failures in the order they came, however many: past the ones held in memory they go
// to a scratch file and come back whole.

#include "collect/failure_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tidewell::collect {
namespace {

namespace fs = std::filesystem;

// The n-th failure of a test: every field differs from the one before, and some texts are long
// enough to lie across the pieces the scratch file is read back in.
Failure failureNumber(int n) {
    Failure f;
    f.kind = static_cast<FailureKind>(n % 5);
    f.code = 400 + n;
    f.position = n / 2 + 1;
    f.address = "http://news.example/gn/" + std::to_string(n) + ".html";
    f.url = n % 7 == 0 ? std::string(70000 + n, 'u') : "";
    f.page = n % 3;
    f.path = n % 5 == 4 ? "/out/" + std::string(n % 11, '\xB1') + ".txt" : "";
    return f;
}

std::vector<Failure> walk(const FailureList& list) {
    return std::vector<Failure>(list.begin(), list.end());
}

class FailureListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tw-failures-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string folder() const { return platform::localPath(folder_) + "/"; }

    fs::path folder_;
};

TEST_F(FailureListTest, EveryFailureComesBackInOrder) {
    struct Case {
        const char* name;
        int failures;
        bool spill;    // a folder for the scratch file
        bool missing;  // ... that does not exist
    };
    const Case cases[] = {
        {"none", 0, true, false},
        {"fewer than memory holds", 2, true, false},
        {"as many as memory holds", 3, true, false},
        {"many, spilled", 300, true, false},
        {"many, without a folder", 300, false, false},
        {"many, the folder missing", 300, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailureList list(3);
        if (c.spill) {
            list.SpillInto(c.missing ? folder() + "missing/" : folder());
        }
        std::vector<Failure> want;
        for (int n = 0; n < c.failures; ++n) {
            want.push_back(failureNumber(n));
            list.push_back(failureNumber(n));
        }
        EXPECT_EQ(list.size(), want.size());
        EXPECT_EQ(list.empty(), want.empty());
        EXPECT_EQ(walk(list), want);
        // Walked again, and after a move, the same.
        const FailureList moved = std::move(list);
        EXPECT_EQ(walk(moved), want);
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(walk(list).empty());
        if (!want.empty()) {
            EXPECT_EQ(moved.front(), want.front());
        }
        // Nothing of the scratch file is left in the folder.
        EXPECT_TRUE(fs::is_empty(folder_));
    }
}

// Workers' failures, each worker's in list order, merge into list order; failures of one
// position keep the order they came in, as a stable sort of them all would give.
TEST_F(FailureListTest, MergedByPositionIsInListOrder) {
    std::vector<FailureList> workers;
    std::vector<Failure> all;
    for (int worker = 0; worker < 3; ++worker) {
        workers.emplace_back(2);
        workers.back().SpillInto(folder());
        for (int n = worker; n < 200; n += 3 + worker) {
            Failure f = failureNumber(n);
            f.position = n;
            workers.back().push_back(f);
            all.push_back(f);
            f.page = 99;  // a second failure of the same position
            workers.back().push_back(f);
            all.push_back(f);
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Failure& a, const Failure& b) { return a.position < b.position; });
    const FailureList merged = FailureList::MergedByPosition(workers, folder());
    EXPECT_EQ(merged.size(), all.size());
    EXPECT_EQ(walk(merged), all);
}

}  // namespace
}  // namespace tidewell::collect
