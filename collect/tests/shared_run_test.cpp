// Several engines on one list: names in list order whoever finishes first, the run's start and
// end told once, the result in list order.

#include "collect/shared_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "collect/comment_service.h"
#include "collect/tests/run_results.h"
#include "collect/text_settings.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::collect {
namespace {

using platform::local;
namespace fs = std::filesystem;

// The same host goes both into the page addresses built here and into EngineOptions::commentHost
// below, so the table's keys can line up with the addresses the workers ask for.
const std::string kHost = "comments.test";

// A viewer address for one news id on channel "gn". These lines make up the address list setting.
std::string viewer(const std::string& newsid) {
    return "http://news.example/comment/skin/default.html?channel=gn&newsid=" + newsid;
}

// Comment page `page` of the thread with this news id, built from the same channel as viewer's
// query.
std::string pageAddress(const std::string& newsid, int page) {
    return CommentPageAddress({"gn", newsid}, page, kHost);
}

// A page body holding the thread title and, when content is non-empty, exactly one comment. An
// empty content gives an empty cmntlist, and each test thread ends with such a page. Title and
// content go through local(), so the body is in local encoding.
std::string reply(const std::string& title, const std::string& content) {
    std::string out =
        "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, "
        "\"news\": {\"title\": \"" +
        local(title) + "\"}, \"cmntlist\": [";
    if (!content.empty()) {
        out += "{\"status\": \"M_PASS\", \"ip\": \"1.2.3.4\", \"area\": \"a\", \"content\": \"" +
               local(content) + "\", \"time\": \"T\", \"nick\": \"n\", \"uid\": \"1\"}";
    }
    return out + "]}}\n";
}

// Pages from one table for every worker. The first page of `held` is answered only once the
// last page of `release` has been: the later thread of the list is then done first.
class HoldingPages {
  public:
    HoldingPages(std::string held, std::string release)
        : held_(std::move(held)), release_(std::move(release)) {}

    // Add takes no lock because the tests fill the table before RunSharedList starts any worker.
    void Add(const std::string& address, const std::string& body) { table_[address] = body; }

    // Every fetch runs under one mutex. wait() gives the mutex up while blocked, so the other
    // worker can go on fetching until it reaches the release page. An address missing from the
    // table leaves the reply default-constructed.
    PageReply Fetch(const std::string& address) {
        std::unique_lock lock(mutex_);
        if (address == held_) {
            // The predicate form covers spurious wake-ups. It also covers a release that came
            // first: isReleased_ is then already true, and the wait returns at once.
            released_.wait(lock, [&] { return isReleased_; });
        }
        if (address == release_) {
            // The flag is set under the lock before notifying, so the waiter sees it when it
            // rechecks the predicate. It is never reset, so later fetches of the held page pass
            // straight through.
            isReleased_ = true;
            released_.notify_all();
        }
        PageReply reply;
        if (auto it = table_.find(address); it != table_.end()) {
            reply.received = true;
            reply.status = 200;
            reply.body = it->second;
        }
        return reply;
    }

  private:
    std::string held_;
    std::string release_;
    std::map<std::string, std::string> table_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
};

// There is one fetcher per worker, and all of them share a single HoldingPages, so the table and
// the hold are common to every worker.
class WorkerFetcher : public PageFetcher {
  public:
    explicit WorkerFetcher(HoldingPages& pages) : pages_(pages) {}
    PageReply Fetch(const PageRequest& request) override { return pages_.Fetch(request.address); }

  private:
    HoldingPages& pages_;
};

// Counts the observer calls it receives. positions is guarded by the mutex because one Heard can
// be handed to both workers, as the second test does.
struct Heard : RunObserver {
    void RunStarted(int, const std::string&) override { ++started; }
    void ThreadWritten(const AddressResult& result) override {
        if (onWritten) {
            onWritten(result);
        }
    }
    void AddressStarted(int position, int, const std::string&) override {
        std::lock_guard lock(mutex);
        positions.push_back(position);
    }
    void RunEnded(const RunResult&) override { ++ended; }

