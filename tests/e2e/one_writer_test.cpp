// One writer per save folder and archive: a second run that would write where another run
// writes is refused with one line before it fetches anything, and the folder and archive are
// checked before the first fetch.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folder_lock.h"
#include "tests/e2e/collect_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/folder.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ProcessResult;
using testing::RunProcess;

class OneWriter : public testing::CollectorTest {
  protected:
    // Every fetch of a refused run would fail: this proxy answers nobody.
    std::vector<std::string> deadProxy() const {
        return {"http_proxy=http://127.0.0.1:9", "no_proxy=", "NO_PROXY="};
    }
    ProcessResult collectOffline(std::vector<std::string> args) {
        return RunProcess(TIDEWELL_COLLECT_PATH, args, deadProxy());
    }
    static size_t lines(const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(OneWriter, FoldersAndArchivesThatCannotBeWrittenAreRefusedBeforeAnyFetch) {
    std::ofstream(work_ / "a-file") << "x";
    fs::create_directories(work_ / "folder.sqlite");
    const std::string list = writeList({testing::ViewerAddress("seven-comments")});
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--save-dir", (work_ / "a-file" / "out").string(), list},
         "cannot create the save folder"},
        {{"--save-dir", (work_ / "a-file").string(), list}, "cannot create the save folder"},
        {{"--save-dir", (work_ / "a-file").string(), "--no-archive", list},
         "cannot create the save folder"},
        {{"--save-dir", (work_ / "out").string(), "--archive", (work_ / "folder.sqlite").string(),
          list},
         "is a folder, not an archive"},
        {{"--save-dir", (work_ / "out").string(), "--resume", "--archive",
          (work_ / "folder.sqlite").string()},
         "is a folder, not an archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProcessResult r = collectOffline(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
    EXPECT_TRUE(!fs::exists(work_ / "out") || fs::is_empty(work_ / "out"));
}

TEST_F(OneWriter, AFolderAnotherProcessWritesIsRefusedNamingIt) {
    fs::create_directories(work_ / "out");
    std::optional<platform::FolderLock> held =
        platform::FolderLock::TryTake(platform::localPath(work_ / "out"));
    ASSERT_TRUE(held);
    const std::string list = writeList({testing::ViewerAddress("seven-comments")});
    const std::string process = "(process " + std::to_string(::getpid()) + ")";
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{list}, std::vector<std::string>{"--no-archive", list},
          std::vector<std::string>{"--jobs", "3", list}}) {
        std::vector<std::string> args = {"--save-dir", (work_ / "out").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(args.back());
        const ProcessResult r = collectOffline(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("is being written by another run " + process), std::string::npos)
            << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(work_ / "out"));
    held.reset();
    // A reader never takes the lock, and never waits for one.
    tools::FakePortalProcess portal;
    ASSERT_EQ(collect(portal, "out", {"--quiet", list}).exitCode, 0);
}

// Two runs started at once into one folder, their threads titled alike: each run either
// collects into the folder alone or is refused; no file ever holds the other thread's
// comments, and the second run's file takes the "(2)" name.
TEST_F(OneWriter, TwoRunsRacingIntoOneFolder) {
    tools::FakePortalProcess portal;
    const std::string listA = writeList({testing::ViewerAddress("same-title-a")});
    fs::rename(work_ / "list.txt", work_ / "a.txt");
    const std::string listB = writeList({testing::ViewerAddress("same-title-b")});
    fs::rename(work_ / "list.txt", work_ / "b.txt");
    ASSERT_EQ(collect(portal, "alone-a", {"--quiet", (work_ / "a.txt").string()}).exitCode, 0);
    ASSERT_EQ(collect(portal, "alone-b", {"--quiet", (work_ / "b.txt").string()}).exitCode, 0);
    const testing::Folder aloneA = testing::ReadFolder(work_ / "alone-a");
    const testing::Folder aloneB = testing::ReadFolder(work_ / "alone-b");
    ASSERT_EQ(aloneA.size(), 1u);
    ASSERT_EQ(aloneB.size(), 1u);
    ASSERT_EQ(aloneA.begin()->first, aloneB.begin()->first);
    const std::string& bytesA = aloneA.begin()->second;
    const std::string& bytesB = aloneB.begin()->second;
    ASSERT_NE(bytesA, bytesB);

    int refused = 0;
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const fs::path out = work_ / "race";
        fs::remove_all(out);
        ChildProcess a(TIDEWELL_COLLECT_PATH,
                       {"--save-dir", out.string(), "--quiet", (work_ / "a.txt").string()},
                       env(portal));
        ChildProcess b(TIDEWELL_COLLECT_PATH,
                       {"--save-dir", out.string(), "--quiet", (work_ / "b.txt").string()},
                       env(portal));
        const ProcessResult ra = a.Finish();
        const ProcessResult rb = b.Finish();
        ASSERT_TRUE(ra.exitCode == 0 || ra.exitCode == 2) << ra.err;
        ASSERT_TRUE(rb.exitCode == 0 || rb.exitCode == 2) << rb.err;
        ASSERT_FALSE(ra.exitCode == 2 && rb.exitCode == 2);
        for (const ProcessResult* r : {&ra, &rb}) {
            if (r->exitCode == 2) {
                EXPECT_NE(r->err.find("is being written by another run"), std::string::npos)
                    << r->err;
                ++refused;
            }
        }
        const testing::Folder got = testing::ReadFolder(out);
        std::vector<std::string> texts;
        for (const auto& [name, bytes] : got) {
            texts.push_back(bytes);
        }
        std::vector<std::string> want;
        if (ra.exitCode == 0) {
            want.push_back(bytesA);
        }
        if (rb.exitCode == 0) {
            want.push_back(bytesB);
        }
        std::sort(texts.begin(), texts.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(texts, want);
    }
    RecordProperty("refused", refused);
}

// A run stopped midway, then resumed twice at once: one resumption finishes the run, the other
// is refused (the folder is being written, or nothing is left to resume), and the files are
// those of an uninterrupted run, with no "(2)" copies.
TEST_F(OneWriter, TwoResumesAtOnce) {
    tools::FakePortalProcess portal;
    const std::string list = writeList(
        {testing::ViewerAddress("seven-comments"), testing::ViewerAddress("same-title-a")});
    ASSERT_EQ(collect(portal, "clean", {"--quiet", list}).exitCode, 0);
    const testing::Folder want = testing::ReadFolder(work_ / "clean");

    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const fs::path out = work_ / "out";
        fs::remove_all(out);
        ASSERT_EQ(stoppedAfterPageOne(portal, out, {list}, SIGTERM).exitCode, 128 + SIGTERM);
        ChildProcess a(TIDEWELL_COLLECT_PATH,
                       {"--save-dir", out.string(), "--quiet", "--resume", "--delay", "0"},
                       env(portal));
        ChildProcess b(TIDEWELL_COLLECT_PATH,
                       {"--save-dir", out.string(), "--quiet", "--resume", "--delay", "0"},
                       env(portal));
        const ProcessResult ra = a.Finish();
        const ProcessResult rb = b.Finish();
        EXPECT_EQ(std::min(ra.exitCode, rb.exitCode), 0) << ra.err << rb.err;
        EXPECT_EQ(std::max(ra.exitCode, rb.exitCode), 2) << ra.err << rb.err;
        const std::string& refusal = ra.exitCode == 2 ? ra.err : rb.err;
        EXPECT_TRUE(refusal.find("is being written by another run") != std::string::npos ||
                    refusal.find("nothing to resume") != std::string::npos)
            << refusal;
        EXPECT_EQ(testing::ReadFolder(out), want);
    }
}

