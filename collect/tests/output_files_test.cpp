/*
 * Tests how a thread's collected text is written to files in a save folder: how the folder is
 * chosen and created, how lines are split over numbered files or deduplicated into one, how titles
 * become names that stay inside the folder and never overwrite earlier ones, and how failures are
 * recorded. The last test checks that writing from a temporary file in pieces gives the same
 * files, byte for byte, as writing from memory. A ThreadWriter keeps its failures and the names it
 * has handed out across calls, so later calls in a test depend on earlier ones.
 */
#include "collect/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "platform/encoding.h"
#include "platform/event_pump.h"
#include "platform/files.h"

namespace tidewell::collect {
namespace {

using platform::local;
namespace fs = std::filesystem;

// Each test gets a fresh folder named by process id and test name, so no two tests and no two test
// processes share files.
class OutputFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tw-out-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        dir_ = platform::localPath(root_) + "/";
    }
    void TearDown() override {
        // The write bit is given back first because the unwritable-folder test leaves the folder
        // without it, and remove_all could not delete inside it otherwise.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    std::string read(const std::string& localName) {
        // A file that cannot be read comes back as "<missing>", so an absent file never compares
        // equal to an expected empty file.
        return platform::readWholeFile(dir_ + localName).value_or("<missing>");
    }
    std::set<std::string> names() {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(root_)) {
            // Names on disk are turned from UTF-8 back into the local encoding, so they compare
            // with names built by local().
            out.insert(platform::localFromUtf8(e.path().filename().string()));
        }
        return out;
    }

    fs::path root_;
    std::string dir_;
};

// Only an absolute path or one starting with ~ is taken as typed, with one trailing slash ensured;
// an empty entry, the hint text, a relative path and a drive-letter path all fall back to the
// folder SaveFolderIn builds under the program folder.
TEST(SaveDirectory, AbsoluteTypedOrProgramFolder) {
    const std::string program = SaveFolderIn("/opt/tw");
    const std::string fallback = "/opt/tw/" + local("保存目录") + "/";
    EXPECT_EQ(SaveDirectory("/data/out", program), "/data/out/");
    EXPECT_EQ(SaveDirectory("/data/out/", program), "/data/out/");
    EXPECT_EQ(SaveDirectory(local("不填则当前程序目录"), program), fallback);
    EXPECT_EQ(SaveDirectory("", program), fallback);
    EXPECT_EQ(SaveDirectory("out/", program), fallback);
    EXPECT_EQ(SaveDirectory("D:\\out", program), fallback);
    // HOME is set in this process for the ~ case and stays set for any later test in it.
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(SaveDirectory("~/c", program), "/home/u/c/");
}

TEST_F(OutputFilesTest, FolderChainCreatesEveryLevel) {
    const std::string chain = dir_ + local("甲/乙/丙/");
    EXPECT_TRUE(CreateFolderChain(chain));
    EXPECT_TRUE(platform::isDirectory(chain));
    // Creating a chain that already exists still succeeds.
    EXPECT_TRUE(CreateFolderChain(chain));
    ASSERT_TRUE(platform::writeFileAtomic(dir_ + "file", "x"));
    // A chain whose middle level is a plain file cannot be created and reports false.
    EXPECT_FALSE(CreateFolderChain(dir_ + "file/sub/"));
}

// At 3 lines a file, 7 lines fill the title's file, then _1 and _2; each line written ends in
// \r\n, the last one included although the input had none.
TEST_F(OutputFilesTest, SplitsLinesOverFiles) {
    ThreadWriter writer(dir_, false);
    const std::string article = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7";
    int pumps = 0;
    // The callback counts event-pump turns while writing; for these 7 lines the test expects 7.
    platform::ScopedEventPump pump([&] { ++pumps; });
    writer.WriteThreadFiles(local("标题"), article, {}, 3);
    EXPECT_EQ(read(local("标题.txt")), "1\r\n2\r\n3\r\n");
    EXPECT_EQ(read(local("标题_1.txt")), "4\r\n5\r\n6\r\n");
    EXPECT_EQ(read(local("标题_2.txt")), "7\r\n");
    EXPECT_EQ(pumps, 7);
    EXPECT_TRUE(writer.Failures().empty());
    EXPECT_EQ(names().size(), 3u);  // no temporary file left behind
}

