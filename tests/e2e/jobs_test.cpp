// tidewell-collect with several threads at once (--jobs), a request rate (--max-rate) and a
// share of the list (--shard): the files, names included, and each thread's requests are those
// of a run of one thread at a time (connections that fetch ahead may send them in another
// order, and the archive keeps them as they came; its replay writes the same files).

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "collect/left_addresses.h"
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

// The value of a query parameter of a logged request line, or empty.
std::string parameter(const std::string& line, const std::string& name) {
    const size_t at = line.find("&" + name + "=");
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + name.size() + 2;
    return line.substr(start, line.find_first_of("& ", start) - start);
}

// Each thread's comment-page requests, in the order the stand-in logged them.
std::map<std::string, std::vector<std::string>> pagesByThread(const fs::path& log) {
    std::map<std::string, std::vector<std::string>> pages;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("/page/info?") != std::string::npos) {
            pages[parameter(line, "newsid")].push_back(parameter(line, "page"));
        }
    }
    return pages;
}

// Each thread's pages as numbers, in order: what a thread asked for whoever asked first.
std::map<std::string, std::vector<int>> sortedPages(
    const std::map<std::string, std::vector<std::string>>& pages) {
    std::map<std::string, std::vector<int>> sorted;
    for (const auto& [thread, list] : pages) {
        for (const std::string& page : list) {
            sorted[thread].push_back(std::stoi(page));
        }
        std::sort(sorted[thread].begin(), sorted[thread].end());
    }
    return sorted;
}

// The comment pages the archive holds for each list position, in the order it keeps them.
std::map<int, std::vector<std::string>> archivedPages(const fs::path& archive) {
    std::map<int, std::vector<std::string>> pages;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT position, CAST(address AS TEXT) FROM replies "
                               "ORDER BY position, sequence",
                               -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                const std::string address =
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
                pages[sqlite3_column_int(s, 0)].push_back(parameter(address, "page"));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return pages;
}

// From the end message on: the end message, the summary and the folder.
std::string ending(const std::string& err) {
    const size_t at = std::min(err.find("采集完成"), err.find("采集已停止"));
    return at == std::string::npos ? "<no end message>\n" + err : err.substr(at);
}

using Jobs = testing::CollectorTest;

// Twelve threads of 2 to 16 pages. same-title-b has the title of same-title-a, which comes
// first in the list but answers slowly, so that b is done first: it still gets the "(2)" name.
const std::vector<std::string> kTwelve = {
    viewer("gen-1500-1"), viewer("same-title-a"), viewer("gen-150-2"),  viewer("same-title-b"),
    viewer("gen-900-3"),  viewer("gen-250-4"),    viewer("gen-1200-5"), viewer("gen-400-6"),
    viewer("gen-700-7"),  viewer("gen-180-8"),    viewer("gen-1000-9"), viewer("gen-333-10"),
};

