// A run's failures in the order they came, the members a stop left and what became of each
// address, however many: past the ones held in memory they go to a scratch file and come back
// whole.

#include "collect/failure_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collect/address_results.h"
#include "collect/left_addresses.h"
#include "collect/run_observer.h"
#include "collect/run_texts.h"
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

// Some addresses are long enough to lie across the pieces the scratch file is read back in.
LeftAddress leftNumber(int n) {
    return {n * 2 + 1, n % 9 == 0 ? "http://news.example/" + std::string(70000 + n, 'a')
                                  : "http://news.example/gn/" + std::to_string(n) + ".html"};
}

std::vector<LeftAddress> walk(const LeftAddresses& list) {
    return std::vector<LeftAddress>(list.begin(), list.end());
}

// The members a stop left, like the failures: the run's end message and every walk of them are
// what they are with all of them in memory.
using LeftAddressesTest = FailureListTest;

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

// The n-th address of a test: every field differs from the one before; some have files, some
// failed, and some texts are long enough to lie across the pieces read back.
AddressResult addressNumber(int n) {
    AddressResult a;
    a.position = n + 1;
    a.address = "http://news.example/gn/" + std::to_string(n) + ".html";
    a.key = {"gn", n % 4 == 0 ? "" : "id" + std::to_string(n)};
    a.title = n % 9 == 0 ? std::string(70000 + n, '\xB1') : "title " + std::to_string(n);
    a.pages = n;
    a.records = 2 * n;
    a.kept = n / 2;
    for (int f = 0; f < n % 3; ++f) {
        a.files.push_back({"/out/" + std::to_string(n) + "-" + std::to_string(f) + ".txt",
                           static_cast<std::uintmax_t>(n) << 33});
    }
    a.failed = n % 5 == 1;
    if (a.failed) {
        a.failure = failureNumber(n);
    }
    a.stopped = n % 7 == 2;
    a.complete = n % 2 == 0;
    a.updated = n % 3 == 0;
    a.fresh = -n;
    return a;
}

TEST_F(FailureListTest, EveryAddressResultComesBackWhole) {
    const struct {
        const char* name;
        int addresses;
        int workers;
    } cases[] = {
        {"none", 0, 1},
        {"as many as memory holds", 3, 1},
        {"many, spilled", 400, 1},
        {"many, from three workers", 400, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AddressResult> want;
        std::vector<AddressResults> workers;
        for (int w = 0; w < c.workers; ++w) {
            workers.emplace_back(3);
            workers.back().SpillInto(folder());
        }
        for (int n = 0; n < c.addresses; ++n) {
            want.push_back(addressNumber(n));
            workers[static_cast<size_t>(n % c.workers)].push_back(addressNumber(n));
        }
        {
            const AddressResults results =
                c.workers == 1 ? std::move(workers.front())
                               : AddressResults::MergedByPosition(workers, folder());
            workers.clear();
            EXPECT_EQ(results.size(), want.size());
            EXPECT_EQ(std::vector<AddressResult>(results.begin(), results.end()), want);
            // And again: every walk reads the scratch file from its start.
            EXPECT_EQ(std::vector<AddressResult>(results.begin(), results.end()), want);
        }
        EXPECT_TRUE(fs::is_empty(folder_));
    }
}

}  // namespace
}  // namespace tidewell::collect
