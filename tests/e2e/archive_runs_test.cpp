// tidewell-collect with its archive: a run killed at any moment resumes to the files an
// uninterrupted run writes, no run replaces a file it did not write, every way a run ends
// leaves an archive that resumes, and an archive that cannot be trusted is refused untouched.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/e2e/collect_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/folder.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Folder;
using testing::ProcessResult;
using testing::RunProcess;

std::string viewer(const std::string& newsid) {
    return testing::ViewerAddress(newsid);
}

std::string readFile(const fs::path& path) {
    return platform::readWholeFile(path.string()).value_or("<missing>");
}

// "ok" when SQLite finds the file sound.
std::string integrity(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return answer;
}

// Comment-page requests the stand-in logged (one line a request).
size_t commentRequests(const fs::path& log) {
    std::ifstream in(log);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find("/page/info?") != std::string::npos;
    }
    return n;
}

// Runs one statement on the archive, as a hand with sqlite3 would.
void editArchive(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

using ArchiveRuns = testing::CollectorTest;

// Settings edited in the archive pass the checks the command line makes before a resumption
// uses them: one line, status 2, nothing fetched.
TEST_F(ArchiveRuns, EditedRunSettingsAreCheckedBeforeAResumption) {
    tools::FakePortalProcess portal;
    const std::string list = writeList({viewer("seven-comments")});
    ASSERT_EQ(stoppedAfterPageOne(portal, work_ / "out", {list}, SIGTERM).exitCode, 128 + SIGTERM);
    const fs::path archive = work_ / "out" / "tidewell-archive.sqlite";
    const Folder before = testing::ReadFolder(work_ / "out");
    struct Case {
        const char* edit;
        const char* says;
    };
    const Case cases[] = {
        {"json_set(settings, '$.per_file', '-5')", "--per-file (-5) must not be negative"},
        {"json_set(settings, '$.pages', '-1')", "--pages (-1) must not be negative"},
        {"json_set(settings, '$.min', '300', '$.max', '20')", "--min (300) is above --max (20)"},
        {"json_set(settings, '$.delay', '-2')", "--delay (-2) is no pause"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        editArchive(archive, std::string("UPDATE runs SET settings = ") + c.edit);
        const ProcessResult r =
            RunProcess(TIDEWELL_COLLECT_PATH, {"--save-dir", (work_ / "out").string(), "--resume"},
                       {"http_proxy=http://127.0.0.1:9"});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(testing::ReadFolder(work_ / "out"), before);
        editArchive(archive,
                    "UPDATE runs SET settings = json_set(settings, '$.per_file', '全部', "
                    "'$.pages', '全部', '$.min', '0', '$.max', '200', '$.delay', '0')");
    }
    // Mended, the run goes on.
    EXPECT_EQ(
        RunProcess(TIDEWELL_COLLECT_PATH,
                   {"--save-dir", (work_ / "out").string(), "--quiet", "--resume", "--delay", "0"},
                   env(portal))
            .exitCode,
        0);
}

// Three threads of 30, 10 and 3 pages with a small pause, killed 20 times at random moments
// and resumed each time: the files are those of an uninterrupted run, each kill costs at most
// one request again, and the archive stays sound.
TEST_F(ArchiveRuns, KilledAtRandomAndResumedGivesTheSameFiles) {
    const std::vector<std::string> threads = {viewer("gen-3000-11"), viewer("gen-1000-12"),
                                              viewer("gen-300-13")};
    const std::string list = writeList(threads);
    const std::vector<std::string> options = {"--delay", "0.02", "--per-file", "700", list};
    size_t uninterruptedRequests = 0;
    {
        tools::FakePortalProcess portal({"--log", (work_ / "clean.log").string()});
        std::vector<std::string> args = options;
        args.push_back("--quiet");
        ASSERT_EQ(collect(portal, "clean", args).exitCode, 0);
        uninterruptedRequests = commentRequests(work_ / "clean.log");
    }
    ASSERT_EQ(uninterruptedRequests, 31u + 11u + 4u);
    const Folder want = testing::ReadFolder(work_ / "clean");

    tools::FakePortalProcess portal({"--log", (work_ / "killed.log").string()});
    const fs::path out = work_ / "out";
    KillPlan plan;
    plan.seed = 20261212;
    plan.firstArgs = options;
    plan.resumeArgs = {"--resume", "--delay", "0.02"};
    plan.kills = 20;
    plan.rounds = 60;
    plan.fewestLines = 1;
    plan.lineSpread = 4;
    plan.longestPause = 30000;
    KillOutcome outcome;
    killUntilFinished(portal, out, plan, outcome, [&](int kill) {
        ASSERT_EQ(integrity(out / "tidewell-archive.sqlite"), "ok") << "kill " << kill;
    });
    SCOPED_TRACE(outcome.replay);
    ASSERT_FALSE(HasFatalFailure());
    const int kills = outcome.kills;
    const int finishedRuns = outcome.finishedRuns;
    EXPECT_GE(kills, 10);
    EXPECT_EQ(finishedRuns, 1);
    EXPECT_EQ(testing::ReadFolder(out), want);
    EXPECT_LE(commentRequests(work_ / "killed.log"),
              uninterruptedRequests + static_cast<size_t>(kills));
    // Nothing half-written is left, and there is nothing more to resume.
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_FALSE(platform::temporaryOwner(entry.path().filename().string())) << entry.path();
    }
    const ProcessResult again =
        RunProcess(TIDEWELL_COLLECT_PATH, {"--save-dir", out.string(), "--resume"}, env(portal));
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("nothing to resume"), std::string::npos) << again.err;
}

