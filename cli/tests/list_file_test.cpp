// A list file read a line at a time gives the run the very list that reading the whole file
// gives it (ListTextFromFile, then ShardOfList): the same members at the same positions, and
// the same text for the archive.

#include "cli/list_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"

namespace tidewell::cli {
namespace {

// Reads at most Count() members through a fresh reader, so two sources compare member by member up
// to their counts.
std::vector<std::string> members(collect::ListSource& list) {
    std::vector<std::string> out;
    std::unique_ptr<collect::ListReader> reader = list.Read();
    std::string member;
    for (int i = 0; i < list.Count() && reader->Next(member); ++i) {
        out.push_back(member);
    }
    return out;
}

// Collects everything WriteListText hands out; returning true asks for the next piece.
std::string text(collect::ListSource& list) {
    std::string out;
    collect::WriteListText(list, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

TEST(ListFile, ReadsTheListAsTheWholeFileWouldGiveIt) {
    // A 200 KiB line is longer than any one read. The last case puts the CR at byte 65535 and the
    // LF at 65536, on either side of a 64 KiB boundary.
    const std::string longLine(200 * 1024, 'x');
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"empty", ""},
        {"one line break", "\n"},
        {"LF lines", "a\nb\n"},
        {"no last line break", "a\nb"},
        {"CR LF and lone CR", "a\r\n\r\nb\rc"},
        {"CR then LF as one break, CR CR as two", "a\r\r\nb\r\r"},
        {"blank lines and blanks", "  a  \n\n\n b\n"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a\nb"},
        {"UTF-8", "http://x/\xE4\xB8\xAD.html\nb"},
        {"GB18030 (not UTF-8)", "http://x/\xD6\xD0.html\r\nb"},
        {"UTF-8 until the last line", "\xE4\xB8\xAD\n\xD6\xD0"},
        {"lines longer than a read", longLine + "\r" + "\n" + longLine + "\n"},
        {"a CR LF across reads", std::string(64 * 1024 - 1, 'y') + "\r\nz"},
    };
    // {0, 0} takes the whole list without ShardOfList; the rest cover each shard of two and of
    // three.
    const struct {
        int shard;
        int shards;
    } shares[] = {{0, 0}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};
    // mkdtemp makes a folder of this test's own. One path is rewritten in binary mode for each
    // case, so every CR byte reaches the file as given.
    char folder[] = "/tmp/tidewell-list-file-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/list.txt";
    for (const auto& file : files) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        std::fclose(out);
        for (const auto& share : shares) {
            SCOPED_TRACE(std::string(file.what) + ", shard " + std::to_string(share.shard) + "/" +
                         std::to_string(share.shards));
            // The expected list is built the whole-file way: ListTextFromFile on all the bytes,
            // then ShardOfList, then parsed by TextList.
            std::string whole = ListTextFromFile(file.bytes);
            if (share.shards > 0) {
                whole = ShardOfList(whole, share.shard, share.shards);
            }
            collect::TextList expected(whole);
            std::unique_ptr<ListFile> list = ListFile::Open(path, share.shard, share.shards);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->Count(), expected.Count());
            EXPECT_EQ(list->EndsWithLineBreak(), expected.EndsWithLineBreak());
            // TextSize must equal the byte length of that whole text.
            EXPECT_EQ(list->TextSize(), static_cast<std::int64_t>(whole.size()));
            EXPECT_EQ(members(*list), members(expected));
            EXPECT_EQ(text(*list), whole);
        }
    }
    std::remove(path.c_str());
    rmdir(folder);
}

// Both a missing path and a directory yield null rather than an empty list.
TEST(ListFile, AFileThatCannotBeReadIsNoList) {
    EXPECT_EQ(ListFile::Open("/nonexistent/tidewell-list.txt", 0, 0), nullptr);
    EXPECT_EQ(ListFile::Open("/tmp", 0, 0), nullptr);
}

}  // namespace
}  // namespace tidewell::cli
