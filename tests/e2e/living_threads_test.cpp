// Living threads against a stand-in whose threads change between runs: an update reads only
// what is new, writes the files a full run would write of every comment known, a complete
// sweep marks what the portal took down, an older archive is indexed by its first run, and a
// watch polls on its schedule.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/schema.h"
#include "platform/encoding.h"
#include "tests/e2e/collect_fixture.h"
#include "tests/support/child_process.h"
#include "tools/fakeportal_process.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ProcessResult;

constexpr char kNewsid[] = "living";
constexpr char kAddress[] = "http://news.example/gn/living.html";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The text files of a folder by name, each with its size and a hash of its bytes (a failure
// shows which file differs without printing the files).
std::vector<std::string> textFiles(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") {
            const std::string bytes = readFile(entry.path());
            files.push_back(entry.path().filename().string() + " " + std::to_string(bytes.size()) +
                            " " + std::to_string(std::hash<std::string>{}(bytes)));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class LivingThreads : public testing::CollectorTest {
  protected:
    void SetUp() override {
        CollectorTest::SetUp();
        // A thread of 250 comments, newest first by their time, each its own text.
        fs::create_directories(work_ / "fixtures");
        std::ofstream thread(work_ / "fixtures" / "living.thread");
        thread << "newsid: " << kNewsid << "\nchannel: gn\ntitle: 活着的讨论\n\npage\n";
        for (int i = 0; i < 250; ++i) {
            if (i > 0 && i % 100 == 0) {
                thread << "\npage\n";
            }
            const int seconds = 86000 - i * 61;
            char time[32];
            std::snprintf(time, sizeof time, "2024-03-05 %02d:%02d:%02d", seconds / 3600,
                          seconds / 60 % 60, seconds % 60);
            thread << "comment\nip: 10.1." << i / 200 << "." << i % 200 + 1
                   << "\narea: 上海\ncontent: 第" << i << "条评论，说的是第" << i * 7
                   << "件事\ntime: " << time << "\nnick: 读者" << i << "\nuid: " << 7000000000 + i
                   << "\n";
        }
        thread.close();
        list_ = writeList({kAddress});
        portal_ = std::make_unique<tools::FakePortalProcess>(std::vector<std::string>{
            "--fixtures", (work_ / "fixtures").string(), "--log", (work_ / "portal.log").string()});
    }

    ProcessResult run(const std::string& folder, std::vector<std::string> args) {
        args.insert(args.begin(), {"--encoding", "utf-8", "--per-file", "100", "-q"});
        args.push_back(list_);
        return collect(*portal_, folder, args);
    }

    // The requests the stand-in has logged since the last call: comment pages and others.
    std::pair<int, int> requestsSince() {
        const std::string log = readFile(work_ / "portal.log");
        int comments = 0;
        int others = 0;
        size_t start = logged_;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos) {
                break;
            }
            const std::string line = log.substr(start, end - start);
            (line.find("/page/info?") != std::string::npos ? comments : others) += 1;
            start = end + 1;
        }
        logged_ = start;
        return {comments, others};
    }

    void change(const std::string& what) { portal_->control("/control/" + what); }

    archive::IndexedThread indexed(const std::string& folder) {
        auto opened =
            archive::Archive::OpenReadOnly((work_ / folder / archive::kArchiveFileName).string());
        EXPECT_TRUE(opened) << opened.error().message;
        auto thread = opened->Thread({"gn", kNewsid});
        EXPECT_TRUE(thread && *thread);
        return thread && *thread ? **thread : archive::IndexedThread{};
    }

    std::string list_;
    std::unique_ptr<tools::FakePortalProcess> portal_;
    size_t logged_ = 0;
};