// With 0 lines a file, everything goes into one file and a repeated line keeps only its last
// place: x, y, x, z becomes y, x, z, written without a closing \r\n.
TEST_F(OutputFilesTest, OneFileModeAndDuplicateLines) {
    ThreadWriter writer(dir_, false);
    writer.WriteThreadFiles("a", "x\r\ny\r\nx\r\nz\r\n", {}, 0);
    EXPECT_EQ(read("a.txt"), "y\r\nx\r\nz");
    writer.WriteThreadFiles("single", "only\r\n", {}, 0);
    EXPECT_EQ(read("single.txt"), "only\r\n");
    // In one-file mode empty text still gives an empty file.
    writer.WriteThreadFiles("empty", "", {}, 0);
    EXPECT_EQ(read("empty.txt"), "");
    // At 2 lines a file, empty text gives no file at all.
    writer.WriteThreadFiles("none", "", {}, 2);
    EXPECT_EQ(read("none.txt"), "<missing>");
}

// A slash and a question mark become their full-width forms; a title seen before gets (2), (3),
// and split files of a numbered name take _1 after the number.
TEST_F(OutputFilesTest, NamesAreCleanAndNeverOverwriteAnEarlierThread) {
    ThreadWriter writer(dir_, false);
    writer.WriteThreadFiles("a/b?c", "1", {}, 0);
    EXPECT_EQ(read(local("a／b？c.txt")), "1");
    writer.WriteThreadFiles("same", "first", {}, 0);
    writer.WriteThreadFiles("same", "second", {}, 0);
    writer.WriteThreadFiles("same", "third\r\nline", {}, 1);
    EXPECT_EQ(read("same.txt"), "first");
    EXPECT_EQ(read("same(2).txt"), "second");
    EXPECT_EQ(read("same(3).txt"), "third\r\n");
    EXPECT_EQ(read("same(3)_1.txt"), "line\r\n");
    // no title: named after the thread
    writer.WriteThreadFiles("", "c", ThreadKey{"gn", "1-1-2"}, 0);
    EXPECT_EQ(read("gn_1-1-2.txt"), "c");
}

TEST_F(OutputFilesTest, HostileTitlesStayInsideTheDirectory) {
    ThreadWriter writer(dir_, false);
    // The titles try path climbing, an absolute path, bare dots, NUL and control bytes, an
    // overlong name and a long name ending in a multi-byte character.
    const std::string titles[] = {"../../x",
                                  "/etc/passwd",
                                  ".",
                                  "..",
                                  std::string("a\0b\x01\x1f", 5),
                                  std::string(1000, 'y'),
                                  local(std::string(400, 'a') + "中")};
    for (const std::string& title : titles) {
        writer.WriteThreadFiles(title, "line", {}, 0);
    }
    EXPECT_TRUE(writer.Failures().empty());
    // One file for each title shows every title gave exactly one file.
    EXPECT_EQ(names().size(), std::size(titles));
    for (const auto& e : fs::directory_iterator(root_)) {
        EXPECT_LE(e.path().filename().string().size(), 255u);
        EXPECT_TRUE(e.is_regular_file());
    }
    // The "../../x" title must not land as x.txt in the folder above.
    EXPECT_FALSE(fs::exists(root_.parent_path() / "x.txt"));
}

