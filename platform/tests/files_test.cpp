#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/encoding.h"
#include "platform/event_pump.h"

namespace tidewell::platform {
namespace {

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
    auto dir = std::filesystem::temp_directory_path() / ("tw-files-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::string folder = localPath(dir) + local("/保存目录/子");
    ASSERT_TRUE(createDirectories(folder));
    EXPECT_TRUE(isDirectory(folder));
    const std::string file = folder + local("/标题.txt");
    ASSERT_TRUE(writeFileAtomic(file, "old"));
    ASSERT_TRUE(writeFileAtomic(file, std::string("new\r\n\0x", 7)));
    EXPECT_EQ(readWholeFile(file), std::string("new\r\n\0x", 7));
    EXPECT_TRUE(std::filesystem::exists(dir / "保存目录" / "子" / "标题.txt"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(fsPath(folder))) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(readWholeFile(folder + "/missing").has_value());
    EXPECT_FALSE(writeFileAtomic(folder + "/no/such/dir/f", "x"));
    std::filesystem::remove_all(dir);
}

// A process id that no running process has: a child that has ended and been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(Files, OnlyTheProgramsOwnTemporariesOfEndedProcessesAreRemoved) {
    auto dir = std::filesystem::temp_directory_path() / ("tw-stale-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string ended = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".tidewell-tmp-" + ended + "-0123456789abcdef", true},
        {".tidewell-tmp-" + self + "-0123456789abcdef", false},  // a write going on
        {".tidewell-tmp-" + ended + "-0123456789abcde", false},  // one digit short
        {".tidewell-tmp-" + ended + "-0123456789ABCDEF", false},
        {".tidewell-tmp-" + ended + "-0123456789abcdef.txt", false},
        {".tidewell-tmp--0123456789abcdef", false},
        // What other programs, or older copies of this one, leave: never ours to remove.
        {"my-notes.txt.tmp999999-12345", false},
        {"budget.tmp4000000-1", false},
        {"标题.txt.tmp" + ended + "-42", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFileAtomic(localPath(dir / c.name), "x")) << c.name;
    }
    EXPECT_EQ(removeStaleTemporaries(localPath(dir)), 1);
    for (const Case& c : cases) {
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
    }
    // The temporary of a whole-file write is such a name, and goes once the write is done.
    EXPECT_TRUE(temporaryOwner(".tidewell-tmp-" + ended + "-0123456789abcdef").has_value());
    EXPECT_FALSE(temporaryOwner("budget.tmp4000000-1").has_value());
    std::filesystem::remove_all(dir);
}

// A scratch file leaves no name in its folder, reads back what was appended at any offset, and
// is not made where there is no folder.
TEST(Files, TemporaryFileIsNamelessAndReadsBack) {
    auto dir =
        std::filesystem::temp_directory_path() / ("tw-scratch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        TemporaryFile file(localPath(dir));
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        const std::string big(200000, 'x');
        ASSERT_TRUE(file.Append("head"));
        ASSERT_TRUE(file.Append(big));
        ASSERT_TRUE(file.Append(std::string("\0tail", 5)));
        EXPECT_EQ(file.Size(), 4 + big.size() + 5);
        std::string read = "kept:";
        ASSERT_TRUE(file.ReadAt(0, 4, read));
        EXPECT_EQ(read, "kept:head");
        read.clear();
        // Past the end only what is there comes back.
        ASSERT_TRUE(file.ReadAt(4 + big.size() - 1, 100, read));
        EXPECT_EQ(read, std::string("x\0tail", 6));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    TemporaryFile nowhere(localPath(dir / "missing"));
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_FALSE(nowhere.Append("x"));
    std::filesystem::remove_all(dir);
}

TEST(EventPump, HooksAreCalledAndRestored) {
    int pumps = 0;
    {
        ScopedEventPump scoped([&] { ++pumps; });
        pumpEvents();
        pumpEvents();
    }
    pumpEvents();
    EXPECT_EQ(pumps, 2);

    int slept = 0;
    auto previous = setSleepHook([&](int ms) { slept += ms; });
    sleepMs(10);
    sleepMs(10);
    setSleepHook(previous);
    EXPECT_EQ(slept, 20);
}

}  // namespace
}  // namespace tidewell::platform
