/*
 * Tests how Archive deals with files it did not write or that were changed behind its back. The
 * cases cover cut-off, random or foreign files, newer or unversioned archives, rows that break the
 * archive's rules, links leading out of the folder, and places that cannot hold a file. A sample
 * from makeSample is damaged through plain SQLite connections or by editing its bytes. Then
 * firstError, Archive::Open or a reply cursor must report the expected kind of error, with a
 * message that names the file, and refused files must stay byte for byte as they were.
 * tamperPastConstraints rewrites the stored schema text so that rows the tables would reject can
 * be written, and then puts the text back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/sqlite.h"
#include "archive/tests/archive_test_support.h"

namespace tidewell::archive {
namespace {

using testing::fileBytes;
using testing::firstError;
using testing::received;
using testing::TempFolder;

// Replaces the whole contents of the file with the given bytes, in binary mode so nothing is
// translated.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The same seed gives the same bytes, so the seed-7 body of makeSample can be made again later and
// searched for inside the file.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

// An archive of one finished run: two addresses, three replies (bodies spread over several
// pages), one file.
void makeSample(const std::string& path) {
    Result<Archive> opened = Archive::Open(path);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Archive& archive = *opened;
    const RunId run = *archive.BeginRun("a\r\nb", R"({"pages":0})", "/s/");
    ASSERT_TRUE(archive.BeginAddress(run, 1, "a").ok());
    ASSERT_TRUE(archive.BeginAddress(run, 2, "b").ok());
    // Each 9000-byte body spans more than one 4096-byte page. Two bodies are runs of one letter;
    // the third is random bytes from seed 7, which the body-damage cases search for.
    ASSERT_TRUE(archive.RecordReply(run, 1, "a1", received(200, std::string(9000, 'x'))).ok());
    ASSERT_TRUE(archive.RecordReply(run, 1, "a2", received(200, std::string(9000, 'y'))).ok());
    ASSERT_TRUE(archive.RecordReply(run, 2, "b1", received(200, randomBytes(9000, 7))).ok());
    ASSERT_TRUE(archive.RecordFile(run, 1, "/s/a.txt", 10).ok());
    ASSERT_TRUE(archive.EndAddress(run, 1, {}).ok());
    ASSERT_TRUE(archive.EndAddress(run, 2, {}).ok());
    // The run is ended as Finished, so it carries an ending that some row cases then contradict.
    ASSERT_TRUE(archive.EndRun(run, RunEnding::Finished).ok());
}

// Runs SQL on the file through a plain connection that enforces nothing, as another program
// (or a bit flip) might change it.
void tamper(const std::string& path, const std::string& sqlText) {
    // SQLITE_OPEN_CREATE lets this helper also make a fresh SQLite file on an empty path, as the
    // foreign-file cases need.
    sql::Database db;
    ASSERT_EQ(db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    ASSERT_EQ(db.Execute(sqlText.c_str()), SQLITE_OK) << db.Message() << "\n" << sqlText;
}

// Reads the CREATE text of each table and index; entries without text are skipped, since only
// stored text can be rewritten.
std::vector<std::pair<std::string, std::string>> schemaTexts(const std::string& path) {
    sql::Database db;
    EXPECT_EQ(db.Open(path, SQLITE_OPEN_READONLY), SQLITE_OK);
    sql::Statement s(db, "SELECT name, sql FROM sqlite_schema WHERE sql IS NOT NULL");
    std::vector<std::pair<std::string, std::string>> texts;
    while (s.Step() == SQLITE_ROW) {
        texts.emplace_back(s.ColumnBytes(0), s.ColumnBytes(1));
    }
    return texts;
}

void setSchemaTexts(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& texts) {
    sql::Database db;
    ASSERT_EQ(db.Open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
    // writable_schema allows sqlite_schema to be updated directly, and the new text is what later
    // connections parse as the schema.
    ASSERT_EQ(db.Execute("PRAGMA writable_schema = ON"), SQLITE_OK);
    for (const auto& [name, text] : texts) {
        sql::Statement s(db, "UPDATE sqlite_schema SET sql = ?1 WHERE name = ?2");
        s.BindText(1, text);
        s.BindText(2, name);
        ASSERT_EQ(s.Step(), SQLITE_DONE) << db.Message();
    }
}

// Rows that SQLite's constraints would keep out, written with the constraints lifted for the
// moment and put back afterwards, so that the tables read as the archive's own.
void tamperPastConstraints(const std::string& path, const std::string& sqlText) {
    // Keeps the untouched texts, to put back once the rows are in.
    const auto original = schemaTexts(path);
    auto relaxed = original;
    for (auto& [name, text] : relaxed) {
        if (name == "runs" || name == "run_lists" || name == "replies") {
            // Removes every " NOT NULL", nine characters each, from these three tables so that
            // NULL can be stored in their columns.
            for (size_t at; (at = text.find(" NOT NULL")) != std::string::npos;) {
                text.erase(at, 9);
            }
        }
        if (name == "replies_in_order") {
            // Replaces the first 19 characters, the length of CREATE UNIQUE INDEX, so that the
            // reply-order index no longer rejects repeated sequence numbers.
            text.replace(0, 19, "CREATE INDEX");
        }
    }
    setSchemaTexts(path, relaxed);
    // CHECK constraints are ignored only for this connection.
    tamper(path, "PRAGMA ignore_check_constraints = ON; " + sqlText);
    // With the original text back, the file reads as the archive's own schema yet holds the rows.
    setSchemaTexts(path, original);
}

// One file to refuse: a label for the trace, a builder that writes the file at the given path, and
// the kind of error it must give.
struct Refusal {
    const char* what;
    std::function<void(const std::string& path)> make;
    ErrorKind kind;
};

// Every refused file gives its kind and a message, and is left byte for byte as it was.
void expectRefused(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so no file carries over from the one before.
        TempFolder dir;
        const std::string path = dir.archive();
        c.make(path);
        // The snapshot is taken before firstError looks, so the comparison shows that looking
        // wrote nothing.
        const std::string before = fileBytes(path);
        const std::optional<Error> error = firstError(path);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, c.kind) << error->message;
        // The message names the file and stays on one line.
        EXPECT_NE(error->message.find(path), std::string::npos) << error->message;
        EXPECT_EQ(error->message.find('\n'), std::string::npos);
        EXPECT_EQ(fileBytes(path), before);
        // A second look finds the same.
        const std::optional<Error> again = firstError(path);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->kind, c.kind);
    }
}

// Writes the sample and keeps only its first newSize(whole size) bytes.
void truncateSample(const std::string& path, std::function<size_t(size_t)> newSize) {
    makeSample(path);
    const std::string whole = fileBytes(path);
    writeFile(path, whole.substr(0, newSize(whole.size())));
}

TEST(HostileFiles, FilesThatAreNoArchiveOfOursAreRefusedUntouched) {
    // The 16-byte magic string that starts every SQLite file; the explicit length keeps its final
    // NUL.
    const std::string header("SQLite format 3\0", 16);
    expectRefused({
        {"truncated inside the header",
         [](const std::string& p) { truncateSample(p, [](size_t) { return 60; }); },
         ErrorKind::Damaged},
        {"truncated to its first page",
         [](const std::string& p) { truncateSample(p, [](size_t) { return 4096; }); },
         ErrorKind::Damaged},
        {"truncated to half",
         [](const std::string& p) { truncateSample(p, [](size_t n) { return n / 2; }); },
         ErrorKind::Damaged},
        {"truncated by a few bytes",
         [](const std::string& p) { truncateSample(p, [](size_t n) { return n - 7; }); },
         ErrorKind::Damaged},
        {"an empty SQLite file cut off in its first page",
         [](const std::string& p) {
             // A page size of 512 and a table created and dropped give a small valid file, which
             // is then cut to 101 bytes, one past the 100-byte header.
             tamper(p, "PRAGMA page_size = 512; CREATE TABLE t (x); DROP TABLE t");
             writeFile(p, fileBytes(p).substr(0, 101));
         },
         ErrorKind::Damaged},
        {"a header naming a file format version SQLite cannot write",
         [](const std::string& p) {
             makeSample(p);
             std::string bytes = fileBytes(p);
             // Offset 18 of the SQLite header holds the file format write version; the case puts
             // 0x2f there.
             bytes[18] = 0x2f;
             writeFile(p, bytes);
         },
         ErrorKind::Damaged},
        {"a text file", [](const std::string& p) { writeFile(p, "hello\n"); }, ErrorKind::Damaged},
        {"random bytes", [](const std::string& p) { writeFile(p, randomBytes(8192, 1)); },
         ErrorKind::Damaged},
        {"random bytes after a SQLite header",
         [&](const std::string& p) { writeFile(p, header + randomBytes(8192 - 16, 2)); },
         ErrorKind::Damaged},
        {"a SQLite file of another program",
         [](const std::string& p) { tamper(p, "CREATE TABLE notes (text TEXT)"); },
         ErrorKind::Foreign},
        {"another program's application id",
         [](const std::string& p) { tamper(p, "PRAGMA application_id = 1234"); },
         ErrorKind::Foreign},
        {"a newer archive version",
         [](const std::string& p) {
             makeSample(p);
             // A version above the archive's own gives Newer, not Damaged.
             tamper(p, "PRAGMA user_version = 99");
         },
         ErrorKind::Newer},
        {"our archive without a version",
         [](const std::string& p) {
             makeSample(p);
             // A version of 0 on a file that is otherwise the archive's own counts as damage, not
             // as a foreign file.
             tamper(p, "PRAGMA user_version = 0");
         },
         ErrorKind::Damaged},
        {"our archive with a table of someone else",
         [](const std::string& p) {
             makeSample(p);
             // One added table is enough to make the file Damaged.
             tamper(p, "CREATE TABLE extra (x)");
         },
         ErrorKind::Damaged},
        {"our archive with a trigger",
         [](const std::string& p) {
             makeSample(p);
             // A trigger would run on the archive's own writes; this one would delete every run
             // whenever a reply is added.
             tamper(p, "CREATE TRIGGER t AFTER INSERT ON replies BEGIN DELETE FROM runs; END");
         },
         ErrorKind::Damaged},
        {"a byte of a body changed",
         [](const std::string& p) {
             makeSample(p);
             std::string bytes = fileBytes(p);
             // Finds 16 bytes from the middle of the random body and flips one bit four bytes in,
             // so only the body content changes.
             bytes[bytes.find(randomBytes(9000, 7).substr(3000, 16)) + 4] ^= 1;
             writeFile(p, bytes);
         },
         ErrorKind::Damaged},
        {"a page overwritten",
         [](const std::string& p) {
             makeSample(p);
             std::string bytes = fileBytes(p);
             const std::string noise = randomBytes(4096, 3);
             // Overwrites the third page from the end with random bytes.
             bytes.replace(bytes.size() - 3 * 4096, 4096, noise);
             writeFile(p, bytes);
         },
         ErrorKind::Damaged},
    });
}

// Each row edit is made while an archive is open on the file, and that archive's readers must
// report it as Damaged with the path in the message. Opened again after it closes, the file must
// still be Damaged and unchanged.
TEST(HostileFiles, ContradictoryRowsAreReportedAsDamage) {
    struct Case {
        const char* what;
        const char* sql;
    };
    // Each statement breaks one rule: rows at positions where no address was begun, missing or
    // mistyped values, repeated or zero sequence numbers, unknown endings, numbers out of range,
    // or a body size, encoding or checksum that disagrees with the body.
    const Case cases[] = {
        {"a reply for a position without an address",
         "INSERT INTO replies (run, position, sequence, address, fetched_at, received, status, "
         "body) VALUES (1, 9, 1, x'61', 1, 1, 200, x'')"},
        {"a run without a list", "DELETE FROM run_lists"},
        {"a list that is missing", "UPDATE run_lists SET address_list = NULL"},
        {"a list that is a number", "UPDATE run_lists SET address_list = 5"},
        {"a run without settings", "UPDATE runs SET settings = NULL"},
        {"a file of negative size", "UPDATE files SET size = -5"},
        {"a file for a position without an address",
         "INSERT INTO files (run, position, path, size, written_at) VALUES (1, 9, x'', 1, 1)"},
        {"duplicated sequence numbers", "UPDATE replies SET sequence = 1 WHERE sequence = 2"},
        {"sequence number 0", "UPDATE replies SET sequence = 0 WHERE sequence = 1"},
        {"an unknown run ending", "UPDATE runs SET ending = 'lost'"},
        {"an end time without an ending", "UPDATE runs SET ending = NULL"},
        {"an unknown address ending", "UPDATE addresses SET ending = 'gone'"},
        {"a status out of range", "UPDATE replies SET status = 123456789012"},
        {"a received flag out of range", "UPDATE replies SET received = 2"},
        {"a body that is a number", "UPDATE replies SET body = 5"},
        {"a body that is missing", "UPDATE replies SET body = NULL"},
        {"a body size that is wrong", "UPDATE replies SET body_size = body_size + 1"},
        {"a packed body size that is wrong",
         "UPDATE replies SET body_size = body_size - 1 WHERE body_encoding = 2"},
        {"a body packed by zlib that is zstd",
         "UPDATE replies SET body_encoding = 1 WHERE body_encoding = 2"},
        {"an unknown body encoding", "UPDATE replies SET body_encoding = 9"},
        {"a checksum that is wrong", "UPDATE replies SET body_check = body_check + 1"},
        {"a time that is text", "UPDATE runs SET started_at = 'noon'"},
        {"a resume count below 0", "UPDATE runs SET resume_count = -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string path = dir.archive();
        makeSample(path);
        {
            // An archive already open meets the rows in its readers.
            Result<Archive> open = Archive::Open(path);
            ASSERT_TRUE(open.ok());
            // The edit comes through a second connection after Open, so only what the open archive
            // reads can reveal it.
            tamperPastConstraints(path, c.sql);
            const std::optional<Error> error = firstError(*open);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind, ErrorKind::Damaged) << error->message;
            EXPECT_NE(error->message.find(path), std::string::npos) << error->message;
        }
        // Opened anew, the file is refused or read as damaged, and left as it is.
        const std::string before = fileBytes(path);
        // The open archive from the block above is gone by now, so this opens the file afresh.
        const std::optional<Error> error = firstError(path);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, ErrorKind::Damaged) << error->message;
        EXPECT_EQ(fileBytes(path), before);
    }
}

// A walk that leaves the bodies packed meets the same damage, in the same words, when it unpacks
// them, and goes on past a damaged body to the replies after it.
TEST(HostileFiles, PackedRepliesTellTheirDamageWhenUnpacked) {
    // The first statement copies reply 1 whole to position 9, so the copy's body is sound but no
    // address was begun at its position. The other statements spoil a body's size, encoding or
    // checksum.
    const char* const cases[] = {
        // A whole reply for a position without an address.
        "INSERT INTO replies (run, position, sequence, address, fetched_at, received, status, "
        "retry_after, body, body_encoding, body_size, body_check) SELECT run, 9, 1, address, "
        "fetched_at, received, status, retry_after, body, body_encoding, body_size, body_check "
        "FROM replies WHERE id = 1",
        "UPDATE replies SET body_size = body_size + 1 WHERE id = 1",
        "UPDATE replies SET body_encoding = 1 WHERE body_encoding = 2",
        "UPDATE replies SET body_check = body_check + 1 WHERE id = 2",
    };
    for (const char* sql : cases) {
        SCOPED_TRACE(sql);
        TempFolder dir;
        const std::string path = dir.archive();
        makeSample(path);
        Result<Archive> open = Archive::Open(path);
        ASSERT_TRUE(open.ok());
        tamperPastConstraints(path, sql);
        std::string walked;
        // A cursor over the whole of run 1.
        Result<ReplyCursor> whole = open->Replies(std::vector<RunId>{1});
        ASSERT_TRUE(whole.ok());
        // Next unpacks and checks each reply; the walk must meet an error before the end, and its
        // message is kept.
        for (;;) {
            Result<std::optional<StoredReply>> next = whole->Next();
            if (!next) {
                walked = next.error().message;
                break;
            }
            // Reaching the end without an error fails the case.
            ASSERT_TRUE(next->has_value()) << "no damage met";
        }
        std::string unpacked;
        std::vector<std::int64_t> ids;
        Result<ReplyCursor> packed = open->Replies(std::vector<RunId>{1});
        ASSERT_TRUE(packed.ok());
        // NextPacked itself must not fail on the damage. Each packed reply is unpacked on its own,
        // and the first failure's message is kept.
        for (;;) {
            Result<std::optional<PackedReply>> next = packed->NextPacked();
            ASSERT_TRUE(next.ok()) << next.error().message;
            if (!next->has_value()) {
                break;
            }
            ids.push_back((*next)->stored.id);
            Result<StoredReply> reply = UnpackReply(std::move(**next));
            if (!reply && unpacked.empty()) {
                unpacked = reply.error().message;
            }
        }
        // Unpacking reports the same words as the walk.
        EXPECT_EQ(unpacked, walked);
        // The packed walk goes past the damaged reply and reaches at least the sample's three
        // replies.
        EXPECT_GE(ids.size(), 3u);
    }
}

// Above the size for a whole-file check, open checks the small tables and the shape of the file;
// the replies are checked as they are read.
TEST(HostileFiles, BigArchivesAreCheckedInTheirSmallTablesAndWhenRead) {
    // Looks up the page number of a table's root in sqlite_schema.
    auto rootPage = [](const std::string& path, const char* table) {
        sql::Database db;
        EXPECT_EQ(db.Open(path, SQLITE_OPEN_READONLY), SQLITE_OK);
        sql::Statement s(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?1");
        s.BindText(1, table);
        EXPECT_EQ(s.Step(), SQLITE_ROW);
        return static_cast<size_t>(s.ColumnInt(0));
    };
    // Pages count from 1, so page p starts at (p - 1) * 4096; the whole page is replaced by random
    // bytes.
    auto overwritePage = [](const std::string& path, size_t page) {
        std::string bytes = fileBytes(path);
        bytes.replace((page - 1) * 4096, 4096, randomBytes(4096, 11));
        writeFile(path, bytes);
    };
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        // Whether opening with a full-check limit of 0 must succeed.
        bool opens;
    };
    const Case cases[] = {
        {"sound", [](const std::string&) {}, true},
        {"the runs table overwritten",
         [&](const std::string& p) { overwritePage(p, rootPage(p, "runs")); }, false},
        {"the files table overwritten",
         [&](const std::string& p) { overwritePage(p, rootPage(p, "files")); }, false},
        {"cut off", [](const std::string& p) { writeFile(p, fileBytes(p).substr(0, 9000)); },
         false},
        {"a byte of a body changed",
         [](const std::string& p) {
             std::string bytes = fileBytes(p);
             bytes[bytes.find(randomBytes(9000, 7).substr(3000, 16)) + 4] ^= 1;
             writeFile(p, bytes);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string path = dir.archive();
        makeSample(path);
        c.damage(path);
        const std::string before = fileBytes(path);
        // A limit of 0 puts every file above the size for a whole-file check, so open looks only
        // at the small tables and the shape of the file.
        Result<Archive> archive = detail::openWithFullCheckUpTo(path, 0);
        ASSERT_EQ(archive.ok(), c.opens) << (archive ? "" : archive.error().message);
        if (!archive) {
            EXPECT_EQ(archive.error().kind, ErrorKind::Damaged) << archive.error().message;
            // A refused file is left as it was.
            EXPECT_EQ(fileBytes(path), before);
            continue;
        }
        // A changed body gets past open and must be found when the replies are read; the sound
        // file gives no error.
        const std::optional<Error> error = firstError(*archive);
        EXPECT_EQ(error.has_value(), c.what != std::string("sound"));
        if (error) {
            EXPECT_EQ(error->kind, ErrorKind::Damaged) << error->message;
        }
    }
}

// Both cursors meet a repeated sequence number on their own, whichever is walked.
TEST(HostileFiles, EachCursorReportsARepeatedSequenceNumber) {
    TempFolder dir;
    const std::string path = dir.archive();
    makeSample(path);
    Result<Archive> archive = Archive::Open(path);
    ASSERT_TRUE(archive.ok());
    // Gives both position-1 replies the sequence number 1.
    tamperPastConstraints(path, "UPDATE replies SET sequence = 1 WHERE sequence = 2");
    auto walk = [](Result<ReplyCursor> cursor) -> std::optional<Error> {
        if (!cursor) {
            return cursor.error();
        }
        for (;;) {
            Result<std::optional<StoredReply>> next = cursor->Next();
            if (!next) {
                return next.error();
            }
            if (!next->has_value()) {
                return std::nullopt;
            }
        }
    };
    // Replies(1, 1) reads one position and Replies({1}) reads a whole run; each walk must find the
    // repeat by itself and name it.
    for (std::optional<Error> error : {walk(archive->Replies(1, 1)), walk(archive->Replies({1}))}) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, ErrorKind::Damaged);
        EXPECT_NE(error->message.find("sequence number 1"), std::string::npos) << error->message;
    }
}

// A path through a plain file, a folder, a path under folders that do not exist, and the empty
// path all give Unwritable.
TEST(HostileFiles, PlacesThatCannotHoldTheArchiveAreUnwritable) {
    TempFolder dir;
    writeFile(dir.file("plain"), "x");
    std::filesystem::create_directories(dir.file("folder"));
    for (const std::string& path :
         {dir.file("plain") + "/tidewell-archive.sqlite", dir.file("folder"),
          dir.file("missing/a/b.sqlite"), std::string()}) {
        SCOPED_TRACE(path);
        Result<Archive> archive = Archive::Open(path);
        ASSERT_FALSE(archive.ok());
        EXPECT_EQ(archive.error().kind, ErrorKind::Unwritable) << archive.error().message;
        // For the empty path this find always succeeds, so only the next check shows that the
        // message says something.
        EXPECT_NE(archive.error().message.find(path), std::string::npos);
        EXPECT_FALSE(archive.error().message.empty());
    }
    // The plain file in the way is not changed.
    EXPECT_EQ(fileBytes(dir.file("plain")), "x");
}

// A link at the archive's place is followed only when its target resolves inside the link's own
// folder, whether the target is written as relative or absolute. A target that starts inside but
// climbs out through inner/.. is refused, and so are /dev/null and targets that do not exist yet.
TEST(HostileFiles, ALinkOutOfItsFolderIsNeverFollowed) {
    TempFolder dir;
    std::filesystem::create_directories(dir.file("save/inner"));
    std::filesystem::create_directories(dir.file("elsewhere"));
    makeSample(dir.file("elsewhere/real.sqlite"));
    makeSample(dir.file("save/inner/real.sqlite"));
    makeSample(dir.file("save/real.sqlite"));
    const std::string outsideBytes = fileBytes(dir.file("elsewhere/real.sqlite"));
    struct Case {
        std::string target;
        bool followed;
    };
    const Case cases[] = {
        {dir.file("elsewhere/real.sqlite"), false},
        {"../elsewhere/real.sqlite", false},
        {"inner/../../elsewhere/real.sqlite", false},
        {dir.file("elsewhere/not-yet.sqlite"), false},
        {"/dev/null", false},
        {"real.sqlite", true},
        {"inner/real.sqlite", true},
        {dir.file("save/real.sqlite"), true},
    };
    const std::string link = dir.file("save/tidewell-archive.sqlite");
    for (const Case& c : cases) {
        // Both ways of opening must judge the link alike.
        for (const bool readOnly : {false, true}) {
            SCOPED_TRACE(c.target + (readOnly ? " read-only" : " for writing"));
            // remove does nothing when no link is there yet, so each pass starts with only its own
            // link.
            std::filesystem::remove(link);
            std::filesystem::create_symlink(c.target, link);
            Result<Archive> archive = readOnly ? Archive::OpenReadOnly(link) : Archive::Open(link);
            if (c.followed) {
                ASSERT_TRUE(archive.ok()) << archive.error().message;
                EXPECT_TRUE(archive->Runs().ok());
                continue;
            }
            ASSERT_FALSE(archive.ok());
            EXPECT_EQ(archive.error().kind, ErrorKind::Refused) << archive.error().message;
            EXPECT_NE(archive.error().message.find(link), std::string::npos);
            EXPECT_NE(archive.error().message.find("symbolic link"), std::string::npos);
            EXPECT_EQ(archive.error().message.find('\n'), std::string::npos);
        }
    }
    // No refused open changed the outside file, created the missing target, or left a -wal file
    // next to it.
    EXPECT_EQ(fileBytes(dir.file("elsewhere/real.sqlite")), outsideBytes);
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/not-yet.sqlite")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/real.sqlite-wal")));
}

// A zero-byte file is taken as a new archive, not refused as damaged, and accepts a run.
TEST(HostileFiles, AnEmptyFileBecomesAnArchive) {
    TempFolder dir;
    writeFile(dir.archive(), "");
    Result<Archive> archive = Archive::Open(dir.archive());
    ASSERT_TRUE(archive.ok()) << archive.error().message;
    EXPECT_TRUE(archive->BeginRun("a", "{}", "/s/").ok());
}

}  // namespace
}  // namespace tidewell::archive
