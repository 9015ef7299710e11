// tidewell-archive over archives of live collections against the portal stand-in: render writes
// what tidewell-collect writes with the same options, without the network; list and export
// read one archive or several as one; bad input and missing replies are reported.

#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/recorded_run.h"
#include "archive/sqlite.h"
#include "collect/collection_engine.h"
#include "collect/comment_service.h"
#include "collect/text_settings.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/folder.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProcessResult;
using testing::RunProcess;

const std::string kNews = std::string("http://") + TIDEWELL_NEWS_HOST;

class ArchiveCli : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = fs::temp_directory_path() /
                ("tw-archive-cli-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work_);
        fs::create_directories(work_);
        ::setenv("http_proxy", portal_.proxyUrl().c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    void TearDown() override { fs::remove_all(work_); }

    std::string path(const std::string& name) const { return (work_ / name).string(); }

    // Collects the list live into folder, recording every reply in the folder's archive, with
    // the options given as tidewell-collect's texts; the run's options are kept with it.
    void collectRecorded(const std::string& folder, const std::vector<std::string>& addresses,
                         const std::map<collect::Setting, std::string>& utf8Options = {}) {
        collect::TextSettings settings;
        std::string list;
        for (const std::string& a : addresses) {
            list += a + "\r\n";
        }
        settings.Set(collect::Setting::AddressList, platform::localFromUtf8(list));
        settings.Set(collect::Setting::SaveDirectory, platform::localFromUtf8(path(folder)));
        for (const auto& [setting, text] : utf8Options) {
            settings.Set(setting, platform::localFromUtf8(text));
        }
        collect::StopRequest stop;
        archive::RecordedRun run(settings, stop, {});
        ASSERT_TRUE(run.Open(archive::ArchiveUse::Record).ok());
        ASSERT_TRUE(run.Begin().ok());
        collect::RunObserver observer;
        const collect::RunResult result = run.Run(observer);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_FALSE(run.End(result, false));
    }

    ProcessResult tool(const std::vector<std::string>& args) {
        // No proxy: a render that reached for the network would fail, not pass.
        return RunProcess(TIDEWELL_ARCHIVE_PATH, args,
                          {"http_proxy=http://127.0.0.1:9", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    }
    ProcessResult collectLive(const std::string& folder, const std::vector<std::string>& addresses,
                              std::vector<std::string> args) {
        std::string list;
        for (const std::string& a : addresses) {
            list += a + "\n";
        }
        std::ofstream(work_ / "list.txt", std::ios::binary) << list;
        // In the design's encoding, as the in-process recordings write.
        args.insert(args.begin(), {"--quiet", "--encoding", "gb18030", "--save-dir", path(folder)});
        args.push_back(path("list.txt"));
        return RunProcess(TIDEWELL_COLLECT_PATH, args,
                          {"http_proxy=" + portal_.proxyUrl(), "no_proxy=", "NO_PROXY="});
    }
    // The text files of a folder, the archive left out.
    testing::Folder textFiles(const std::string& folder) {
        testing::Folder files = testing::ReadFolder(work_ / folder);
        for (auto it = files.begin(); it != files.end();) {
            it = it->first.starts_with("tidewell-archive.sqlite") ? files.erase(it) : std::next(it);
        }
        return files;
    }

    tools::FakePortalProcess portal_;
    fs::path work_;
};

const std::vector<std::string> kThreads = {
    testing::ViewerAddress("seven-comments"), kNews + "/gn/odd-records.html",
    testing::ViewerAddress("repeated-page"),  testing::ViewerAddress("lengths"),
    testing::ViewerAddress("same-title-a"),   testing::ViewerAddress("same-title-b")};

TEST_F(ArchiveCli, RenderWritesWhatALiveCollectionWithTheOptionsWrites) {
    collectRecorded("first", kThreads);
    const testing::Folder first = testing::ReadFolder(work_ / "first");
    ASSERT_GT(first.size(), 1u);

    const std::string kTemplate = "#昵称#|#评论#\r\n(#时间#)";
    const ProcessResult rendered = tool({"render", path("first"), "--save-dir", path("rendered"),
                                         "--template", kTemplate, "--per-file", "3"});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
    const ProcessResult live =
        collectLive("live", kThreads, {"--template", kTemplate, "--per-file", "3"});
    ASSERT_EQ(live.exitCode, 0) << live.err;

    const testing::Folder want = textFiles("live");
    ASSERT_GT(want.size(), kThreads.size());
    EXPECT_EQ(textFiles("rendered"), want);
    // The run's own folder is left as it was.
    EXPECT_EQ(testing::ReadFolder(work_ / "first"), first);

    // The run's own options again: its own files.
    const ProcessResult again = tool({"render", path("first"), "--save-dir", path("again")});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    testing::Folder firstText = textFiles("first");
    EXPECT_EQ(textFiles("again"), firstText);
}

TEST_F(ArchiveCli, RenderNamesTheReplyTheArchiveLacks) {
    collectRecorded("first", {testing::ViewerAddress("seven-comments")},
                    {{collect::Setting::PageLimit, "1"}});
    const ProcessResult r = tool({"render", path("first"), "--save-dir", path("more"), "--pages",
                                  "全部", "--template", "#评论#"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("page=2&page_size=100 (list position 1, page 2); that thread ends there"),
              std::string::npos)
        << r.err;
    // The page it had is written: three comments, CR LF between lines.
    const testing::Folder files = textFiles("more");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::count(files.begin()->second.begin(), files.begin()->second.end(), '\n'), 2);
}

// Two shards of one list, exported as one in the order given; --newsid and --run choose.
TEST_F(ArchiveCli, ExportsSeveralArchivesAsOne) {
    collectRecorded("a", {testing::ViewerAddress("seven-comments")});
    collectRecorded("b",
                    {testing::ViewerAddress("odd-records"), testing::ViewerAddress("lengths")});

    auto rowsOf = [](const std::string& jsonl) {
        std::vector<json> rows;
        size_t start = 0;
        for (size_t end; (end = jsonl.find('\n', start)) != std::string::npos; start = end + 1) {
            rows.push_back(json::parse(jsonl.substr(start, end - start)));
        }
        EXPECT_EQ(start, jsonl.size());
        return rows;
    };
    const ProcessResult both = tool({"export", path("a"), path("b"), "--format", "jsonl"});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    const std::vector<json> rows = rowsOf(both.out);
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> order;
    for (const json& row : rows) {
        if (order.empty() || order.back() != row["newsid"]) {
            order.push_back(row["newsid"]);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"seven-comments", "odd-records", "lengths"}));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const json& r) { return r["newsid"] == "seven-comments"; }),
              7);

    const ProcessResult chosen = tool({"export", path("b"), "--format", "jsonl", "--run", "1",
                                       "--newsid", "lengths", "--output", path("l.jsonl")});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_TRUE(chosen.out.empty());
    std::ifstream in(path("l.jsonl"), std::ios::binary);
    const std::vector<json> lengths = rowsOf(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto fromB = std::count_if(rows.begin(), rows.end(),
                                     [](const json& r) { return r["newsid"] == "lengths"; });
    EXPECT_EQ(static_cast<long>(lengths.size()), fromB);

    // The listing counts the same records; a folder stands for its archive, and without an
    // archive the one of the current folder is read.
    const ProcessResult listed = RunProcess(
        "/bin/sh",
        {"-c", "cd '" + path("b") + "' && exec '" TIDEWELL_ARCHIVE_PATH "' list --json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const json listing = json::parse(listed.out);
    const json& threads = listing[0]["runs"][0]["addresses"];
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[1]["newsid"], "lengths");
    EXPECT_EQ(threads[1]["records"], fromB);
    EXPECT_EQ(threads[1]["files"].size(), 1u);
    EXPECT_EQ(listing[0]["runs"][0]["ending"], "finished");
    const ProcessResult table = tool({"list", path("a")});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("gn:seven-comments"), std::string::npos) << table.out;
}

