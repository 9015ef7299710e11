// A full disk never costs a comment: whichever of the save folder and the archive fills up, the
// run ends resumable, nothing unwritten is recorded as written, and a resumption once there is
// room again writes the files of an uninterrupted run, with no "(2)" copies. The disk is a small
// tmpfs, which needs the right to mount; without it the tests are skipped.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/collect_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/folder.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::RunProcess;

class FullDisk : public testing::CollectorTest {
  protected:
    void TearDown() override {
        for (const fs::path& disk : disks_) {
            ::umount2(disk.c_str(), MNT_DETACH);
        }
        CollectorTest::TearDown();
    }
    // A small disk of its own at work_/name; false when this system lets nobody mount one.
    bool smallDisk(const std::string& name, const std::string& size) {
        const fs::path disk = work_ / name;
        fs::create_directories(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            return false;
        }
        disks_.push_back(disk);
        return true;
    }
    void makeRoom(const std::string& name) {
        ASSERT_EQ(::mount("tmpfs", (work_ / name).c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
    }

    std::vector<fs::path> disks_;
};

TEST_F(FullDisk, ARunThatFillsTheDiskIsResumedWhole) {
    struct Case {
        const char* name;
        // Where the files and the archive go: on the small disk or beside it.
        bool filesOnDisk;
        bool archiveOnDisk;
        const char* size;
        const char* says;
    };
    const Case cases[] = {
        {"the save folder fills up", true, false, "200k", "无法写入："},
        {"the archive fills up", false, true, "200k", "the archive stopped recording"},
        {"both share a disk that fills up", true, true, "600k", ""},
    };
    tools::FakePortalProcess portal;
    const std::string list = writeList({testing::ViewerAddress("gen-3000-6")});
    ASSERT_EQ(collect(portal, "clean", {"--quiet", "--per-file", "150", list}).exitCode, 0);
    const testing::Folder want = testing::ReadFolder(work_ / "clean");
    ASSERT_EQ(want.size(), 19u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string disk =
            std::string("disk-") + (c.filesOnDisk ? "f" : "") + (c.archiveOnDisk ? "a" : "");
        if (!smallDisk(disk, c.size)) {
            GTEST_SKIP() << "no right to mount a small disk here";
        }
        const fs::path out = c.filesOnDisk ? work_ / disk / "out" : work_ / (disk + "-out");
        const fs::path archive = (c.archiveOnDisk ? work_ / disk : work_ / (disk + "-archive")) /
                                 "tidewell-archive.sqlite";
        fs::create_directories(archive.parent_path());
        const std::vector<std::string> where = {"--save-dir", out.string(), "--archive",
                                                archive.string()};
        std::vector<std::string> args = where;
        args.insert(args.end(), {"--quiet", "--per-file", "150", list});
        const ProcessResult full = RunProcess(TIDEWELL_COLLECT_PATH, args, env(portal));
        EXPECT_EQ(full.exitCode, 1) << full.err;
        EXPECT_NE(full.err.find(c.says), std::string::npos) << full.err;
        EXPECT_EQ(full.err.find("not an error"), std::string::npos) << full.err;
        if (c.archiveOnDisk && !c.filesOnDisk) {
            EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
        }

        makeRoom(disk);
        args = where;
        args.insert(args.end(), {"--quiet", "--resume"});
        const ProcessResult resumed = RunProcess(TIDEWELL_COLLECT_PATH, args, env(portal));
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_EQ(testing::ReadFolder(out), want);
        args = where;
        args.push_back("--resume");
        EXPECT_EQ(RunProcess(TIDEWELL_COLLECT_PATH, args, env(portal)).exitCode, 2);
    }
}

}  // namespace
}  // namespace tidewell