// A resumed run and a render read the run's list from the archive as they go: blank members,
// a member that is no address and one in Chinese come back as they were, and the files and the
// end message are those of a run that was never stopped.
TEST_F(ArchiveRuns, TheRunsOwnListIsReadBackFromTheArchive) {
    tools::FakePortalProcess portal;
    const std::string chinese = std::string("http://") + TIDEWELL_NEWS_HOST + "/gn/新闻-1.html";
    const std::string failed = "采集失败：" + chinese + "（HTTP status 404 on the article page）";
    const std::string list =
        writeList({viewer("seven-comments"), "", chinese, "  ", viewer("gen-300-13"), ""});
    const ProcessResult clean = collect(portal, "clean", {"--per-file", "100", list});
    ASSERT_EQ(clean.exitCode, 1) << clean.err;
    ASSERT_NE(clean.err.find(failed), std::string::npos) << clean.err;
    const Folder want = testing::ReadFolder(work_ / "clean");
    ASSERT_EQ(want.size(), 4u);

    const fs::path out = work_ / "out";
    ASSERT_EQ(stoppedAfterPageOne(portal, out, {"--per-file", "100", list}, SIGTERM).exitCode,
              128 + SIGTERM);
    const ProcessResult resumed =
        RunProcess(TIDEWELL_COLLECT_PATH, {"--save-dir", out.string(), "--resume", "--delay", "0"},
                   env(portal));
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_NE(resumed.err.find(failed), std::string::npos) << resumed.err;
    EXPECT_EQ(testing::ReadFolder(out), want);

    const ProcessResult rendered = RunProcess(TIDEWELL_ARCHIVE_PATH,
                                              {"render", (out / "tidewell-archive.sqlite").string(),
                                               "--save-dir", (work_ / "rendered").string()},
                                              {});
    EXPECT_EQ(rendered.exitCode, 1) << rendered.err;
    EXPECT_NE(rendered.err.find(chinese + ": HTTP status 404 on the article page (as in the run)"),
              std::string::npos)
        << rendered.err;
    EXPECT_EQ(testing::ReadFolder(work_ / "rendered"), want);
}

TEST_F(ArchiveRuns, NoRunReplacesAFileItDidNotWrite) {
    tools::FakePortalProcess portal;
    // A second run into the same folder, and a thread of another newsid with the same title.
    ASSERT_EQ(collect(portal, "out", {"--quiet", writeList({viewer("same-title-a")})}).exitCode, 0);
    const Folder first = testing::ReadFolder(work_ / "out");
    ASSERT_EQ(first.size(), 1u);
    const std::string name = first.begin()->first;
    ASSERT_EQ(collect(portal, "out", {"--quiet", writeList({viewer("same-title-b")})}).exitCode, 0);
    ASSERT_EQ(collect(portal, "out", {"--quiet", writeList({viewer("same-title-a")})}).exitCode, 0);
    const Folder after = testing::ReadFolder(work_ / "out");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at(name), first.at(name));
    const std::string stem = name.substr(0, name.size() - 4);
    EXPECT_TRUE(after.count(stem + "(2).txt"));
    EXPECT_TRUE(after.count(stem + "(3).txt"));
    EXPECT_EQ(after.at(stem + "(3).txt"), first.at(name));

    // A file of another program keeps its bytes; a stopped run writes beside it.
    fs::create_directories(work_ / "other");
    std::ofstream(work_ / "other" / "七条评论分三页的新闻.txt", std::ios::binary) << "mine";
    EXPECT_EQ(stoppedAfterPageOne(portal, work_ / "other", {writeList({viewer("seven-comments")})},
                                  SIGINT)
                  .exitCode,
              128 + SIGINT);
    const Folder other = testing::ReadFolder(work_ / "other");
    EXPECT_EQ(other.at("七条评论分三页的新闻.txt"), "mine");
    EXPECT_TRUE(other.count("七条评论分三页的新闻(2).txt"));
}