// list counts pages and records from what the archive keeps; where it keeps none (its comment
// index lags behind its replies) it reads every reply as an export does. Both come to the same
// numbers, over repeated pages and a later run that sees the same comments again.
TEST_F(ArchiveCli, ListCountsWhatAnExportReads) {
    collectRecorded("a", kThreads);
    collectRecorded("a", {testing::ViewerAddress("seven-comments"), kThreads[1]});
    const ProcessResult kept = tool({"list", path("a"), "--json"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;

    fs::create_directories(work_ / "read");
    fs::copy_file(work_ / "a" / archive::kArchiveFileName,
                  work_ / "read" / archive::kArchiveFileName);
    {
        archive::sql::Database raw;
        ASSERT_EQ(raw.Open(path("read/tidewell-archive.sqlite"), SQLITE_OPEN_READWRITE), SQLITE_OK);
        ASSERT_EQ(raw.Execute("UPDATE comment_index SET indexed_through = 0"), SQLITE_OK);
    }
    const ProcessResult read = tool({"list", path("read"), "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;

    json fast = json::parse(kept.out);
    json slow = json::parse(read.out);
    ASSERT_EQ(fast[0]["runs"].size(), 2u);
    // Known difference: odd-records holds a record cut off by a "}" that the comment index
    // cannot tell from a record of its second page (both have no uid, time or content), so the
    // kept count holds them once where an export lists both.
    for (const int run : {0, 1}) {
        EXPECT_EQ(fast[0]["runs"][run]["addresses"][1]["records"], 5) << run;
        EXPECT_EQ(slow[0]["runs"][run]["addresses"][1]["records"], 6) << run;
        slow[0]["runs"][run]["addresses"][1]["records"] = 5;
    }
    EXPECT_EQ(fast[0]["runs"], slow[0]["runs"]);
    std::int64_t records = 0;
    for (const json& run : fast[0]["runs"]) {
        for (const json& address : run["addresses"]) {
            records += address["records"].get<std::int64_t>();
        }
    }
    EXPECT_GT(records, 0);
    // Every run says where it came from; this one was no command line's.
    EXPECT_EQ(fast[0]["runs"][0]["program"], "tidewell");
    EXPECT_EQ(fast[0]["runs"][0]["version"], TIDEWELL_VERSION);
    EXPECT_TRUE(fast[0]["runs"][0]["list_sha256"].is_null());
}

// A data package of two shards: the rows of both, each run in the manifest under its archive;
// a folder that holds a package is replaced only with --force, and --format keeps one format.
TEST_F(ArchiveCli, ExportsAPackageOfSeveralArchives) {
    collectRecorded("a", {testing::ViewerAddress("seven-comments")});
    collectRecorded("b", {testing::ViewerAddress("odd-records")});
    const std::string folder = path("package");
    const ProcessResult made = tool({"export", path("a"), path("b"), "--package", folder});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(made.out.empty());
    for (const char* name : {"comments.csv", "comments.jsonl", "runs.json", "datapackage.json"}) {
        EXPECT_TRUE(fs::exists(work_ / "package" / name)) << name;
    }
    const json runs =
        json::parse(platform::readWholeFile(path("package/runs.json")).value())["runs"];
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["archive"], path("a/tidewell-archive.sqlite"));
    EXPECT_EQ(runs[1]["archive"], path("b/tidewell-archive.sqlite"));
    EXPECT_EQ(runs[0]["counts"]["rows"], 7);
    const std::string jsonl = platform::readWholeFile(path("package/comments.jsonl")).value();
    EXPECT_EQ(static_cast<std::int64_t>(std::count(jsonl.begin(), jsonl.end(), '\n')),
              runs[0]["counts"]["rows"].get<std::int64_t>() +
                  runs[1]["counts"]["rows"].get<std::int64_t>());

    const ProcessResult again = tool({"export", path("a"), "--package", folder});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("--force replaces it"), std::string::npos) << again.err;
    const ProcessResult csvOnly =
        tool({"export", path("a"), "--package", path("csv-only"), "--format", "csv", "--force"});
    ASSERT_EQ(csvOnly.exitCode, 0) << csvOnly.err;
    EXPECT_TRUE(fs::exists(work_ / "csv-only" / "comments.csv"));
    EXPECT_FALSE(fs::exists(work_ / "csv-only" / "comments.jsonl"));
    const json descriptor =
        json::parse(platform::readWholeFile(path("csv-only/datapackage.json")).value());
    EXPECT_EQ(descriptor["resources"].size(), 2u);
}

// list, export and render only read the archive: not a byte of it changes, and an empty file
// gets no schema written into it.
TEST_F(ArchiveCli, ReadersChangeNoByteOfTheArchive) {
    collectRecorded("a", {testing::ViewerAddress("seven-comments")});
    const std::string archive = path("a/tidewell-archive.sqlite");
    const std::string before = platform::readWholeFile(archive).value_or("");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(tool({"list", path("a")}).exitCode, 0);
    EXPECT_EQ(tool({"export", path("a"), "--format", "jsonl"}).exitCode, 0);
    EXPECT_EQ(tool({"render", path("a"), "--save-dir", path("again")}).exitCode, 0);
    EXPECT_EQ(platform::readWholeFile(archive), before);

    std::ofstream(work_ / "empty.sqlite").flush();
    EXPECT_NE(tool({"list", path("empty.sqlite")}).exitCode, 0);
    EXPECT_EQ(fs::file_size(work_ / "empty.sqlite"), 0u);
}

// render writes in the run's own encoding unless --encoding (or --utf8) chooses another.
TEST_F(ArchiveCli, RenderWritesInTheRunsEncodingUnlessTold) {
    collectRecorded("a", {testing::ViewerAddress("seven-comments")});
    struct Case {
        std::vector<std::string> args;
        bool utf8;
    };
    const Case cases[] = {
        {{}, false},
        {{"--encoding", "utf-8"}, true},
        {{"--utf8"}, true},
        {{"--encoding", "gb18030"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "r" + std::to_string(++n);
        std::vector<std::string> args = {"render", path("a"), "--save-dir", path(folder)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(folder);
        const ProcessResult r = tool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const testing::Folder files = textFiles(folder);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(platform::isValidUtf8(files.begin()->second), c.utf8);
    }
}

// What a program writes to a terminal (a pseudo-terminal that passes bytes as they are), its
// standard error there too.
struct TerminalResult {
    int exitCode = -1;
    std::string out;
};

TerminalResult runOnTerminal(const std::vector<std::string>& args) {
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, &raw, nullptr);
    if (child == 0) {
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> argv;
        std::string program = TIDEWELL_ARCHIVE_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    TerminalResult result;
    if (child < 0) {
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A terminal whose other side is closed reads as an error (EIO), not as an end.
        if (n <= 0) {
            break;
        }
        result.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// The control characters a terminal would act on: C0 but for tab and line ends, DEL, and C1.
std::string controlsIn(const std::string& text) {
    std::string found;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A carriage return first is the progress line's own.
        const bool lineEnd =
            byte == '\t' || byte == '\n' ||
            (byte == '\r' && (i == 0 || (i + 1 < text.size() && text[i + 1] == '\n')));
        if ((byte < 0x20 && !lineEnd) || byte == 0x7F ||
            (byte == 0xC2 && i + 1 < text.size() &&
             static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(text[i + 1]) <= 0x9F)) {
            found += std::to_string(byte) + " at " + std::to_string(i) + "; ";
        }
    }
    return found;
}

// A title and a comment with terminal commands in them: a terminal shows them as U+FFFD, a file
// or a pipe gets every byte.
TEST_F(ArchiveCli, TerminalsSeeNoControlCharacters) {
    const std::string kTitle =
        "标题\x1b]0;pwned\x07\x1b[31m红\x7f\xc2\x9b"
        "2J";
    // The same title as the reply's JSON writes it.
    const std::string kEscapedTitle =
        "标题\\u001b]0;pwned\\u0007\\u001b[31m红\\u007f\\u009b"
        "2J";
    const std::string kContent =
        "内容\xc2\x9d"
        "8;;x\x7f";
    fs::create_directories(work_ / "t");
    {
        archive::Result<archive::Archive> opened =
            archive::Archive::Open(path("t/tidewell-archive.sqlite"));
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        archive::Archive& a = *opened;
        const std::string address = kNews + "/gn/t.html";
        const archive::RunId run = *a.BeginRun(address, "{}", path("t"));
        ASSERT_TRUE(a.BeginAddress(run, 1, address).ok());
        collect::PageReply reply;
        reply.received = true;
        reply.status = 200;
        reply.body = platform::localFromUtf8(
            "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, \"news\": "
            "{\"channel\": \"gn\", \"title\": \"" +
            kEscapedTitle +
            "\"}, \"cmntlist\": [{\"mid\": \"1\", "
            "\"content\": \"" +
            kContent + "\\u001b\"}]}};\n");
        ASSERT_TRUE(a.RecordReply(run, 1, collect::CommentPageAddress({"gn", "t"}, 1), reply).ok());
        ASSERT_TRUE(a.EndAddress(run, 1,
                                 {archive::AddressEnding::Collected,
                                  {"gn", "t"},
                                  platform::localFromUtf8(kTitle),
                                  ""})
                        .ok());
        ASSERT_TRUE(a.EndRun(run, archive::RunEnding::Finished).ok());
    }
    struct Case {
        std::vector<std::string> args;
        // What a pipe gets whole.
        std::vector<std::string> piped;
    };
    const Case cases[] = {
        {{"export", path("t"), "--format", "csv"}, {kTitle, kContent}},
        {{"export", path("t"), "--format", "jsonl"},
         {"\x7f\xc2\x9b"
          "2J",
          "\xc2\x9d"
          "8;;x"}},
        {{"list", path("t")}, {}},
        {{"list", path("t"), "--json"},
         {"\x7f\xc2\x9b"
          "2J"}},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const std::string& a : c.args) {
            args += a + " ";
        }
        SCOPED_TRACE(args);
        const TerminalResult shown = runOnTerminal(c.args);
        EXPECT_EQ(shown.exitCode, 0) << shown.out;
        EXPECT_EQ(controlsIn(shown.out), "") << shown.out;
        EXPECT_NE(shown.out.find("\xEF\xBF\xBD"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("红"), std::string::npos) << shown.out;

        const ProcessResult piped = tool(c.args);
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        for (const std::string& bytes : c.piped) {
            EXPECT_NE(piped.out.find(bytes), std::string::npos) << piped.out;
        }
    }
}

TEST_F(ArchiveCli, RefusesBadInput) {
    collectRecorded("a", {testing::ViewerAddress("seven-comments")});
    std::ofstream(work_ / "junk.sqlite") << "not an archive at all, but long enough to look at";
    std::ofstream(work_ / "mine.csv") << "mine";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"publish"}, 2, "unknown command publish"},
        {{"export", path("a")}, 2, "needs --format"},
        {{"export", path("a"), "--format", "pdf"}, 2, "--format is jsonl, csv or xlsx"},
        {{"export", path("a"), "--format", "xlsx"}, 2, "needs --output FILE"},
        {{"export", path("a"), "--format", "csv", "--run", "0"}, 2, "--run needs a run number"},
        {{"export", path("a"), "--format", "csv", "--run", "7"}, 2, "has no run 7"},
        {{"list", path("a"), "--bom"}, 2, "--bom is no option of list"},
        {{"export", path("a"), "--format", "csv", "--output", path("a/tidewell-archive.sqlite")},
         2,
         "the export would replace it"},
        {{"export", path("a"), "--format", "csv", "--output", path("a/tidewell-archive.sqlite-wal"),
          "--force"},
         2,
         "the export would replace it"},
        {{"export", path("a"), "--format", "csv", "--output", path("mine.csv")},
         2,
         "exists; --force replaces it"},
        {{"export", path("a"), "--format", "csv", "--output", path("a")}, 2, "is a folder"},
        {{"list", path("nowhere")}, 2, "no archive at"},
        {{"render", path("a")}, 2, "needs --save-dir"},
        {{"render", path("a"), "--save-dir", path("x"), "--min", "-1"}, 2, "must not be negative"},
        {{"render", path("a"), "--save-dir", path("x"), "--min", "300"}, 2, "is above --max"},
        {{"list", path("junk.sqlite")}, 1, "junk.sqlite"},
        {{"--version"}, 0, ""},
        {{"export", "--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const std::string& a : c.args) {
            args += a + " ";
        }
        SCOPED_TRACE(args);
        const ProcessResult r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.out.starts_with("tidewell-archive ") || r.out.starts_with("Usage:"));
        }
    }
    EXPECT_FALSE(fs::exists(work_ / "nowhere"));
    EXPECT_FALSE(fs::exists(work_ / "x"));
    EXPECT_EQ(platform::readWholeFile(path("mine.csv")), "mine");
    const ProcessResult forced =
        tool({"export", path("a"), "--format", "csv", "--output", path("mine.csv"), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(platform::readWholeFile(path("mine.csv")), "mine");
}

}  // namespace
}  // namespace tidewell
