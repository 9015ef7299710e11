#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "archive/archive.h"
#include "archive/sqlite.h"
#include "archive/tests/archive_test_support.h"

namespace tidewell::archive {
namespace {

using testing::received;
using testing::TempFolder;

// The body of the n-th reply: about 20 KB, different in size and bytes for every n.
std::string bodyOf(int n) {
    std::string body = std::to_string(n) + ":";
    body.resize(20000 + static_cast<size_t>(n % 997), static_cast<char>('a' + n % 26));
    return body;
}

// Records replies without end, writing one byte to the pipe after each commit. Never returns.
[[noreturn]] void recordForever(const std::string& path, RunId run, int firstSequence, int fd) {
    Result<Archive> archive = Archive::Open(path);
    if (!archive) {
        ::_exit(2);
    }
    for (int n = firstSequence;; ++n) {
        if (!archive->RecordReply(run, 1, "http://x/" + std::to_string(n),
                                  received(200, bodyOf(n)))) {
            ::_exit(3);
        }
        const char committed = 1;
        if (::write(fd, &committed, 1) != 1) {
            ::_exit(4);
        }
    }
}

// Reads k bytes from the pipe (each a committed reply), then kills the child in mid-write.
void killAfter(pid_t child, int fd, int k) {
    int seen = 0;
    char buffer[64];
    while (seen < k) {
        const ssize_t got = ::read(fd, buffer, std::min<size_t>(sizeof buffer, k - seen));
        ASSERT_GT(got, 0) << "the recording child ended early";
        seen += static_cast<int>(got);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);
}

TEST(KilledWriter, EveryReportedReplySurvivesWholeAndTheFileIsSound) {
    TempFolder dir;
    const std::string path = dir.archive();
    RunId run = 0;
    {
        Result<Archive> archive = Archive::Open(path);
        ASSERT_TRUE(archive.ok());
        run = *archive->BeginRun("http://x/", "{}", "/s/");
        ASSERT_TRUE(archive->BeginAddress(run, 1, "http://x/").ok());
    }

    int reported = 0;
    for (const int k : {5, 17, 40}) {
        SCOPED_TRACE(k);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            recordForever(path, run, reported + 1, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        killAfter(child, pipeFds[0], k);
        ::close(pipeFds[0]);

        // Opened while the WAL of the killed writer is still there.
        Result<Archive> archive = Archive::Open(path);
        ASSERT_TRUE(archive.ok()) << archive.error().message;
        {
            sql::Database raw;
            ASSERT_EQ(raw.Open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
            sql::Statement check(raw, "PRAGMA integrity_check");
            ASSERT_EQ(check.Step(), SQLITE_ROW);
            EXPECT_EQ(check.ColumnBytes(0), "ok");
        }
        Result<ReplyCursor> cursor = archive->Replies(run, 1);
        ASSERT_TRUE(cursor.ok());
        int found = 0;
        for (;;) {
            Result<std::optional<StoredReply>> reply = cursor->Next();
            ASSERT_TRUE(reply.ok()) << reply.error().message;
            if (!reply->has_value()) {
                break;
            }
            ++found;
            const StoredReply& r = **reply;
            ASSERT_EQ(r.sequence, found);
            EXPECT_EQ(r.address, "http://x/" + std::to_string(found));
            EXPECT_TRUE(r.reply.body == bodyOf(found)) << "reply " << found << " is not whole";
        }
        // The child may have committed more than the parent read before the kill.
        EXPECT_GE(found, reported + k);
        reported = found;
    }
}

}  // namespace
}  // namespace tidewell::archive
