/*
 * Tests FolderLock::TryTake on a scratch folder named after the process id, which SetUp makes
 * fresh and TearDown removes. One case checks that a live lock refuses a second taker in the same
 * process and that the Refusal names this process. It also checks that a moved lock stays held and
 * that nothing is left in the folder afterwards. A forked child holds the lock until the parent
 * lets it finish, and a folder that does not exist is refused with the system's error text, held
 * false and holder 0.
 */
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"

namespace tidewell::platform {
namespace {

class FolderLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tw-folder-lock-" + std::to_string(::getpid()));
        // A folder of the same name can be left behind by an earlier process that had the same id,
        // so it is cleared before the test creates it.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(FolderLockTest, OneHolderAtATimeAndTheRefusalNamesIt) {
    const std::string folder = localPath(dir_);
    {
        std::optional<FolderLock> first = FolderLock::TryTake(folder);
        ASSERT_TRUE(first);
        FolderLock::Refusal refusal;
        EXPECT_FALSE(FolderLock::TryTake(folder, &refusal));
        EXPECT_TRUE(refusal.held);
        EXPECT_EQ(refusal.holder, ::getpid());
        // Moving empties first, but the lock stays held through moved until the end of the block,
        // so another TryTake is still refused here.
        FolderLock moved = std::move(*first);
        EXPECT_FALSE(FolderLock::TryTake(folder));
    }
    // This lock is a temporary that is released at the end of the statement, before the folder is
    // checked for leftovers.
    EXPECT_TRUE(FolderLock::TryTake(folder));
    // Nothing is left in the folder for it.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(FolderLockTest, AnotherProcessHoldsItUntilItEnds) {
    const std::string folder = localPath(dir_);
    // The ready pipe carries the child's 'y' or 'n' to the parent. The child then blocks reading
    // finish until the parent writes, so it keeps the lock while the parent checks the refusal.
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so that the forked copy of the test runs no destructors or
    // exit handlers.
    if (child == 0) {
        std::optional<FolderLock> held = FolderLock::TryTake(folder);
        const char byte = held ? 'y' : 'n';
        char wait = 0;
        const bool told = ::write(ready[1], &byte, 1) == 1;
        ::_exit(told && ::read(finish[0], &wait, 1) >= 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    FolderLock::Refusal refusal;
    EXPECT_FALSE(FolderLock::TryTake(folder, &refusal));
    EXPECT_EQ(refusal.holder, child);
    ASSERT_EQ(::write(finish[1], "x", 1), 1);
    // Waiting for the child's exit ensures that its lock has gone with the process before TryTake
    // is tried again.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(FolderLock::TryTake(folder));
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) {
        ::close(fd);
    }
}

TEST_F(FolderLockTest, AFolderThatIsNotThereIsRefusedInTheSystemsWords) {
    FolderLock::Refusal refusal;
    EXPECT_FALSE(FolderLock::TryTake(localPath(dir_ / "missing"), &refusal));
    EXPECT_FALSE(refusal.held);
    EXPECT_EQ(refusal.holder, 0);
    EXPECT_EQ(refusal.reason, "No such file or directory");
}

}  // namespace
}  // namespace tidewell::platform