TEST_F(Jobs, FourAtOnceWriteTheFilesOfOneAtATime) {
    const std::string list = writeList(kTwelve);
    const std::vector<std::string> slowA = {"--fault", "latency=300@same-title-a"};
    std::vector<std::string> portalArgs = slowA;
    portalArgs.insert(portalArgs.end(), {"--log", (work_ / "one.log").string()});
    ProcessResult one;
    {
        tools::FakePortalProcess portal(portalArgs);
        one = collect(portal, "out", {"--per-file", "300", list});
        ASSERT_EQ(one.exitCode, 0) << one.err;
    }
    const Folder want = testing::ReadFolder(work_ / "out");
    fs::remove_all(work_ / "out");
    portalArgs = slowA;
    portalArgs.insert(portalArgs.end(), {"--log", (work_ / "four.log").string()});
    tools::FakePortalProcess portal(portalArgs);
    const ProcessResult four = collect(portal, "out", {"--per-file", "300", "--jobs", "4", list});
    ASSERT_EQ(four.exitCode, 0) << four.err;

    EXPECT_EQ(testing::ReadFolder(work_ / "out"), want);
    EXPECT_GT(want.size(), 12u);
    size_t sameTitled = 0;
    for (const auto& [name, bytes] : want) {
        sameTitled += name.find("(2)") != std::string::npos;
    }
    EXPECT_EQ(sameTitled, 1u);

    const auto sequential = pagesByThread(work_ / "one.log");
    EXPECT_EQ(sequential.size(), 12u);
    EXPECT_EQ(sequential.at("gen-1500-1"),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                                        "12", "13", "14", "15", "16"}));
    // Every page once, none past a thread's end, whichever connection asked for it first.
    EXPECT_EQ(sortedPages(pagesByThread(work_ / "four.log")), sortedPages(sequential));
    // Each kept once, and a replay of the archive writes the same files.
    const auto kept = archivedPages(work_ / "out" / "tidewell-archive.sqlite");
    EXPECT_EQ(kept.size(), 12u);
    for (const auto& [position, pages] : kept) {
        std::vector<int> numbers;
        for (const std::string& page : pages) {
            numbers.push_back(std::stoi(page));
        }
        std::sort(numbers.begin(), numbers.end());
        for (size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(numbers[i], static_cast<int>(i + 1)) << "position " << position;
        }
    }
    const ProcessResult rendered =
        RunProcess(TIDEWELL_ARCHIVE_PATH,
                   {"render", (work_ / "out").string(), "--save-dir", (work_ / "again").string()},
                   {"http_proxy=http://127.0.0.1:9"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    Folder again = testing::ReadFolder(work_ / "again");
    Folder text = want;
    for (Folder* folder : {&again, &text}) {
        std::erase_if(*folder, [](const auto& file) {
            return file.first.starts_with("tidewell-archive.sqlite");
        });
    }
    EXPECT_EQ(again, text);
    // Progress lines of several threads, and the end in list order as with one thread.
    EXPECT_NE(four.err.find("(12:4) 1 页："), std::string::npos) << four.err;
    EXPECT_EQ(ending(four.err), ending(one.err));
}

TEST_F(Jobs, ShardsCollectTheirPositionsAndTogetherTheWholeList) {
    tools::FakePortalProcess portal;
    const std::vector<std::string> lines = {viewer("gen-150-21"), "", viewer("gen-150-22"),
                                            viewer("gen-150-23"), "", viewer("gen-150-24"),
                                            viewer("gen-150-25")};
    const std::string list = writeList(lines);
    ASSERT_EQ(collect(portal, "whole", {"--quiet", list}).exitCode, 0);
    Folder together;
    std::string positions;
    for (int shard = 1; shard <= 3; ++shard) {
        const std::string folder = "shard" + std::to_string(shard);
        const ProcessResult r =
            collect(portal, folder, {"--shard", std::to_string(shard) + "/3", list});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const auto& [name, bytes] : testing::ReadFolder(work_ / folder)) {
            EXPECT_TRUE(together.emplace(name, bytes).second) << name;
        }
        // Positions keep the numbering of the whole list.
        for (int p = 1; p <= 7; ++p) {
            if (r.err.find("(7:" + std::to_string(p) + ") ") != std::string::npos) {
                positions += std::to_string(p);
            }
        }
        positions += '|';
    }
    EXPECT_EQ(positions, "147||36|");
    EXPECT_EQ(together, testing::ReadFolder(work_ / "whole"));
}