// SIGTERM, SIGHUP and a standard error nobody reads each end a run that keeps what it
// collected and resumes to the whole thread.
TEST_F(ArchiveRuns, EveryWayARunEndsLeavesAResumableArchive) {
    tools::FakePortalProcess portal;
    const std::string list = writeList({viewer("seven-comments"), viewer("same-title-a")});
    ASSERT_EQ(collect(portal, "whole", {"--quiet", list}).exitCode, 0);
    const Folder whole = testing::ReadFolder(work_ / "whole");
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path out = work_ / ("out-" + std::to_string(signal));
        const ProcessResult stopped = stoppedAfterPageOne(portal, out, {list}, signal);
        EXPECT_EQ(stopped.exitCode, 128 + signal) << stopped.err;
        EXPECT_EQ(testing::ReadFolder(out).size(), 1u);
        const ProcessResult resumed =
            RunProcess(TIDEWELL_COLLECT_PATH,
                       {"--save-dir", out.string(), "--resume", "--delay", "0"}, env(portal));
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_EQ(testing::ReadFolder(out), whole);
    }
    // Standard error closed by the reader: the run goes on to its end.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], 2);
        const std::string proxy = "http_proxy=" + portal.proxyUrl();
        ::putenv(const_cast<char*>(proxy.c_str()));
        ::execl(TIDEWELL_COLLECT_PATH, TIDEWELL_COLLECT_PATH, "--save-dir",
                (work_ / "closed").c_str(), list.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testing::ReadFolder(work_ / "closed"), whole);
}

// Archives that cannot be trusted: one line, status 2, the file left as it is, for --resume
// and for a new run into that folder alike.
TEST_F(ArchiveRuns, DamagedArchivesAreRefusedUntouched) {
    tools::FakePortalProcess portal;
    const std::string list = writeList({viewer("seven-comments")});
    ASSERT_EQ(collect(portal, "sound", {"--quiet", list}).exitCode, 0);
    const std::string sound = readFile(work_ / "sound" / "tidewell-archive.sqlite");
    ASSERT_GT(sound.size(), 4096u);

    std::string foreign;
    {
        sqlite3* db = nullptr;
        const fs::path path = work_ / "foreign.sqlite";
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
        foreign = readFile(path);
    }
    std::string newer = sound;
    newer[60] = '\x7f';  // user_version: a schema this program does not know
    std::string noise(8192, '\0');
    std::mt19937 random(7);
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", sound.substr(0, sound.size() / 2 + 100)},
        {"random bytes", noise},
        {"a foreign SQLite file", foreign},
        {"a newer schema", newer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = work_ / "damaged";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "tidewell-archive.sqlite", std::ios::binary) << c.bytes;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--resume"}, std::vector<std::string>{list}}) {
            const ProcessResult r = collect(portal, "damaged", args);
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(readFile(folder / "tidewell-archive.sqlite"), c.bytes);
            EXPECT_EQ(testing::ReadFolder(folder).size(), 0u);
        }
    }
}

TEST_F(ArchiveRuns, ResumeTakesOnlyItsOwnOptions) {
    tools::FakePortalProcess portal;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--resume", "--pages", "2"},
          std::vector<std::string>{"--resume", writeList({viewer("x")})},
          std::vector<std::string>{"--resume", "--no-archive"},
          std::vector<std::string>{"--resume"}}) {
        const ProcessResult r = collect(portal, "empty", args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
}  // namespace tidewell