TEST_F(LivingThreads, AnUpdateReadsOnlyTheNewPagesAndWritesWhatAFullRunWrites) {
    struct Case {
        int grown;
        int pages;  // the page limit of every run (0: none)
        int requests;
    };
    // floor(n / 100) + 1 comment pages, and no article page; across page boundaries too.
    const Case cases[] = {{0, 0, 1},
                          {30, 0, 1},
                          {100, 0, 2},
                          {150, 0, 2},
                          {230, 0, 3},
                          // cut by a page limit before: the update still reads only the news
                          {30, 2, 1}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("grown " + std::to_string(c.grown) + ", pages " + std::to_string(c.pages));
        const std::string out = "out" + std::to_string(round);
        const std::string full = "full" + std::to_string(round);
        ++round;
        std::vector<std::string> limit;
        if (c.pages > 0) {
            limit = {"--pages", std::to_string(c.pages)};
        }
        ASSERT_EQ(run(out, limit).exitCode, 0);
        if (c.grown > 0) {
            change("grow?newsid=living&count=" + std::to_string(c.grown));
        }
        requestsSince();
        std::vector<std::string> update = limit;
        update.push_back("--update");
        const ProcessResult updated = run(out, update);
        ASSERT_EQ(updated.exitCode, 0) << updated.err;
        EXPECT_EQ(requestsSince(), std::make_pair(c.requests, 0));
        ASSERT_EQ(run(full, limit).exitCode, 0);
        requestsSince();
        const auto files = textFiles(work_ / out);
        EXPECT_EQ(files, textFiles(work_ / full));
        EXPECT_FALSE(files.empty());
        // The update replaced the thread's files: no "(2)" beside them.
        for (const std::string& file : files) {
            EXPECT_EQ(file.find("(2)"), std::string::npos) << file;
        }
        // A stand-in of its own for the next case: the thread is back to its 250 comments.
        portal_.reset();
        portal_ = std::make_unique<tools::FakePortalProcess>(std::vector<std::string>{
            "--fixtures", (work_ / "fixtures").string(), "--log", (work_ / "portal.log").string()});
        logged_ = readFile(work_ / "portal.log").size();
    }
}

TEST_F(LivingThreads, ACompleteSweepMarksExactlyWhatWasTakenDownAndClearsWhatCameBack) {
    ASSERT_EQ(run("out", {}).exitCode, 0);
    const auto before = textFiles(work_ / "out");
    EXPECT_EQ(indexed("out").comments, 250);
    change("remove?newsid=living&from=5&count=3");
    change("remove?newsid=living&from=150&count=2");
    // A plain update reads page 1 only: no sweep, nothing marked.
    ASSERT_EQ(run("out", {"--update"}).exitCode, 0);
    EXPECT_EQ(indexed("out").gone, 0);
    ASSERT_EQ(run("out", {"--update", "--recheck"}).exitCode, 0);
    archive::IndexedThread thread = indexed("out");
    EXPECT_EQ(thread.comments, 250);
    EXPECT_EQ(thread.gone, 5);
    EXPECT_EQ(thread.total, 245);
    ASSERT_TRUE(thread.sweptAt.has_value());
    {
        auto opened =
            archive::Archive::OpenReadOnly((work_ / "out" / archive::kArchiveFileName).string());
        ASSERT_TRUE(opened);
        auto comments = opened->ThreadComments({"gn", kNewsid});
        ASSERT_TRUE(comments);
        std::vector<int> gonePlaces;
        for (size_t i = 0; i < comments->size(); ++i) {
            if ((*comments)[i].goneSince) {
                gonePlaces.push_back(static_cast<int>(i) + 1);
            }
        }
        // The 5th to 7th, and the 150th and 151st of what was left (152nd, 153rd of all).
        EXPECT_EQ(gonePlaces, (std::vector<int>{5, 6, 7, 153, 154}));
    }
    // Gone comments stay in the files, and in the export: one row a comment over the runs.
    EXPECT_EQ(textFiles(work_ / "out"), before);
    {
        const fs::path exported = work_ / "export.jsonl";
        const ProcessResult r = testing::RunProcess(
            TIDEWELL_ARCHIVE_PATH, {"export", (work_ / "out").string(), "--format", "jsonl",
                                    "--output", exported.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(readFile(exported));
        int rows = 0;
        int gone = 0;
        for (std::string line; std::getline(lines, line);) {
            const auto row = nlohmann::json::parse(line);
            ++rows;
            gone += row.at("gone_since") != "";
            EXPECT_NE(row.at("first_seen"), "");
        }
        EXPECT_EQ(rows, 250);
        EXPECT_EQ(gone, 5);
    }
    // The index built again from the replies and the sweeps holds the same marks.
    const ProcessResult reindexed =
        testing::RunProcess(TIDEWELL_ARCHIVE_PATH, {"reindex", (work_ / "out").string()});
    ASSERT_EQ(reindexed.exitCode, 0) << reindexed.err;
    EXPECT_EQ(indexed("out").gone, 5);
    EXPECT_EQ(indexed("out").sweptAt, thread.sweptAt);
    change("restore?newsid=living");
    ASSERT_EQ(run("out", {"--update", "--recheck"}).exitCode, 0);
    EXPECT_EQ(indexed("out").gone, 0);
    // The listing counts each run's records as that run read them, later runs or not.
    const ProcessResult listed =
        testing::RunProcess(TIDEWELL_ARCHIVE_PATH, {"list", "--json", (work_ / "out").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto listing = nlohmann::json::parse(listed.out);
    const auto& runs = listing.at(0).at("runs");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs.at(0).at("addresses").at(0).at("records"), 250);
    EXPECT_EQ(runs.at(1).at("addresses").at(0).at("records"), 100);
    EXPECT_EQ(runs.at(2).at("addresses").at(0).at("records"), 245);
    const auto& threads = listing.at(0).at("threads");
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.at(0).at("comments"), 250);
    EXPECT_EQ(threads.at(0).at("gone"), 0);
    EXPECT_EQ(threads.at(0).at("total"), 250);
    // A normal run that reads the thread to its end is a sweep too.
    change("remove?newsid=living&from=1&count=1");
    ASSERT_EQ(run("other", {}).exitCode, 0);
    ASSERT_EQ(run("out", {}).exitCode, 0);
    EXPECT_EQ(indexed("out").gone, 1);
}

// The bytes of a text column as a program before archive version 4 stored them (local text).
void storedAsLocal(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) != SQLITE_TEXT) {
        sqlite3_result_value(context, values[0]);
        return;
    }
    const std::string local = platform::localFromUtf8(
        std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(values[0])),
                         static_cast<size_t>(sqlite3_value_bytes(values[0]))));
    sqlite3_result_blob64(context, local.data(), local.size(), SQLITE_TRANSIENT);
}

