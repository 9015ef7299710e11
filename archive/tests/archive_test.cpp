#include "archive/archive.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/body_codec.h"
#include "archive/schema.h"
#include "archive/sqlite.h"
#include "archive/tests/archive_test_support.h"
#include "collect/list_source.h"

namespace tidewell::archive {
namespace {

using testing::fileBytes;
using testing::received;
using testing::TempFolder;

// A clock that moves one millisecond a reading, so that every stamp can be checked.
struct StepClock {
    // A fresh archive's first stamped call reads this value. With openFresh, BeginRun then gets
    // 1'700'000'000'000 and the next stamped call gets 1'700'000'000'001.
    Millis next = 1'700'000'000'000;
    // Post-increment returns the current stamp and moves on by one for the next reading.
    Millis operator()() { return next++; }
};

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
Archive openFresh(const TempFolder& dir) {
    Result<Archive> archive = Archive::Open(dir.archive());
    EXPECT_TRUE(archive.ok()) << archive.error().message;
    archive->SetClock(StepClock{});
    return std::move(*archive);
}

// Calls Next until it gives an empty optional or an error. On an error it returns what was read so
// far, and the EXPECT flags the failure.
std::vector<StoredReply> readAll(Result<ReplyCursor> cursor) {
    std::vector<StoredReply> replies;
    EXPECT_TRUE(cursor.ok()) << cursor.error().message;
    if (!cursor) {
        return replies;
    }
    for (;;) {
        Result<std::optional<StoredReply>> next = cursor->Next();
        EXPECT_TRUE(next.ok()) << next.error().message;
        if (!next || !next->has_value()) {
            return replies;
        }
        replies.push_back(std::move(**next));
    }
}

TEST(Archive, PathInASaveFolder) {
    // The file name is joined to the folder the same way with or without a trailing slash.
    EXPECT_EQ(Archive::PathIn("/save/"), "/save/tidewell-archive.sqlite");
    EXPECT_EQ(Archive::PathIn("/save"), "/save/tidewell-archive.sqlite");
}

TEST(Archive, RunRoundTripWithLocalTextBytes) {
    TempFolder dir;
    // GB18030 bytes, a NUL, CR LF and a blank line: everything comes back byte for byte.
    const std::string list("http://news.example/a\r\n\r\n\xC4\xE3\xBA\xC3\0x\r\n", 27);
    const std::string folder = "/save/\xB1\xA3\xB4\xE6/";
    const std::string settings = R"({"pages":0,"template":"#评论#"})";
    RunId id = 0;
    {
        // This Archive is destroyed at the closing brace, so the reads below come from a second
        // connection opened afterwards.
        Archive archive = openFresh(dir);
        Result<RunId> run = archive.BeginRun(list, settings, folder);
        ASSERT_TRUE(run.ok()) << run.error().message;
        id = *run;
    }
    Result<Archive> again = Archive::Open(dir.archive());
    ASSERT_TRUE(again.ok()) << again.error().message;
    Result<RunRecord> run = again->Run(id, true);
    ASSERT_TRUE(run.ok()) << run.error().message;
    EXPECT_EQ(run->id, id);
    EXPECT_EQ(run->addressList, list);
    EXPECT_EQ(run->settings, settings);
    EXPECT_EQ(run->saveFolder, folder);
    // BeginRun is the first stamped call, so it gets the clock's starting value.
    EXPECT_EQ(run->startedAt, 1'700'000'000'000);
    EXPECT_FALSE(run->endedAt);
    EXPECT_FALSE(run->ending);
    EXPECT_EQ(run->resumeCount, 0);
    EXPECT_FALSE(run->resumedAt);
}

// A run's list read back from the archive a piece at a time reads as the list it was given,
// whether stored as UTF-8 text or as its bytes, with line breaks across the pieces it is read in.
TEST(Archive, AStoredListIsReadBackAsItGoes) {
    // One byte short of 64 KiB, so the CR LF that follows a piece falls at offsets 65535 and
    // 65536, either side of the 64 KiB mark.
    const std::string piece(64 * 1024 - 1, 'p');
    std::string chinese;
    // 20000 lines, each four non-ASCII bytes, a number and CR LF. That comes to 208890 bytes,
    // ending in a line break.
    for (int i = 0; i < 20000; ++i) {
        chinese += "\xC4\xE3\xBA\xC3" + std::to_string(i) + "\r\n";
    }
    const std::string lists[] = {
        "",
        "\r\n",
        "a",
        "a\r\n\r\nb",
        "a\r\nb\r\n",
        "a\rb\n\r\n",
        std::string("\xC4\xE3\0x\r\n\xFF", 7),
        piece + "\r\n" + piece + "\r\n\r\n" + piece,
        chinese,
    };
    TempFolder dir;
    Archive archive = openFresh(dir);
    // Each list is begun twice, once from the string and once from a TextList source. With 9 lists
    // that makes 18 runs in one archive.
    for (const std::string& text : lists) {
        SCOPED_TRACE(text.substr(0, 20));
        collect::TextList given(text);
        // As a whole text (UTF-8 where it converts) and read as it goes (its bytes).
        for (const bool streamed : {false, true}) {
            Result<RunId> run = streamed ? archive.BeginRun(given, "{}", "/s/")
                                         : archive.BeginRun(text, "{}", "/s/");
            ASSERT_TRUE(run.ok()) << run.error().message;
            Result<std::unique_ptr<collect::ListSource>> stored = archive.RunList(*run);
            ASSERT_TRUE(stored.ok()) << stored.error().message;
            collect::ListSource& list = **stored;
            // The stored list is compared with the TextList's own counts, not with fixed numbers.
            EXPECT_EQ(list.Count(), given.Count());
            EXPECT_EQ(list.TextSize(), given.TextSize());
            EXPECT_EQ(list.EndsWithLineBreak(), given.EndsWithLineBreak());
            EXPECT_TRUE(collect::SameListText(list, text));
            // A text one byte longer must not match, so SameListText checks the length and not
            // just a prefix.
            EXPECT_FALSE(collect::SameListText(list, text + "x"));
            std::string read;
            ASSERT_TRUE(collect::WriteListText(list, [&](std::string_view bytes) {
                read.append(bytes);
                return true;
            }));
            EXPECT_EQ(read, text);
        }
    }
    // No run was begun with this id, so asking for its list is an error.
    EXPECT_FALSE(archive.RunList(999).ok());
}

// A list that reads fewer or more bytes than it counted: a list file changed meanwhile.
class ChangingList : public collect::TextList {
  public:
    ChangingList(std::string counted, std::string read)
        : collect::TextList(std::move(counted)), read_(std::move(read)) {}
    std::unique_ptr<collect::ListReader> Read() override { return read_.Read(); }

