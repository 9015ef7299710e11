// Where runs come from, the archive's texts as others read them, and the counts a listing reads.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/schema.h"
#include "archive/sqlite.h"
#include "archive/tests/archive_test_support.h"
#include "collect/comment_identity.h"
#include "collect/list_source.h"
#include "platform/encoding.h"
#include "platform/sha256.h"

namespace tidewell::archive {
namespace {

using platform::local;
using testing::received;
using testing::TempFolder;

TEST(Provenance, ARunKeepsWhereItCameFrom) {
    TempFolder dir;
    Result<Archive> archive = Archive::Open(dir.archive());
    ASSERT_TRUE(archive.ok()) << archive.error().message;
    RunProvenance p;
    p.program = "tidewell-collect";
    p.version = "1.2.3";
    p.revision = "abc-dirty";
    p.host = "box";
    p.listPath = local("/清单/list.txt");
    p.listSha256 = platform::Sha256Hex("x");
    p.shard = 2;
    p.shards = 3;
    p.jobs = 4;
    p.maxRate = 1.5;
    const RunId with = *archive->BeginRun("a", "{}", "/s/", p);
    const RunId without = *archive->BeginRun("a", "{}", "/s/");
    Result<RunRecord> kept = archive->Run(with);
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    ASSERT_TRUE(kept->provenance.has_value());
    const RunProvenance& q = *kept->provenance;
    EXPECT_EQ(q.program, p.program);
    EXPECT_EQ(q.version, p.version);
    EXPECT_EQ(q.revision, p.revision);
    EXPECT_EQ(q.host, p.host);
    EXPECT_EQ(q.listPath, p.listPath);
    EXPECT_EQ(q.listSha256, p.listSha256);
    EXPECT_EQ(q.shard, 2);
    EXPECT_EQ(q.shards, 3);
    EXPECT_EQ(q.jobs, 4);
    EXPECT_EQ(q.maxRate, 1.5);
    EXPECT_FALSE(archive->Run(without)->provenance.has_value());
}

// A text the local encoding holds, and one whose bytes are no GB18030 at all.
const std::string kTitle = local("七条评论的新闻");
const std::string kBroken = "\xFF\xFE";

// An archive as version 3 wrote it: every text a BLOB of local text.
void writeThirdVersionArchive(const std::string& path) {
    sql::Database raw;
    ASSERT_EQ(raw.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    for (const detail::Migration& step : detail::Migrations()) {
        if (step.version <= 3) {
            ASSERT_EQ(raw.Execute(step.sql), SQLITE_OK) << raw.Message();
        }
    }
    ASSERT_EQ(raw.Execute(("PRAGMA application_id = " + std::to_string(detail::kApplicationId) +
                           "; PRAGMA user_version = 3")
                              .c_str()),
              SQLITE_OK);
    sql::Statement run(raw,
                       "INSERT INTO runs (started_at, address_list, settings, save_folder) "
                       "VALUES (1, ?1, '{}', ?2)");
    run.BindBytes(1, local("地址\r\n"));
    run.BindBytes(2, local("/保存/"));
    ASSERT_EQ(run.Step(), SQLITE_DONE);
    sql::Statement address(raw,
                           "INSERT INTO addresses (run, position, address, channel, newsid, title, "
                           "ending, reason, started_at, ended_at) VALUES (1, 1, 'a', ?1, 'n', ?2, "
                           "'failed', ?3, 1, 2)");
    address.BindBytes(1, local("频道"));
    address.BindBytes(2, kTitle);
    address.BindBytes(3, kBroken);
    ASSERT_EQ(address.Step(), SQLITE_DONE);
    sql::Statement file(raw,
                        "INSERT INTO files (run, position, path, size, written_at) "
                        "VALUES (1, 1, ?1, 3, 2)");
    file.BindBytes(1, local("/保存/七.txt"));
    ASSERT_EQ(file.Step(), SQLITE_DONE);
}

// Every text comes back as the same local bytes from the older file read as it is and from
// the file brought up to date; sqlite3 then reads the texts that convert as UTF-8 TEXT, and
// the bytes that do not stay a BLOB.
TEST(ArchiveSchema, TextsBecomeUtf8AndEveryByteComesBack) {
    TempFolder dir;
    writeThirdVersionArchive(dir.archive());
    auto check = [](Archive& archive) {
        Result<RunRecord> run = archive.Run(1, true);
        ASSERT_TRUE(run.ok()) << run.error().message;
        EXPECT_EQ(run->addressList, local("地址\r\n"));
        Result<RunRecord> withoutList = archive.Run(1);
        ASSERT_TRUE(withoutList.ok()) << withoutList.error().message;
        EXPECT_EQ(withoutList->addressList, "");
        EXPECT_EQ(withoutList->saveFolder, local("/保存/"));
        EXPECT_EQ(run->saveFolder, local("/保存/"));
        // The list as a resumed run reads it, a piece at a time, wherever it is kept.
        Result<std::unique_ptr<collect::ListSource>> list = archive.RunList(1);
        ASSERT_TRUE(list.ok()) << list.error().message;
        EXPECT_EQ((*list)->Count(), 1);
        std::string member;
        const std::unique_ptr<collect::ListReader> reader = (*list)->Read();
        ASSERT_TRUE(reader->Next(member));
        EXPECT_EQ(member, local("地址"));
        EXPECT_FALSE(reader->Next(member));
        Result<std::vector<AddressRecord>> addresses = archive.Addresses(1);
        ASSERT_TRUE(addresses.ok()) << addresses.error().message;
        ASSERT_EQ(addresses->size(), 1u);
        const AddressRecord& a = addresses->front();
        EXPECT_EQ(a.key.channel, local("频道"));
        EXPECT_EQ(a.title, kTitle);
        EXPECT_EQ(a.reason, kBroken);
        ASSERT_EQ(a.files.size(), 1u);
        EXPECT_EQ(a.files[0].path, local("/保存/七.txt"));
    };
    {
        Result<Archive> reader = Archive::OpenReadOnly(dir.archive());
        ASSERT_TRUE(reader.ok()) << reader.error().message;
        EXPECT_EQ(reader->SchemaVersion(), 3);
        check(*reader);
        EXPECT_FALSE(*reader->CountsKept());
    }
    {
        Result<Archive> writer = Archive::Open(dir.archive());
        ASSERT_TRUE(writer.ok()) << writer.error().message;
        check(*writer);
        // A key bound anew finds the row the migration converted.
        const std::optional<collect::ThreadKey> thread = *writer->ThreadOfAddress("a");
        ASSERT_TRUE(thread.has_value());
        EXPECT_EQ(thread->channel, local("频道"));
        EXPECT_EQ(thread->newsid, "n");
    }
    Result<Archive> reader = Archive::OpenReadOnly(dir.archive());
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    EXPECT_EQ(reader->SchemaVersion(), detail::CurrentSchemaVersion());
    check(*reader);

    sql::Database raw;
    ASSERT_EQ(raw.Open(dir.archive(), SQLITE_OPEN_READONLY), SQLITE_OK);
    sql::Statement s(raw,
                     "SELECT typeof(title), title, typeof(reason), channel, started_at FROM "
                     "addresses_v");
    ASSERT_EQ(s.Step(), SQLITE_ROW) << raw.Message();
    EXPECT_EQ(s.ColumnBytes(0), "text");
    EXPECT_EQ(s.ColumnBytes(1), "七条评论的新闻");
    EXPECT_EQ(s.ColumnBytes(2), "blob");
    EXPECT_EQ(s.ColumnBytes(3), "频道");
    EXPECT_EQ(s.ColumnBytes(4), "1970-01-01T00:00:00.001Z");
    sql::Statement runs(raw, "SELECT typeof(address_list), address_list FROM runs_v");
    ASSERT_EQ(runs.Step(), SQLITE_ROW) << raw.Message();
    EXPECT_EQ(runs.ColumnBytes(0), "text");
    EXPECT_EQ(runs.ColumnBytes(1), "地址\r\n");
}

std::string commentReply(const std::vector<std::string>& mids) {
    std::vector<std::string> records;
    for (const std::string& mid : mids) {
        records.push_back("M_PASS\", \"mid\": \"" + mid +
                          "\", \"time\": \"2024-01-01 00:00:00\", \"content\": \"c\"");
    }
    return collect::ComposeCommentReply(local("标题"), static_cast<long long>(mids.size()),
                                        records);
}

std::string pageAddress(int page) {
    return "http://comment.example/page/info?format=js&channel=gn&newsid=n&page=" +
           std::to_string(page);
}

// An address's records are the comments its run read, counted as an export of that run lists
// them; its pages those its replies read; a thread keeps its comments and those gone. The kept
// counts are those the comment index gives when counted afresh, and a reindex comes to the same.
TEST(ArchiveCounts, PagesRecordsAndThreadCountsFollowTheIndex) {
    TempFolder dir;
    Result<Archive> archive = Archive::Open(dir.archive());
    ASSERT_TRUE(archive.ok()) << archive.error().message;
    const collect::ThreadKey key{"gn", "n"};
    auto collectRun = [&](const std::vector<std::vector<std::string>>& pages, bool sweep) {
        const RunId run = *archive->BeginRun("a", "{}", "/s/");
        EXPECT_TRUE(archive->BeginAddress(run, 1, "a").ok());
        int page = 0;
        for (const std::vector<std::string>& mids : pages) {
            ++page;
            EXPECT_TRUE(
                archive->RecordReply(run, 1, pageAddress(page), received(200, commentReply(mids)))
                    .ok());
        }
        // A failed reply and a page read twice count no page.
        EXPECT_TRUE(archive->RecordReply(run, 1, pageAddress(9), received(500, "")).ok());
        EXPECT_TRUE(
            archive->RecordReply(run, 1, pageAddress(1), received(200, commentReply({}))).ok());
        if (sweep) {
            EXPECT_TRUE(archive->MarkSweep(run, 1, key).ok());
        }
        EXPECT_TRUE(archive->EndAddress(run, 1, {AddressEnding::Collected, key, "t", ""}).ok());
        return run;
    };
    collectRun({{"m1", "m2"}, {"m3", "m3"}}, true);
    collectRun({{"m2", "m4"}}, true);  // m1 and m3 are gone now
    auto expect = [&](const std::vector<std::pair<int, std::int64_t>>& perRun,
                      std::int64_t comments, std::int64_t gone) {
        EXPECT_TRUE(*archive->CountsKept());
        for (size_t i = 0; i < perRun.size(); ++i) {
            const std::vector<AddressRecord> a = *archive->Addresses(static_cast<RunId>(i + 1));
            EXPECT_EQ(a.at(0).pages, perRun[i].first) << "run " << i + 1;
            EXPECT_EQ(a.at(0).records, perRun[i].second) << "run " << i + 1;
        }
        const std::optional<IndexedThread> thread = *archive->Thread(key);
        ASSERT_TRUE(thread.has_value());
        EXPECT_EQ(thread->comments, comments);
        EXPECT_EQ(thread->gone, gone);
    };
    // m3 twice in one reply counts twice, as an export lists it.
    expect({{2, 4}, {1, 2}}, 4, 2);
    // Seen again, a comment is no longer gone; the runs before keep what they read.
    collectRun({{"m1"}}, false);
    expect({{2, 4}, {1, 2}, {1, 1}}, 4, 1);
    ASSERT_TRUE(archive->Reindex().ok());
    expect({{2, 4}, {1, 2}, {1, 1}}, 4, 1);
}

}  // namespace
}  // namespace tidewell::archive