TEST_F(Jobs, BadJobsRateAndShardAreRefusedWithOneLine) {
    const std::string list = writeList({viewer("seven-comments")});
    const struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--jobs", "0", list}, "--jobs needs a whole number from 1 to 16"},
        {{"--jobs", "17", list}, "--jobs needs a whole number from 1 to 16"},
        {{"--jobs", "four", list}, "--jobs needs a whole number"},
        {{"--jobs", "-2", list}, "--jobs needs a whole number"},
        {{"--jobs", list}, "--jobs needs a whole number"},
        {{"--max-rate", "0", list}, "--max-rate needs a number"},
        {{"--max-rate", "-1", list}, "--max-rate needs a number"},
        {{"--max-rate", "fast", list}, "--max-rate needs a number"},
        {{"--max-rate", "1e3", list}, "--max-rate needs a number"},
        {{"--max-rate", "1.2.3", list}, "--max-rate needs a number"},
        {{"--max-rate", "", list}, "--max-rate needs a value"},
        {{"--shard", "0/3", list}, "--shard needs K/N"},
        {{"--shard", "4/3", list}, "--shard needs K/N"},
        {{"--shard", "1/0", list}, "--shard needs K/N"},
        {{"--shard", "3", list}, "--shard needs K/N"},
        {{"--shard", "a/b", list}, "--shard needs K/N"},
        {{"--shard", "1/-2", list}, "--shard needs K/N"},
        {{"--resume", "--shard", "1/2"}, "only --delay, --jobs, --max-rate"},
    };
    tools::FakePortalProcess portal({"--log", (work_ / "requests.log").string()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const ProcessResult r = collect(portal, "out", c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(testing::ReadFolder(work_ / "out").empty());
    EXPECT_EQ(platform::readWholeFile((work_ / "requests.log").string()).value_or("?"), "");

    // Good values: a decimal rate, the most jobs, a shard of one.
    const ProcessResult r = collect(
        portal, "out", {"--quiet", "--jobs", "16", "--max-rate", "100.5", "--shard", "1/1", list});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::ReadFolder(work_ / "out").size(), 1u);
}

// A stop reaches every thread: each writes the page it has, the rest of the list is left.
TEST_F(Jobs, InterruptStopsEveryThread) {
    tools::FakePortalProcess portal;
    std::vector<std::string> lines;
    for (int i = 1; i <= 8; ++i) {
        lines.push_back(viewer("gen-500-" + std::to_string(30 + i)));
    }
    ChildProcess child(
        TIDEWELL_COLLECT_PATH,
        {"--save-dir", (work_ / "out").string(), "--delay", "30", "--jobs", "4", writeList(lines)},
        env(portal));
    ASSERT_TRUE(child.WaitForError(
        [](const std::string& err) {
            for (int p = 1; p <= 4; ++p) {
                if (err.find("(8:" + std::to_string(p) + ") 1 页：") == std::string::npos) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(30)));
    child.Signal(SIGINT);
    const ProcessResult r = child.Finish(std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("采集已停止！\n已停止：4 个地址未采集\n"), std::string::npos) << r.err;
    std::string summary;
    for (int p = 1; p <= 8; ++p) {
        const std::string line = "  " + std::to_string(p) + " " + lines[p - 1] + ": ";
        const size_t at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << r.err;
        summary += r.err.substr(at, r.err.find('\n', at) - at + 1);
    }
    for (int p = 1; p <= 8; ++p) {
        EXPECT_NE(summary.find(p <= 4 ? "1 page, 100 records" : "not collected (stopped)",
                               summary.find("  " + std::to_string(p) + " ")),
                  std::string::npos)
            << summary;
    }
    EXPECT_NE(r.err.find(summary), std::string::npos) << "addresses in list order\n" << r.err;
    const Folder files = testing::ReadFolder(work_ / "out");
    EXPECT_EQ(files.size(), 4u);
}

// A stop early in a list longer than a run holds in memory leaves the rest of it: the end
// message counts the members left, and the summary and the report name every one, in list
// order, with one worker or with several whose lists are merged.
TEST_F(Jobs, AStopEarlyInALongListNamesEveryAddressLeft) {
    tools::FakePortalProcess portal;
    const int lines = static_cast<int>(collect::LeftAddresses::kInMemory) + 300;
    std::vector<std::string> list;
    for (int i = 1; i <= lines; ++i) {
        if (i <= 3) {
            list.push_back(viewer("gen-500-" + std::to_string(40 + i)));
        } else if (i % 100 == 0) {
            list.emplace_back();  // a blank member is not left
        } else {
            list.push_back("http://" TIDEWELL_NEWS_HOST "/gn/left-" + std::to_string(i) + "-" +
                           std::string(static_cast<size_t>(i % 97), 'x') + ".html");
        }
    }
    const std::string listFile = writeList(list);
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        const std::string folder = "out-" + std::to_string(jobs);
        const std::string report = (work_ / (folder + ".json")).string();
        ChildProcess child(TIDEWELL_COLLECT_PATH,
                           {"--save-dir", (work_ / folder).string(), "--delay", "30", "--jobs",
                            std::to_string(jobs), "--no-archive", "--report", report, listFile},
                           env(portal));
        ASSERT_TRUE(child.WaitForError(
            [&](const std::string& err) {
                for (int p = 1; p <= jobs; ++p) {
                    const std::string at = "(" + std::to_string(lines) + ":" + std::to_string(p);
                    if (err.find(at + ") 1 页：") == std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(30)));
        child.Signal(SIGINT);
        const ProcessResult r = child.Finish(std::chrono::seconds(30));
        EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err.substr(0, 2000);

        std::string summary;
        std::vector<std::pair<int, std::string>> want;
        for (int p = jobs + 1; p <= lines; ++p) {
            const std::string& address = list[static_cast<size_t>(p - 1)];
            if (!address.empty()) {
                summary += "  " + std::to_string(p) + " " + address + ": not collected (stopped)\n";
                want.emplace_back(p, address);
            }
        }
        EXPECT_NE(r.err.find("已停止：" + std::to_string(want.size()) + " 个地址未采集\n"),
                  std::string::npos)
            << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find(summary + "Files in "), std::string::npos) << r.err.substr(0, 2000);
        const auto json = nlohmann::json::parse(platform::readWholeFile(report).value_or("{}"));
        std::vector<std::pair<int, std::string>> reported;
        for (const auto& address : json["addresses"]) {
            if (address["ending"] == "not collected") {
                reported.emplace_back(address["position"].get<int>(),
                                      address["address"].get<std::string>());
            }
        }
        EXPECT_EQ(reported, want);
        // The threads at work wrote their pages; the scratch file leaves nothing behind.
        EXPECT_EQ(testing::ReadFolder(work_ / folder).size(), static_cast<size_t>(jobs));
    }
}

// Stopped while pages are fetched ahead and resumed: no page the archive kept is asked for
// again, and the files are those of a run that was never stopped. The last thread's page 6
// answers late the first time: its engine waits there while the connections fetch the pages
// after it, and the stop comes while it waits.
TEST_F(Jobs, PagesFetchedAheadAndKeptAreNotFetchedAgainOnResume) {
    std::vector<std::string> lines;
    for (const char* newsid : {"gen-400-61", "gen-500-62", "gen-600-63", "gen-700-64"}) {
        lines.push_back(viewer(newsid));
    }
    lines.push_back(viewer("gen-3000-65"));
    const std::string list = writeList(lines);
    {
        tools::FakePortalProcess portal;
        ASSERT_EQ(collect(portal, "clean", {"--quiet", "--per-file", "300", list}).exitCode, 0);
    }
    const Folder want = testing::ReadFolder(work_ / "clean");

    const fs::path log = work_ / "requests.log";
    tools::FakePortalProcess portal({"--fault", "latency=20", "--fault",
                                     "latency=60000,page=6,first=1@gen-3000-65", "--log",
                                     log.string()});
    ChildProcess child(
        TIDEWELL_COLLECT_PATH,
        {"--save-dir", (work_ / "out").string(), "--jobs", "4", "--per-file", "300", list},
        env(portal));
    // Page 14 is as far ahead of page 6 as four connections go: the pages between have been
    // asked for, and most of them kept.
    bool farAhead = false;
    for (int tries = 0; tries < 3000 && !farAhead; ++tries) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            farAhead = farAhead || (parameter(line, "newsid") == "gen-3000-65" &&
                                    parameter(line, "page") == "14");
        }
        if (!farAhead) {
            ::usleep(10000);
        }
    }
    ASSERT_TRUE(farAhead);
    child.Signal(SIGINT);
    const ProcessResult stopped = child.Finish(std::chrono::seconds(30));
    ASSERT_EQ(stopped.exitCode, 128 + SIGINT) << stopped.err;

    std::set<std::string> kept;
    for (const auto& [position, pages] : archivedPages(work_ / "out" / "tidewell-archive.sqlite")) {
        for (const std::string& page : pages) {
            kept.insert(std::to_string(position) + "/" + page);
        }
    }
    EXPECT_GT(kept.count("5/7"), 0u);
    size_t before = 0;
    {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            ++before;
        }
    }
    const ProcessResult resumed =
        RunProcess(TIDEWELL_COLLECT_PATH,
                   {"--save-dir", (work_ / "out").string(), "--jobs", "4", "--resume", "--quiet"},
                   env(portal));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    std::ifstream in(log);
    size_t n = 0;
    size_t asked = 0;
    for (std::string line; std::getline(in, line); ++n) {
        if (n < before || line.find("/page/info?") == std::string::npos) {
            continue;
        }
        ++asked;
        const std::string newsid = parameter(line, "newsid");
        for (size_t p = 0; p < lines.size(); ++p) {
            if (lines[p].ends_with("newsid=" + newsid)) {
                EXPECT_EQ(kept.count(std::to_string(p + 1) + "/" + parameter(line, "page")), 0u)
                    << line;
            }
        }
    }
    EXPECT_GT(asked, 0u);
    EXPECT_EQ(testing::ReadFolder(work_ / "out"), want);
}

// Killed at random moments with four threads at work and resumed with four: the files are those
// of an uninterrupted run. With a pause between pages, and without one (pages fetched ahead,
// from a stand-in slow enough that the kills come while pages are under way).
TEST_F(Jobs, KilledAndResumedGivesTheFilesOfAnUninterruptedRun) {
    const struct Case {
        const char* delay;
        std::vector<std::string> portal;
    } cases[] = {
        {"0.02", {}},
        {"0", {"--fault", "latency=10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--delay ") + c.delay);
        tools::FakePortalProcess portal(c.portal);
        const std::string list =
            writeList({viewer("gen-1200-41"), viewer("same-title-a"), viewer("gen-800-42"),
                       viewer("same-title-b"), viewer("gen-600-43"), viewer("gen-1000-44")});
        const std::vector<std::string> options = {"--delay", c.delay, "--per-file", "250", list};
        std::vector<std::string> args = options;
        args.push_back("--quiet");
        const std::string clean = std::string("clean-") + c.delay;
        ASSERT_EQ(collect(portal, clean, args).exitCode, 0);
        const Folder want = testing::ReadFolder(work_ / clean);

        const fs::path out = work_ / (std::string("out-") + c.delay);
        KillPlan plan;
        plan.seed = 20261213;
        plan.firstArgs = {"--jobs", "4"};
        plan.firstArgs.insert(plan.firstArgs.end(), options.begin(), options.end());
        plan.resumeArgs = {"--jobs", "4", "--resume", "--delay", c.delay};
        plan.kills = 4;
        plan.rounds = 30;
        plan.fewestLines = 3;
        plan.lineSpread = 6;
        KillOutcome outcome;
        killUntilFinished(portal, out, plan, outcome);
        SCOPED_TRACE(outcome.replay);
        ASSERT_FALSE(HasFatalFailure());
        const int kills = outcome.kills;
        const bool finished = outcome.finishedRuns > 0;
        EXPECT_GE(kills, 2);
        EXPECT_TRUE(finished);
        EXPECT_EQ(testing::ReadFolder(out), want);
    }
}

}  // namespace
}  // namespace tidewell