  private:
    collect::TextList read_;
};

TEST(Archive, AListReadAsItGoesIsStoredAsItsText) {
    const std::string longMember(200 * 1024, 'x');
    const std::string lists[] = {
        "",
        "\r\n",
        "a\r\n\r\nb",
        "a\r\nb\r\n",
        std::string("\xC4\xE3\0x\r\n", 6),
        longMember + "\r\n" + longMember + "\r\n\r\n" + longMember,
    };
    TempFolder dir;
    Archive archive = openFresh(dir);
    for (const std::string& text : lists) {
        collect::TextList list(text);
        Result<RunId> run = archive.BeginRun(list, "{}", "/s/");
        ASSERT_TRUE(run.ok()) << run.error().message;
        Result<RunRecord> record = archive.Run(*run, true);
        ASSERT_TRUE(record.ok()) << record.error().message;
        EXPECT_EQ(record->addressList, text);
        EXPECT_EQ(record->settings, "{}");
        EXPECT_EQ(record->saveFolder, "/s/");
    }
    // The number of runs stored before the failing begins, so the check at the end can show that
    // none of them added a run.
    const size_t stored = archive.Runs()->size();
    // Shorter, longer, and as long with other members: only the first two are seen, and no run
    // is left behind with a list that is not the one counted.
    for (const auto& [counted, read] :
         {std::pair<std::string, std::string>{"ab\r\ncd", "ab"}, {"ab\r\ncd", "ab\r\ncde"}}) {
        ChangingList list(counted, read);
        Result<RunId> run = archive.BeginRun(list, "{}", "/s/");
        ASSERT_FALSE(run.ok());
        // The refusal's message must say the list changed.
        EXPECT_NE(run.error().message.find("changed"), std::string::npos) << run.error().message;
    }
    EXPECT_EQ(archive.Runs()->size(), stored);
}

// The expected results show which runs count as unfinished: one with no ending, or one that was
// Stopped. Finished and Failed runs are passed over, and among the rest the newest wins.
TEST(Archive, LastUnfinishedRunIsTheNewestNotFinished) {
    struct Case {
        const char* what;
        std::vector<std::optional<RunEnding>> endings;  // one run each, oldest first
        std::optional<int> expected;                    // index of the run, if any
    };
    const Case cases[] = {
        {"no run", {}, std::nullopt},
        {"one finished", {RunEnding::Finished}, std::nullopt},
        {"one failed", {RunEnding::Failed}, std::nullopt},
        {"one unfinished", {std::nullopt}, 0},
        {"one stopped", {RunEnding::Stopped}, 0},
        {"stopped, then finished", {RunEnding::Stopped, RunEnding::Finished}, 0},
        {"unfinished, then stopped", {std::nullopt, RunEnding::Stopped}, 1},
        {"stopped, then unfinished, then failed",
         {RunEnding::Stopped, std::nullopt, RunEnding::Failed},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so no runs carry over between cases.
        TempFolder dir;
        Archive archive = openFresh(dir);
        std::vector<RunId> ids;
        for (const std::optional<RunEnding>& ending : c.endings) {
            Result<RunId> run = archive.BeginRun("a", "{}", "/s/");
            ASSERT_TRUE(run.ok());
            ids.push_back(*run);
            // A nullopt ending leaves the run without any EndRun.
            if (ending) {
                ASSERT_TRUE(archive.EndRun(*run, *ending).ok());
            }
        }
        Result<std::optional<RunRecord>> last = archive.LastUnfinishedRun();
        ASSERT_TRUE(last.ok()) << last.error().message;
        ASSERT_EQ(last->has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ((*last)->id, ids[static_cast<size_t>(*c.expected)]);
        }
    }
}

TEST(Archive, EndAndResumeOfARun) {
    TempFolder dir;
    Archive archive = openFresh(dir);
    const RunId id = *archive.BeginRun("a", "{}", "/s/");
    ASSERT_TRUE(archive.EndRun(id, RunEnding::Stopped).ok());
    Result<RunRecord> stopped = archive.Run(id);
    ASSERT_TRUE(stopped.ok());
    EXPECT_EQ(stopped->ending, RunEnding::Stopped);
    // BeginRun took the clock's first reading and EndRun its second.
    EXPECT_EQ(stopped->endedAt, 1'700'000'000'001);

    ASSERT_TRUE(archive.MarkResumed(id).ok());
    Result<RunRecord> resumed = archive.Run(id);
    ASSERT_TRUE(resumed.ok());
    // Resuming clears the ending and its stamp but keeps startedAt, which is checked below.
    EXPECT_FALSE(resumed->ending);
    EXPECT_FALSE(resumed->endedAt);
    EXPECT_EQ(resumed->resumeCount, 1);
    // MarkResumed took the clock's third reading.
    EXPECT_EQ(resumed->resumedAt, 1'700'000'000'002);
    EXPECT_EQ(resumed->startedAt, 1'700'000'000'000);

    ASSERT_TRUE(archive.MarkResumed(id).ok());
    ASSERT_TRUE(archive.EndRun(id, RunEnding::Finished).ok());
    Result<RunRecord> finished = archive.Run(id);
    ASSERT_TRUE(finished.ok());
    EXPECT_EQ(finished->resumeCount, 2);
    EXPECT_EQ(finished->ending, RunEnding::Finished);

    Result<std::vector<RunRecord>> runs = archive.Runs();
    ASSERT_TRUE(runs.ok());
    // Resuming twice still leaves a single run.
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ(runs->front().id, id);
}

TEST(Archive, AddressesWithOutcomesAndFiles) {
    TempFolder dir;
    Archive archive = openFresh(dir);
    const RunId id = *archive.BeginRun("a\r\n\r\nb\r\nc", "{}", "/s/");
    // The addresses are begun in the order 3, 1, 4. Addresses returns them by position, as the
    // indexes below show.
    ASSERT_TRUE(archive.BeginAddress(id, 3, "b").ok());
    ASSERT_TRUE(archive.BeginAddress(id, 1, "a").ok());
    ASSERT_TRUE(archive.BeginAddress(id, 4, "c").ok());
    ASSERT_TRUE(archive.RecordFile(id, 1, "/s/\xB1\xEA\xCC\xE2.txt", 1234).ok());
    // A file of size 0 is accepted.
    ASSERT_TRUE(archive.RecordFile(id, 1, "/s/\xB1\xEA\xCC\xE2(2).txt", 0).ok());
    ASSERT_TRUE(
        archive
            .EndAddress(id, 1, {AddressEnding::Collected, {"gn", "1-1-2"}, "\xB1\xEA\xCC\xE2", ""})
            .ok());
    ASSERT_TRUE(archive.EndAddress(id, 3, {AddressEnding::Failed, {}, "", "HTTP 404"}).ok());

    Result<std::vector<AddressRecord>> addresses = archive.Addresses(id);
    ASSERT_TRUE(addresses.ok()) << addresses.error().message;
    ASSERT_EQ(addresses->size(), 3u);
    const AddressRecord& a = (*addresses)[0];
    EXPECT_EQ(a.position, 1);
    EXPECT_EQ(a.address, "a");
    EXPECT_EQ(a.key.channel, "gn");
    EXPECT_EQ(a.key.newsid, "1-1-2");
    EXPECT_EQ(a.title, "\xB1\xEA\xCC\xE2");
    EXPECT_EQ(a.ending, AddressEnding::Collected);
    EXPECT_TRUE(a.endedAt);
    ASSERT_EQ(a.files.size(), 2u);
    EXPECT_EQ(a.files[0].path, "/s/\xB1\xEA\xCC\xE2.txt");
    EXPECT_EQ(a.files[0].size, 1234);
    EXPECT_EQ(a.files[1].path, "/s/\xB1\xEA\xCC\xE2(2).txt");
    EXPECT_EQ(a.files[1].size, 0);
    const AddressRecord& b = (*addresses)[1];
    EXPECT_EQ(b.position, 3);
    EXPECT_EQ(b.ending, AddressEnding::Failed);
    EXPECT_EQ(b.reason, "HTTP 404");
    EXPECT_TRUE(b.files.empty());
    const AddressRecord& c = (*addresses)[2];
    EXPECT_EQ(c.position, 4);
    EXPECT_FALSE(c.ending);
    EXPECT_FALSE(c.endedAt);

    // A resumed run starts the address again: in progress, its files kept.
    ASSERT_TRUE(archive.BeginAddress(id, 3, "b").ok());
    addresses = archive.Addresses(id);
    ASSERT_TRUE(addresses.ok());
    EXPECT_FALSE((*addresses)[1].ending);
    // The reason left by the earlier Failed ending is cleared as well.
    EXPECT_EQ((*addresses)[1].reason, "");
    EXPECT_EQ((*addresses)[0].files.size(), 2u);
}

TEST(Archive, RepliesComeBackWholeAndInOrder) {
    TempFolder dir;
    Archive archive = openFresh(dir);
    const RunId first = *archive.BeginRun("a\r\nb", "{}", "/s/");
    const RunId second = *archive.BeginRun("c", "{}", "/s/");
    ASSERT_TRUE(archive.BeginAddress(first, 1, "a").ok());
    ASSERT_TRUE(archive.BeginAddress(first, 2, "b").ok());
    ASSERT_TRUE(archive.BeginAddress(second, 1, "c").ok());

    std::string binary(256, '\0');
    for (int i = 0; i < 256; ++i) {
        binary[static_cast<size_t>(i)] = static_cast<char>(i);
    }
    // A default PageReply is a request that got no reply.
    collect::PageReply none;  // no reply at all: kept, so that a replay retries as the run did
    collect::PageReply busy = received(503, "busy");
    busy.retryAfterSeconds = 7;
    struct Recorded {
        RunId run;
        int position;
        std::string address;
        collect::PageReply reply;
        int sequence;
    };
    const Recorded recorded[] = {
        {first, 1, "http://x/1", received(200, binary), 1},
        {first, 2, "http://x/2", none, 1},
        {second, 1, "http://y/1", received(200, "var data={}"), 1},
        {first, 1, "http://x/1", busy, 2},
        {first, 1, "http://x/p2", received(200, ""), 3},
        {first, 2, "http://x/2", received(404, "gone"), 2},
    };
    for (const Recorded& r : recorded) {
        Result<int> sequence = archive.RecordReply(r.run, r.position, r.address, r.reply);
        ASSERT_TRUE(sequence.ok()) << sequence.error().message;
        EXPECT_EQ(*sequence, r.sequence);
    }

    // got.reply.stopped is always expected to be false, because a stopped reply is refused when it
    // is recorded.
    auto expectSame = [](const StoredReply& got, const Recorded& want) {
        EXPECT_EQ(got.run, want.run);
        EXPECT_EQ(got.position, want.position);
        EXPECT_EQ(got.sequence, want.sequence);
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.reply.received, want.reply.received);
        EXPECT_FALSE(got.reply.stopped);
        EXPECT_EQ(got.reply.status, want.reply.status);
        EXPECT_EQ(got.reply.body, want.reply.body);
        EXPECT_EQ(got.reply.retryAfterSeconds, want.reply.retryAfterSeconds);
        EXPECT_GT(got.fetchedAt, 0);
    };

    const std::vector<StoredReply> position1 = readAll(archive.Replies(first, 1));
    ASSERT_EQ(position1.size(), 3u);
    expectSame(position1[0], recorded[0]);
    expectSame(position1[1], recorded[3]);
    expectSame(position1[2], recorded[4]);
    // Position 2 of the second run was never begun, and asking for its replies gives an empty
    // list, not an error.
    EXPECT_TRUE(readAll(archive.Replies(second, 2)).empty());

    // Run after run as asked, each in order of receipt.
    const std::vector<StoredReply> all = readAll(archive.Replies({second, first}));
    // The second run's single reply (recorded[2]) comes first, then the first run's five replies
    // in the order they were recorded.
    const int order[] = {2, 0, 1, 3, 4, 5};
    ASSERT_EQ(all.size(), std::size(order));
    for (size_t i = 0; i < all.size(); ++i) {
        expectSame(all[i], recorded[order[i]]);
    }
    // Ids rise in the order replies were recorded, even across positions.
    EXPECT_TRUE(all[1].id < all[2].id && all[2].id < all[3].id);
}

TEST(Archive, WritesBetweenCursorStepsAreCommitted) {
    TempFolder dir;
    Archive archive = openFresh(dir);
    const RunId id = *archive.BeginRun("a", "{}", "/s/");
    ASSERT_TRUE(archive.BeginAddress(id, 1, "a").ok());
    ASSERT_TRUE(archive.RecordReply(id, 1, "a", received(200, "one")).ok());
    Result<ReplyCursor> cursor = archive.Replies(id, 1);
    ASSERT_TRUE(cursor.ok());
    // After one Next the cursor is mid-way through its results when the write below happens.
    ASSERT_TRUE(cursor->Next().ok());
    ASSERT_TRUE(archive.RecordReply(id, 1, "a", received(200, "two")).ok());
    // Another connection sees the reply at once: the open cursor held no transaction.
    Result<Archive> other = Archive::Open(dir.archive());
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(readAll(other->Replies(id, 1)).size(), 2u);
    // The reply written after the cursor was opened is still reached by the same cursor.
    Result<std::optional<StoredReply>> second = cursor->Next();
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second->has_value());
    EXPECT_EQ((*second)->reply.body, "two");
}

// While a reader holds its reads, it sees the archive as it stood at its first read; a writer
// goes on meanwhile, and the reader sees its replies once the hold is dropped.
TEST(Archive, AReadHoldSeesOneStateOfTheArchive) {
    TempFolder dir;
    Archive writer = openFresh(dir);
    const RunId id = *writer.BeginRun("a", "{}", "/s/");
    ASSERT_TRUE(writer.BeginAddress(id, 1, "a").ok());
    ASSERT_TRUE(writer.RecordReply(id, 1, "a", received(200, "one")).ok());
    Result<Archive> reader = Archive::OpenReadOnly(dir.archive());
    ASSERT_TRUE(reader.ok());
    {
        // The hold lasts until the closing brace of this block.
        Result<Archive::ReadHold> held = reader->HoldReads();
        ASSERT_TRUE(held.ok());
        const std::int64_t before = *reader->LastReplyId();
        ASSERT_TRUE(writer.RecordReply(id, 1, "a", received(200, "two")).ok());
        // The writer's new reply does not move the reader's last reply id while the hold stands.
        EXPECT_EQ(*reader->LastReplyId(), before);
        EXPECT_EQ(readAll(reader->Replies(id, 1)).size(), 1u);
    }
    // Once the hold is dropped, the reader sees both replies.
    EXPECT_EQ(readAll(reader->Replies(id, 1)).size(), 2u);
}

TEST(Archive, WritesThatContradictTheArchiveAreRefused) {
    TempFolder dir;
    Archive archive = openFresh(dir);
    const RunId id = *archive.BeginRun("a", "{}", "/s/");
    ASSERT_TRUE(archive.BeginAddress(id, 1, "a").ok());
    collect::PageReply stopped = received(200, "half");
    stopped.stopped = true;
    struct Case {
        const char* what;
        Status status;
    };
    // Every call runs once, in order, while the array is built. Only one run exists, so id + 1 is
    // unknown.
    const Case cases[] = {
        {"end of an unknown run", archive.EndRun(id + 1, RunEnding::Finished)},
        {"resume of an unknown run", archive.MarkResumed(id + 1)},
        {"address of an unknown run", archive.BeginAddress(id + 1, 1, "a")},
        {"list position 0", archive.BeginAddress(id, 0, "a")},
        {"end of an address not begun", archive.EndAddress(id, 2, {})},
        {"reply of an address not begun",
         [&]() -> Status {
             // RecordReply returns Result<int>, so the lambda, called at once, turns it into a
             // Status for the table.
             Result<int> r = archive.RecordReply(id, 2, "b", received(200, "x"));
             return r ? Status() : Status(r.error());
         }()},
        {"stopped reply",
         [&]() -> Status {
             Result<int> r = archive.RecordReply(id, 1, "a", stopped);
             return r ? Status() : Status(r.error());
         }()},
        {"file of an address not begun", archive.RecordFile(id, 2, "/s/x.txt", 1)},
        {"file of negative size", archive.RecordFile(id, 1, "/s/x.txt", -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must fail with ErrorKind::Refused and a message that is not empty.
        ASSERT_FALSE(c.status.ok());
        EXPECT_EQ(c.status.error().kind, ErrorKind::Refused) << c.status.error().message;
        EXPECT_FALSE(c.status.error().message.empty());
    }
    EXPECT_FALSE(archive.Run(id + 1).ok());
    EXPECT_FALSE(archive.Addresses(id + 1).ok());
    EXPECT_FALSE(archive.Replies(id + 1, 1).ok());
    // Position 1 was begun, but none of the refused calls added a reply to it.
    EXPECT_TRUE(readAll(archive.Replies(id, 1)).empty());
    // Refusals leave testing::firstError with nothing to report.
    EXPECT_EQ(testing::firstError(archive), std::nullopt);
}

TEST(Archive, ReopenKeepsTheFileAsItIs) {
    TempFolder dir;
    {
        Archive archive = openFresh(dir);
        const RunId id = *archive.BeginRun("a", "{}", "/s/");
        ASSERT_TRUE(archive.BeginAddress(id, 1, "a").ok());
        ASSERT_TRUE(archive.RecordReply(id, 1, "a", received(200, "x")).ok());
    }
    // The first Archive was closed at the brace above, so these are the bytes as it left them.
    const std::string before = fileBytes(dir.archive());
    ASSERT_TRUE(Archive::Open(dir.archive()).ok());
    // Opening an archive that is already at the current version writes nothing to the file.
    EXPECT_EQ(fileBytes(dir.archive()), before);
}

TEST(ArchiveSchema, MigrationsRunFromVersionOneWithoutGaps) {
    const std::span<const detail::Migration> steps = detail::Migrations();
    ASSERT_FALSE(steps.empty());
    for (size_t i = 0; i < steps.size(); ++i) {
        // Step i must be version i + 1, so the steps start at 1 and leave no gaps.
        EXPECT_EQ(steps[i].version, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(detail::CurrentSchemaVersion(), steps.back().version);

    TempFolder dir;
    ASSERT_TRUE(Archive::Open(dir.archive()).ok());
    sql::Database raw;
    ASSERT_EQ(raw.Open(dir.archive(), SQLITE_OPEN_READONLY), SQLITE_OK);
    sql::Statement version(raw, "PRAGMA user_version");
    ASSERT_EQ(version.Step(), SQLITE_ROW);
    EXPECT_EQ(version.ColumnInt(0), detail::CurrentSchemaVersion());
    sql::Statement id(raw, "PRAGMA application_id");
    ASSERT_EQ(id.Step(), SQLITE_ROW);
    EXPECT_EQ(id.ColumnInt(0), detail::kApplicationId);
    sql::Statement journal(raw, "PRAGMA journal_mode");
    ASSERT_EQ(journal.Step(), SQLITE_ROW);
    EXPECT_EQ(journal.ColumnBytes(0), "wal");
}

// An archive as the first schema version wrote it: one run, one address and one reply whose
// body is a zlib stream.
void writeFirstVersionArchive(const std::string& path, const std::string& body) {
    {
        // The scope closes the statements and then the connection, in that order, before the
        // caller opens the file. An ASSERT failing in here returns from this function only.
        sql::Database raw;
        ASSERT_EQ(raw.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
        sql::Statement wal(raw, "PRAGMA journal_mode = WAL");
        ASSERT_EQ(wal.Step(), SQLITE_ROW);
        wal.Reset();
        // Only the first migration runs, and the file is stamped as version 1, as that version
        // left its files.
        ASSERT_EQ(raw.Execute(detail::Migrations()[0].sql), SQLITE_OK);
        ASSERT_EQ(raw.Execute(("PRAGMA application_id = " + std::to_string(detail::kApplicationId) +
                               "; PRAGMA user_version = 1")
                                  .c_str()),
                  SQLITE_OK);
        // The address and the save folder are inserted as BLOB literals.
        ASSERT_EQ(raw.Execute("INSERT INTO runs (started_at, address_list, settings, save_folder) "
                              "VALUES (1, x'61', '{}', x'2f')"),
                  SQLITE_OK);
        ASSERT_EQ(raw.Execute("INSERT INTO addresses (run, position, address, started_at) "
                              "VALUES (1, 1, x'61', 1)"),
                  SQLITE_OK);
        // compressBound gives the largest size zlib could need. compress2, at level 1, then stores
        // the real length in `length`, and the string is cut to that length.
        uLongf length = compressBound(static_cast<uLong>(body.size()));
        std::string packed(length, '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                            reinterpret_cast<const Bytef*>(body.data()),
                            static_cast<uLong>(body.size()), 1),
                  Z_OK);
        packed.resize(length);
        // body_encoding 1 marks the zlib stream. body_size holds the length before compression,
        // and body_check comes from detail::BodyCheck with encoding 1.
        sql::Statement insert(raw,
                              "INSERT INTO replies (run, position, sequence, address, fetched_at, "
                              "received, status, body, body_encoding, body_size, body_check) "
                              "VALUES (1, 1, 1, x'61', 2, 1, 200, ?1, 1, ?2, ?3)");
        insert.BindBytes(1, packed);
        insert.BindInt(2, static_cast<std::int64_t>(body.size()));
        insert.BindInt(3, detail::BodyCheck(body, 1));
        ASSERT_EQ(insert.Step(), SQLITE_DONE);
    }
}

// Five thousand repeated bytes after a short text, so the stored stream is much smaller than the
// body.
const std::string kFirstVersionBody =
    "var data={\"content\": \"\xC4\xE3\"}" + std::string(5000, 'x');

// An archive the first schema version wrote: its replies were zlib streams. Opened for a run it
// becomes the current version, every old reply reads back, and new replies join them.
TEST(ArchiveSchema, AnArchiveOfTheFirstVersionIsTakenOver) {
    TempFolder dir;
    const std::string& body = kFirstVersionBody;
    writeFirstVersionArchive(dir.archive(), body);
    {
        // openFresh on the existing file is what migrates it to the current version.
        Archive taken = openFresh(dir);
        ASSERT_TRUE(taken.RecordReply(1, 1, "a", received(200, body + "2")).ok());
    }
    // Opened again, the file passes the checks of the current version.
    Archive archive = openFresh(dir);
    const std::vector<StoredReply> replies = readAll(archive.Replies(1, 1));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].reply.body == body);
    EXPECT_TRUE(replies[1].reply.body == body + "2");
    // The new reply follows on from the old one's sequence number 1.
    EXPECT_EQ(replies[1].sequence, 2);
    EXPECT_EQ(testing::firstError(archive), std::nullopt);

    sql::Database raw;
    ASSERT_EQ(raw.Open(dir.archive(), SQLITE_OPEN_READONLY), SQLITE_OK);
    sql::Statement version(raw, "PRAGMA user_version");
    ASSERT_EQ(version.Step(), SQLITE_ROW);
    EXPECT_EQ(version.ColumnInt(0), detail::CurrentSchemaVersion());
    // The old row keeps encoding 1 after migration, and the reply written afterwards is stored
    // with encoding 2.
    sql::Statement encodings(raw, "SELECT body_encoding FROM replies ORDER BY id");
    ASSERT_EQ(encodings.Step(), SQLITE_ROW);
    EXPECT_EQ(encodings.ColumnInt(0), 1);
    ASSERT_EQ(encodings.Step(), SQLITE_ROW);
    EXPECT_EQ(encodings.ColumnInt(0), 2);
}

// Read only, an older archive is read as it is: not a byte of it changes. An empty file is no
// archive, and a reader gets none; nothing is written into it either.
TEST(ArchiveSchema, AReaderChangesNoFile) {
    // A first-version file is opened read-only: it can be read, but it is not migrated.
    TempFolder dir;
    writeFirstVersionArchive(dir.archive(), kFirstVersionBody);
    const std::string before = fileBytes(dir.archive());
    {
        Result<Archive> reader = Archive::OpenReadOnly(dir.archive());
        ASSERT_TRUE(reader.ok()) << reader.error().message;
        const std::vector<StoredReply> replies = readAll(reader->Replies(1, 1));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0].reply.body == kFirstVersionBody);
        // A read-only archive refuses to begin a run.
        EXPECT_FALSE(reader->BeginRun("b", "{}", "/s/").ok());
    }
    EXPECT_EQ(fileBytes(dir.archive()), before);

    const std::string empty = dir.file("empty.sqlite");
    // The ofstream creates an empty file and is closed at once.
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_FALSE(Archive::OpenReadOnly(empty).ok());
    EXPECT_FALSE(Archive::OpenReadOnly(dir.file("missing.sqlite")).ok());
    // The empty file is left empty, and the missing file is not created.
    EXPECT_EQ(fileBytes(empty), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.sqlite")));
}

// A full disk: every write reports the failure, none leaves a transaction open or a row half
// written, and what was recorded before reads back.
TEST(Archive, EveryWriteReportsAFullDisk) {
    TempFolder dir;
    // Archive::Open is used instead of openFresh, so the clock is the default one and no stamps
    // are checked here.
    Result<Archive> opened = Archive::Open(dir.archive());
    ASSERT_TRUE(opened.ok());
    Archive& archive = *opened;
    const RunId run = *archive.BeginRun("a", "{}", "/s/");
    ASSERT_TRUE(archive.BeginAddress(run, 1, "a").ok());
    ASSERT_TRUE(archive.RecordReply(run, 1, "a", received(200, "kept")).ok());
    sql::Database& db = detail::database(archive);
    // SQLite will not lower max_page_count below the file's current page count, so this holds the
    // file at its present size. Any write that needs a new page then fails.
    ASSERT_EQ(db.Execute("PRAGMA max_page_count = 1"), 0);

    // 200 KiB of bytes from a fixed seed, so every run of the test writes the same data. Bytes
    // that vary like this are unlikely to shrink enough to fit the pages already free.
    std::string big(200 * 1024, '\0');
    std::mt19937 generator(9);
    for (char& b : big) {
        b = static_cast<char>(generator());
    }
    struct Case {
        const char* what;
        std::function<Status()> write;
    };
    const Case cases[] = {
        {"new run",
         [&]() -> Status {
             Result<RunId> r = archive.BeginRun(big, "{}", "/s/");
             return r ? Status() : Status(r.error());
         }},
        {"address", [&] { return archive.BeginAddress(run, 2, big); }},
        {"end of an address",
         [&] {
             return archive.EndAddress(run, 1, {AddressEnding::Collected, {}, big, ""});
         }},
        {"reply",
         [&]() -> Status {
             Result<int> r = archive.RecordReply(run, 1, "a", received(200, big));
             return r ? Status() : Status(r.error());
         }},
        {"file", [&] { return archive.RecordFile(run, 1, big, 1); }},
    };
    // Each case runs after the earlier ones have failed. Each must report WriteFailed, name the
    // archive's path, and leave no transaction open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Status status = c.write();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, ErrorKind::WriteFailed) << status.error().message;
        EXPECT_NE(status.error().message.find(dir.archive()), std::string::npos);
        EXPECT_FALSE(db.InTransaction());
    }
    // The cap is lifted again before the checks below.
    ASSERT_EQ(db.Execute("PRAGMA max_page_count = 1000000"), 0);
    EXPECT_EQ(testing::firstError(archive), std::nullopt);
    Result<std::vector<RunRecord>> runs = archive.Runs();
    ASSERT_TRUE(runs.ok());
    // None of the failed writes left anything behind: still one run, address 1 not ended and with
    // no files, and only the reply recorded before the cap.
    EXPECT_EQ(runs->size(), 1u);
    Result<std::vector<AddressRecord>> addresses = archive.Addresses(run);
    ASSERT_TRUE(addresses.ok());
    ASSERT_EQ(addresses->size(), 1u);
    EXPECT_FALSE(addresses->front().ending);
    EXPECT_TRUE(addresses->front().files.empty());
    const std::vector<StoredReply> replies = readAll(archive.Replies(run, 1));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].reply.body, "kept");
}

}  // namespace
}  // namespace tidewell::archive