// The save folder of a stopped run was moved: the resumption writes into the folder it is given
// and finds the run's files there; a folder that does not hold the archive is refused.
TEST_F(OneWriter, AResumeWritesIntoTheFolderItIsGiven) {
    tools::FakePortalProcess portal;
    const std::string list = writeList(
        {testing::ViewerAddress("seven-comments"), testing::ViewerAddress("same-title-a")});
    ASSERT_EQ(collect(portal, "clean", {"--quiet", list}).exitCode, 0);
    ASSERT_EQ(stoppedAfterPageOne(portal, work_ / "first", {list}, SIGTERM).exitCode,
              128 + SIGTERM);
    fs::rename(work_ / "first", work_ / "moved");
    fs::create_directories(work_ / "elsewhere");

    const ProcessResult refused =
        RunProcess(TIDEWELL_COLLECT_PATH,
                   {"--save-dir", (work_ / "elsewhere").string(), "--archive",
                    (work_ / "moved" / "tidewell-archive.sqlite").string(), "--resume"},
                   env(portal));
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("does not hold the run's archive"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::is_empty(work_ / "elsewhere"));

    const ProcessResult resumed = RunProcess(
        TIDEWELL_COLLECT_PATH,
        {"--save-dir", (work_ / "moved").string(), "--quiet", "--resume", "--delay", "0"},
        env(portal));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_FALSE(fs::exists(work_ / "first"));
    EXPECT_EQ(testing::ReadFolder(work_ / "moved"), testing::ReadFolder(work_ / "clean"));
}

// --report replaces a file only with --force, and never the archive or its companions.
TEST_F(OneWriter, TheReportReplacesNoFileUnasked) {
    tools::FakePortalProcess portal;
    const std::string list = writeList({testing::ViewerAddress("seven-comments")});
    const fs::path out = work_ / "out";
    ASSERT_EQ(collect(portal, "out", {"--quiet", list}).exitCode, 0);
    const std::string archive = (out / "tidewell-archive.sqlite").string();
    const std::string archiveBytes = platform::readWholeFile(archive).value_or("");
    std::ofstream(work_ / "notes.txt") << "mine";
    struct Case {
        std::string report;
        bool force;
        std::string says;
    };
    const Case cases[] = {
        {(work_ / "notes.txt").string(), false, "exists; --force replaces it"},
        {archive, true, "is the archive"},
        {archive + "-wal", true, "is the archive"},
        {(out / "." / "tidewell-archive.sqlite").string(), true, "is the archive"},
        {out.string(), true, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        std::vector<std::string> args = {"--quiet", "--report", c.report, list};
        if (c.force) {
            args.push_back("--force");
        }
        const ProcessResult r = collect(portal, "out", args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(platform::readWholeFile((work_ / "notes.txt").string()), "mine");
    EXPECT_EQ(platform::readWholeFile(archive), archiveBytes);
    const ProcessResult forced = collect(
        portal, "out", {"--quiet", "--report", (work_ / "notes.txt").string(), "--force", list});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(platform::readWholeFile((work_ / "notes.txt").string())->starts_with("{"));
}

}  // namespace
}  // namespace tidewell