// Each file that cannot be written is recorded by its full path in order: t at 1 line a file plans
// two files and u one, so three in all, with u's file last.
TEST_F(OutputFilesTest, UnwritableDirectoryIsReported) {
    if (::geteuid() == 0) {
        // root writes anywhere; a missing folder fails the same way
        dir_ += "missing/";
    } else {
        fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ThreadWriter writer(dir_, false);
    writer.WriteThreadFiles("t", "1\r\n2", {}, 1);
    writer.WriteThreadFiles("u", "1", {}, 0);
    ASSERT_EQ(writer.Failures().size(), 3u);
    EXPECT_EQ(writer.Failures()[0], dir_ + "t.txt");
    EXPECT_EQ(writer.Failures()[2], dir_ + "u.txt");
}

// Files that the one watching the run cannot enter in its record are not written at all, in
// either way of writing and either file mode; each counts as a failure, and the next thread
// still never takes their names.
TEST_F(OutputFilesTest, FilesThePlanRefusesAreNotWritten) {
    // Each pairing of plain or in-pieces writing with one-file or split mode runs in an emptied
    // folder, so names() sees only that round's files.
    for (const bool inPieces : {false, true}) {
        for (const int perFile : {0, 2}) {
            SCOPED_TRACE(std::to_string(inPieces) + " " + std::to_string(perFile));
            fs::remove_all(root_);
            fs::create_directories(root_);
            ThreadWriter writer(dir_, false);
            if (inPieces) {
                // Streaming above 0 bytes sends any text through the in-pieces way.
                writer.SetStreamAbove(0);
            }
            ArticleText article(platform::localPath(fs::temp_directory_path()));
            article.Append("1\r\n2\r\n3");
            std::vector<WrittenFile> planned;
            // The callback sees the planned files before anything is written; returning false
            // refuses all of them, so none is written and each planned path becomes a failure.
            const auto written = writer.WriteThreadFiles("t", article, {}, perFile,
                                                         [&](const std::vector<WrittenFile>& f) {
                                                             planned = f;
                                                             return false;
                                                         });
            EXPECT_TRUE(written.empty());
            // Three lines plan one file in one-file mode and two at 2 lines a file.
            ASSERT_EQ(planned.size(), perFile == 0 ? 1u : 2u);
            ASSERT_EQ(writer.Failures().size(), planned.size());
            EXPECT_EQ(writer.Failures()[0], planned[0].path);
            EXPECT_TRUE(names().empty());
            // The refused name stays taken: the next thread with the same title becomes t(2).txt.
            writer.WriteThreadFiles("t", "4", {}, 0);
            EXPECT_EQ(names(), std::set<std::string>{"t(2).txt"});
        }
    }
}

// A writer made with true writes UTF-8, so local-encoding text comes out as the UTF-8 literal in
// this file.
TEST_F(OutputFilesTest, Utf8Output) {
    ThreadWriter writer(dir_, true);
    writer.WriteThreadFiles("u", local("中文\r\n好"), {}, 0);
    EXPECT_EQ(read("u.txt"), "中文\r\n好");
}

}  // namespace
}  // namespace tidewell::collect