// The CREATE TABLE of the runs as the first archive version has it.
std::string firstRunsTable() {
    const std::string first = archive::detail::Migrations()[0].sql;
    const size_t from = first.find("CREATE TABLE runs (");
    return first.substr(from, first.find("\n);", from) + 3 - from);
}

// Takes an archive back to the version before the comment index, as an older program left it.
void downgrade(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_create_function(db, "stored_as_local", 1, SQLITE_UTF8, nullptr, storedAsLocal,
                                      nullptr, nullptr),
              SQLITE_OK);
    const std::string sql =
        "DROP TABLE comment_search; DROP TABLE comment_texts; DROP TABLE comment_text_index; "
        "DROP VIEW runs_v; DROP VIEW addresses_v; DROP VIEW threads_v; DROP VIEW comments_v; "
        // The runs as the first version made them, their lists in their rows.
        "CREATE TEMP TABLE runs_then AS SELECT r.id, r.started_at, r.ended_at, r.ending, "
        "l.address_list, r.settings, r.save_folder, r.resume_count, r.resumed_at "
        "FROM runs r JOIN run_lists l ON l.run = r.id; "
        "DROP TABLE run_lists; DROP TABLE runs; " +
        firstRunsTable() +
        "; INSERT INTO runs SELECT * FROM runs_then ORDER BY id; DROP TABLE runs_then; "
        "ALTER TABLE addresses DROP COLUMN pages; ALTER TABLE comments DROP COLUMN repeats; "
        "ALTER TABLE threads DROP COLUMN comments; ALTER TABLE threads DROP COLUMN gone; "
        " ALTER TABLE addresses DROP COLUMN records; "
        "UPDATE runs SET address_list = stored_as_local(address_list), "
        "save_folder = stored_as_local(save_folder); "
        "UPDATE addresses SET address = stored_as_local(address), "
        "channel = stored_as_local(channel), newsid = stored_as_local(newsid), "
        "title = stored_as_local(title), reason = stored_as_local(reason); "
        "UPDATE files SET path = stored_as_local(path); "
        "DROP INDEX addresses_by_address; DROP INDEX addresses_by_thread; "
        "DROP TABLE comments; DROP TABLE threads; DROP TABLE comment_index; DROP TABLE sweeps; "
        "PRAGMA user_version = 2; VACUUM;";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(LivingThreads, AnOlderArchiveIsIndexedByItsFirstUpdate) {
    ASSERT_EQ(run("out", {}).exitCode, 0);
    downgrade(work_ / "out" / archive::kArchiveFileName);
    change("grow?newsid=living&count=20");
    requestsSince();
    const ProcessResult updated = run("out", {"--update"});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(requestsSince(), std::make_pair(1, 0));
    EXPECT_EQ(indexed("out").comments, 270);
    ASSERT_EQ(run("full", {}).exitCode, 0);
    EXPECT_EQ(textFiles(work_ / "out"), textFiles(work_ / "full"));
}