    // An optional hook for ThreadWritten. It is empty by default, and the check in ThreadWritten
    // skips it then.
    std::function<void(const AddressResult&)> onWritten;
    std::mutex mutex;
    int started = 0;
    int ended = 0;
    std::vector<int> positions;
};

TEST(SharedRun, ALaterThreadDoneFirstStillTakesTheNextNameAndTheResultIsInListOrder) {
    // The folder is named after the process id so concurrent test runs do not share files. It is
    // removed before and after the test.
    const fs::path out =
        fs::temp_directory_path() / ("tw-shared-run-" + std::to_string(::getpid()));
    fs::remove_all(out);
    TextSettings settings;
    settings.Set(Setting::SaveDirectory, platform::localPath(out));
    // The blank line between the two addresses counts as a position. That is why b is expected at
    // position 3 and a at position 1.
    settings.Set(Setting::AddressList, viewer("a") + "\r\n\r\n" + viewer("b") + "\r\n");

    // Page 1 of a is held until page 2 of b, its last and empty page, has been fetched. So b is
    // complete before a has its first page.
    HoldingPages pages(pageAddress("a", 1), pageAddress("b", 2));
    pages.Add(pageAddress("a", 1), reply("同题", "甲的评论"));
    pages.Add(pageAddress("a", 2), reply("同题", ""));
    pages.Add(pageAddress("b", 1), reply("同题", "乙的评论"));
    pages.Add(pageAddress("b", 2), reply("同题", ""));
    WorkerFetcher first(pages);
    WorkerFetcher second(pages);
    Heard run;
    Heard firstHeard;
    Heard secondHeard;
    StopRequest stop;
    EngineOptions options;
    options.commentHost = kHost;
    options.defaultSaveFolder = platform::localPath(out);

    // One observer is given for the run as a whole, and one observer for each worker.
    const RunResult result = RunSharedList(
        settings, {{&first, &firstHeard}, {&second, &secondHeard}}, run, stop, options);

    auto file = [&](const std::string& name) {
        return platform::readWholeFile(platform::localPath(out / name)).value_or("<none>");
    };
    // Both threads share one title. The first name goes to a, which comes first in the list, even
    // though b finished first. b gets the "(2)" form.
    EXPECT_NE(file("同题.txt").find(local("甲的评论")), std::string::npos) << file("同题.txt");
    EXPECT_NE(file("同题(2).txt").find(local("乙的评论")), std::string::npos);
    EXPECT_EQ(run.started, 1);
    EXPECT_EQ(run.ended, 1);
    // Run start and end go only to the run observer, never to the workers' observers.
    EXPECT_EQ(firstHeard.started + secondHeard.started + firstHeard.ended + secondHeard.ended, 0);
    // Each position went to one worker: the held one kept its worker busy.
    EXPECT_EQ(firstHeard.positions.size(), 1u);
    EXPECT_EQ(secondHeard.positions.size(), 1u);
    ASSERT_EQ(result.addresses.size(), 2u);
    EXPECT_EQ(testing::addressesOf(result)[0].position, 1);
    EXPECT_EQ(testing::addressesOf(result)[1].position, 3);
    // The save directory comes back with a trailing slash added.
    EXPECT_EQ(result.saveDirectory, platform::localPath(out) + "/");
    fs::remove_all(out);
}

// A long thread early in the list holds back no later thread whose names cannot meet its own:
// the later one is written while the earlier one is still being collected.
TEST(SharedRun, ALongEarlierThreadOfAnotherTitleHoldsNothingBack) {
    const fs::path out =
        fs::temp_directory_path() / ("tw-shared-run-long-" + std::to_string(::getpid()));
    fs::remove_all(out);
    TextSettings settings;
    settings.Set(Setting::SaveDirectory, platform::localPath(out));
    // The long thread is at position 1 and the short thread at position 2. They have different
    // titles, so their file names cannot clash.
    settings.Set(Setting::AddressList, viewer("long") + "\r\n" + viewer("short") + "\r\n");

    // The long thread's second page comes only once the short thread is written, or never:
    // the time limit is for a broken build only, which would otherwise wait for ever.
    std::mutex mutex;
    std::condition_variable written;
    bool shortWritten = false;
    // Empty addresses match no page, so HoldingPages holds nothing here. The holding is done by
    // Held instead.
    HoldingPages pages("", "");
    pages.Add(pageAddress("long", 1), reply("长篇", "第一页"));
    pages.Add(pageAddress("long", 2), reply("长篇", "第二页"));
    pages.Add(pageAddress("long", 3), reply("长篇", ""));
    pages.Add(pageAddress("short", 1), reply("短篇", "唯一一页"));
    pages.Add(pageAddress("short", 2), reply("短篇", ""));
    // A fetcher that runs `before` just ahead of fetching page 2 of the long thread, then serves
    // every page from the shared table.
    struct Held : PageFetcher {
        HoldingPages& pages;
        std::function<void()> before;
        Held(HoldingPages& p, std::function<void()> b) : pages(p), before(std::move(b)) {}
        PageReply Fetch(const PageRequest& request) override {
            const std::string& address = request.address;
            if (address == pageAddress("long", 2)) {
                before();
            }
            return pages.Fetch(address);
        }
    };
    bool heldInTime = true;
    // This worker waits up to 120 seconds for position 2 to be written. heldInTime turns false
    // only if that wait times out.
    Held first(pages, [&] {
        std::unique_lock lock(mutex);
        heldInTime =
            written.wait_for(lock, std::chrono::seconds(120), [&] { return shortWritten; });
    });
    Held second(pages, [] {});
    Heard run;
    Heard heard;
    // Both workers share this observer. The hook sets the flag the long thread's fetch is waiting
    // for once position 2 has been written.
    heard.onWritten = [&](const AddressResult& result) {
        if (result.position == 2) {
            std::lock_guard lock(mutex);
            shortWritten = true;
            written.notify_all();
        }
    };
    StopRequest stop;
    EngineOptions options;
    options.commentHost = kHost;
    options.defaultSaveFolder = platform::localPath(out);

    const RunResult result =
        RunSharedList(settings, {{&first, &heard}, {&second, &heard}}, run, stop, options);

    EXPECT_TRUE(heldInTime) << "the short thread waited for the long one";
    ASSERT_EQ(result.addresses.size(), 2u);
    // Three pages are expected: two with comments and the empty one that ends the thread.
    EXPECT_EQ(testing::addressesOf(result)[0].pages, 3);
    auto file = [&](const std::string& name) {
        return platform::readWholeFile(platform::localPath(out / name)).value_or("<none>");
    };
    EXPECT_NE(file("长篇.txt").find(local("第二页")), std::string::npos);
    EXPECT_NE(file("短篇.txt").find(local("唯一一页")), std::string::npos);
    fs::remove_all(out);
}

}  // namespace
}  // namespace tidewell::collect