namespace tidewell::collect {
namespace {

// A long thread's text is written from its temporary file in pieces; the files must be those
// the plain way writes from memory, byte for byte, with the same names and sizes.
TEST(ThreadWriterPieces, WritesWhatThePlainWayWrites) {
    namespace fs = std::filesystem;
    // The pieces try empty text, a lone \r, a \r inside a line, an entity, multi-byte local text
    // and bytes that begin a character without ending it.
    const std::vector<std::string> pieces = {
        platform::local("甲说：好"), platform::local("乙"), "abc", "", "\r", " ", "&amp;",
        platform::local("😀表情"), platform::local("中文长一点的评论内容"), "x\ry",
        // A lone first byte: a "\r" after it is no break.
        "\xB0", "a\xC4"};
    // A fixed seed makes each round repeat; the round number goes with each failure.
    std::mt19937 random(5);
    const fs::path root = fs::temp_directory_path() / ("tw-pieces-" + std::to_string(::getpid()));
    for (int round = 0; round < 100; ++round) {
        // Pages as the run joins them: lines joined by "\r\n", pages too.
        std::vector<std::string> pages;
        // Each round has 1 to 4 pages of 0 to 7 pieces, and a page starts with a break one time in
        // three.
        for (int p = 1 + static_cast<int>(random() % 4); p > 0; --p) {
            std::string page;
            for (int l = static_cast<int>(random() % 8); l > 0; --l) {
                if (!page.empty() || random() % 3 == 0) {
                    page += "\r\n";
                }
                page += pieces[random() % pieces.size()];
            }
            pages.push_back(page);
        }
        const int perFile = std::vector<int>{0, 1, 2, 3, 7}[random() % 5];
        const bool utf8 = random() % 2 == 0;
        fs::remove_all(root);
        fs::create_directories(root / "plain");
        fs::create_directories(root / "pieces");
        const std::string plainDir = platform::localPath(root / "plain") + "/";
        const std::string piecesDir = platform::localPath(root / "pieces") + "/";
        // Some rounds gather a few bytes only, so that reads cross from the file into memory.
        ArticleText article(piecesDir, std::vector<std::size_t>{1, 5, 64, 1 << 20}[random() % 4]);
        std::string joined;
        for (const std::string& page : pages) {
            if (!page.empty()) {
                // A \r\n is put between pages only where the text does not already end in a break;
                // joined keeps the same text in memory for the plain writer.
                if (!article.Empty() && !article.EndsWithLineBreak()) {
                    article.Append("\r\n");
                    joined += "\r\n";
                }
                article.Append(page);
                joined += page;
            }
        }
        ASSERT_EQ(article.ReadAll(), joined);
        // Reads of 7 bytes at every third offset cross piece and buffer edges; the last ones run
        // past the end and must come back short, as substr does.
        for (std::size_t at = 0; at < joined.size(); at += 3) {
            ASSERT_EQ(article.Read(at, 7), joined.substr(at, 7)) << round;
        }
        ThreadWriter plain(plainDir, utf8);
        ThreadWriter inPieces(piecesDir, utf8);
        // Pieces read back range from 1 byte to 1 MiB.
        inPieces.SetStreamAbove(
            0, std::vector<std::size_t>{1, 2, 3, 5, 16, 64, 1 << 20}[random() % 7]);
        // Different lines that share a hash must all stay: a third of the rounds hash poorly.
        const std::vector<ThreadWriter::LineHash> hashes = {
            nullptr, [](std::string_view) -> std::uint64_t { return 7; },
            [](std::string_view line) -> std::uint64_t { return line.size() % 3; }};
        inPieces.SetLineHash(hashes[random() % hashes.size()]);
        std::vector<WrittenFile> plannedPlain;
        std::vector<WrittenFile> plannedPieces;
        const auto a = plain.WriteThreadFiles(platform::local("标题"), joined, {"gn", "1"}, perFile,
                                              [&](const auto& f) {
                                                  plannedPlain = f;
                                                  return true;
                                              });
        const auto b = inPieces.WriteThreadFiles(platform::local("标题"), article, {"gn", "1"},
                                                 perFile, [&](const auto& f) {
                                                     plannedPieces = f;
                                                     return true;
                                                 });
        ASSERT_EQ(a.size(), b.size()) << round;
        ASSERT_EQ(plannedPlain.size(), plannedPieces.size()) << round;
        for (size_t i = 0; i < a.size(); ++i) {
            // Names are compared relative to each writer's own folder.
            const std::string nameA = a[i].path.substr(plainDir.size());
            const std::string nameB = b[i].path.substr(piecesDir.size());
            EXPECT_EQ(nameA, nameB) << round;
            EXPECT_EQ(a[i].size, b[i].size) << round;
            // The planned size already equals the size written, so the plan knows each file's size
            // before writing.
            EXPECT_EQ(plannedPieces[i].size, b[i].size) << round;
            EXPECT_EQ(platform::readWholeFile(a[i].path), platform::readWholeFile(b[i].path))
                << round << " " << nameA;
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace tidewell::collect