TEST_F(LivingThreads, AWatchBacksOffWhileQuietAndEndsWhenIdle) {
    ASSERT_EQ(run("out", {}).exitCode, 0);
    requestsSince();
    const fs::path clock = work_ / "clock.log";
    std::vector<std::string> vars = env(*portal_);
    vars.push_back("TIDEWELL_WATCH_CLOCK=" + clock.string());
    const ProcessResult watched = testing::RunProcess(
        TIDEWELL_COLLECT_PATH,
        {"--save-dir", (work_ / "out").string(), "--encoding", "utf-8", "--per-file", "100",
         "--watch", "--every", "10m,40m", "--idle", "2h", "--recheck-every", "100d", list_},
        vars);
    EXPECT_EQ(watched.exitCode, 0) << watched.err;
    EXPECT_EQ(readFile(clock), "600\n1200\n2400\n2400\n600\n");
    // Six polls of one request each: at 0, 10, 30, 70, 110 and 120 minutes.
    EXPECT_EQ(requestsSince(), std::make_pair(6, 0));
}

TEST_F(LivingThreads, AWatchStartedAgainAfterAKillGoesOnFromTheArchive) {
    ASSERT_EQ(run("out", {}).exitCode, 0);
    change("grow?newsid=living&count=5");
    {
        ChildProcess watch(TIDEWELL_COLLECT_PATH,
                           {"--save-dir", (work_ / "out").string(), "--encoding", "utf-8",
                            "--per-file", "100", "--watch", "--every", "1h", list_},
                           env(*portal_));
        ASSERT_TRUE(watch.WaitForError(
            [](const std::string& err) { return err.find("5 new comments") != std::string::npos; },
            std::chrono::seconds(60)));
        watch.Signal(SIGKILL);
        watch.Finish();
    }
    change("grow?newsid=living&count=3");
    requestsSince();
    const fs::path clock = work_ / "clock.log";
    std::vector<std::string> vars = env(*portal_);
    vars.push_back("TIDEWELL_WATCH_CLOCK=" + clock.string());
    const ProcessResult again = testing::RunProcess(
        TIDEWELL_COLLECT_PATH,
        {"--save-dir", (work_ / "out").string(), "--encoding", "utf-8", "--per-file", "100",
         "--watch", "--every", "1h", "--idle", "30m", list_},
        vars);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("3 new comments"), std::string::npos) << again.err;
    // The first poll of the restarted watch: one comment page, no article page, and the
    // thread is not collected whole again; then one more poll when it has been idle.
    EXPECT_EQ(requestsSince(), std::make_pair(2, 0));
    EXPECT_EQ(indexed("out").comments, 258);
    ASSERT_EQ(run("full", {}).exitCode, 0);
    EXPECT_EQ(textFiles(work_ / "out"), textFiles(work_ / "full"));
}

TEST_F(LivingThreads, AnUpdateWithSeveralJobsOrKilledAndResumedWritesTheSameFiles) {
    // Four threads, two of which grow across page boundaries.
    const std::string list = writeList({kAddress, "http://news.example/china/gen-450-21.html",
                                        "http://news.example/china/gen-120-22.html",
                                        "http://news.example/china/gen-30-23.html"});
    auto collectInto = [&](const std::string& folder, std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"--encoding", "utf-8", "--per-file", "100", "-q", "--delay", "0.01"});
        args.push_back(list);
        return collect(*portal_, folder, args);
    };
    for (const char* folder : {"one", "three", "killed"}) {
        ASSERT_EQ(collectInto(folder, {}).exitCode, 0) << folder;
    }
    change("grow?newsid=living&count=170");
    change("grow?newsid=gen-450-21&count=260");
    ASSERT_EQ(collectInto("one", {"--update"}).exitCode, 0);
    ASSERT_EQ(collectInto("three", {"--update", "--jobs", "3"}).exitCode, 0);
    EXPECT_EQ(textFiles(work_ / "three"), textFiles(work_ / "one"));

    KillPlan plan;
    plan.seed = 20261213;
    plan.firstArgs = {"--encoding", "utf-8", "--per-file", "100",
                      "--delay",    "0.01",  "--update",   list};
    plan.resumeArgs = {"--resume", "--delay", "0.01"};
    plan.kills = 6;
    plan.rounds = 30;
    plan.fewestLines = 1;
    plan.lineSpread = 3;
    KillOutcome outcome;
    killUntilFinished(*portal_, work_ / "killed", plan, outcome);
    SCOPED_TRACE(outcome.replay);
    EXPECT_GE(outcome.kills, 3);
    EXPECT_EQ(outcome.finishedRuns, 1);
    EXPECT_EQ(textFiles(work_ / "killed"), textFiles(work_ / "one"));
}

}  // namespace
}  // namespace tidewell
