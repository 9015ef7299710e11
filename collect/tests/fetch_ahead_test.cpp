// Connections shared by the workers of a run: a thread's later pages come ahead of their turn
// once its total is known, each at most once and never past its end, and the engine still gets
// every page in order.

#include "collect/fetch_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collect/collection_engine.h"
#include "collect/comment_service.h"
#include "collect/observer_list.h"
#include "collect/shared_run.h"
#include "collect/tests/run_results.h"
#include "collect/text_settings.h"
#include "platform/files.h"

namespace tidewell::collect {
namespace {

namespace fs = std::filesystem;

// The same host builds the addresses the portal answers and the engine's own, through
// `commentHost`, so a request matches a page only by exact string equality.
const std::string kHost = "comments.test";
// Only a broken build waits this long: every wait below ends on an event.
constexpr auto kBrokenBuild = std::chrono::seconds(60);

std::string viewer(const std::string& newsid) {
    return "http://news.example/comment/skin/default.html?channel=gn&newsid=" + newsid;
}

// `Portal::Fetch`, `Pool::Fetch` and the expected counts all build addresses this way, so they
// compare equal as strings.
std::string pageAddress(const std::string& newsid, int page) {
    return CommentPageAddress({"gn", newsid}, page, kHost);
}

// A page of a thread of `pages` pages: one comment of its own on each page, none after the last.
std::string pageBody(const std::string& newsid, int page, int pages) {
    // The total is a hundred per page. For example, a thread of 3 pages reports 300, the same
    // figure `Pool::Received` is given.
    std::string out =
        "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, "
        "\"count\": {\"show\": 1, \"total\": " +
        std::to_string(pages * 100) + "}, \"news\": {\"title\": \"" + newsid +
        "\"}, \"cmntlist\": [";
    // Page `pages + 1` gets an empty `cmntlist`, the page that ends a thread, so the portal has to
    // serve one page past the last.
    if (page <= pages) {
        std::string content;
        for (int i = 0; i < 12; ++i) {
            // The content depends on the page, so no two pages of a thread have the same body. For
            // example, page 1 begins with 'h' ((7 + 0) % 26 = 7) and 'F' (5 % 26).
            content += static_cast<char>('a' + (page * 7 + i * (page + 3)) % 26);
            content += static_cast<char>('A' + (page * 5 + i * 11) % 26);
        }
        out += "{\"status\": \"M_PASS\", \"ip\": \"1.2.3.4\", \"area\": \"a\", \"content\": \"" +
               content + "\", \"time\": \"T\", \"nick\": \"n\", \"uid\": \"1\"}";
    }
    return out + "]}}\n";
}

// The portal: the threads by newsid with their page counts; notes every request, with the
// worker it came from.
class Portal {
  public:
    explicit Portal(std::map<std::string, int> threads) : threads_(std::move(threads)) {}

    // The request is noted, and waiters are woken, before the reply is built. An address of no
    // known page still counts as asked, and its reply is left with `received` unset.
    PageReply Fetch(const PageRequest& request) {
        PageReply reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.address, std::this_thread::get_id()});
        }
        changed_.notify_all();
        // For a thread of 3 pages this serves pages 1 to 4, the fourth being empty.
        for (const auto& [newsid, pages] : threads_) {
            for (int page = 1; page <= pages + 1; ++page) {
                if (request.address == pageAddress(newsid, page)) {
                    reply.received = true;
                    reply.status = 200;
                    reply.body = pageBody(newsid, page, pages);
                }
            }
        }
        return reply;
    }

    // How often each address was asked for.
    std::map<std::string, int> Asked() {
        std::lock_guard lock(mutex_);
        std::map<std::string, int> asked;
        for (const auto& [address, worker] : requests_) {
            ++asked[address];
        }
        return asked;
    }
    // The distinct threads that made requests. A single id means no request came from a worker
    // other than the caller.
    std::set<std::thread::id> Askers() {
        std::lock_guard lock(mutex_);
        std::set<std::thread::id> askers;
        for (const auto& [address, worker] : requests_) {
            askers.insert(worker);
        }
        return askers;
    }
    // The predicate is checked under the lock on each notify. It holds once every address has at
    // least one request, whichever thread made it. It returns false only after the 60 seconds
    // pass.
    bool WaitUntilAsked(const std::vector<std::string>& addresses) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBrokenBuild, [&] {
            for (const std::string& address : addresses) {
                bool found = false;
                for (const auto& request : requests_) {
                    found = found || request.first == address;
                }
                if (!found) {
                    return false;
                }
            }
            return true;
        });
    }

  private:
    std::map<std::string, int> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::thread::id>> requests_;
};

// Sends each request straight to the portal. It holds a reference, so the portal must outlive it.
class Connection : public PageFetcher {
  public:
    explicit Connection(Portal& portal) : portal_(portal) {}
    PageReply Fetch(const PageRequest& request) override { return portal_.Fetch(request); }

  private:
    Portal& portal_;
};

struct Pool {
    // held: the pages of position 1 a replay has in store.
    Pool(Portal& portal, size_t seats, bool mayFetchAhead, std::set<int> held = {}) {
        std::vector<FetchAhead::Seat> made;
        for (size_t i = 0; i < seats; ++i) {
            connections.push_back(std::make_unique<Connection>(portal));
            made.push_back({connections.back().get(), [held](const PageRequest& request) {
                                return request.position == 1 && held.count(request.page) != 0;
                            }});
        }
        settings.Set(Setting::PageDelay, mayFetchAhead ? "0" : "0.5");
        // `settings`, `stop` and `connections` are declared before `fetchAhead`, so they are built
        // before it and destroyed after it.
        fetchAhead = std::make_unique<FetchAhead>(std::move(made), settings, stop);
    }
    PageReply Fetch(const std::string& newsid, int page) {
        // The engine's own request for a page of position 1, made through seat 0 on the calling
        // thread.
        return fetchAhead->Fetcher(0).Fetch({pageAddress(newsid, page), 1, page});
    }
    // Reports a page as received together with the thread's total. Ahead fetching of later pages
    // needs this total.
    void Received(int page, long long total) {
        PageEvent event;
        event.position = 1;
        event.page = page;
        event.total = total;
        fetchAhead->Watcher(0).PageReceived(event);
    }
    // Reports that the thread at position 1 has ended.
    void Ended() {
        AddressResult result;
        result.position = 1;
        fetchAhead->Watcher(0).AddressEnded(result);
    }

    TextSettings settings;
    StopRequest stop;
    std::vector<std::unique_ptr<Connection>> connections;
    std::unique_ptr<FetchAhead> fetchAhead;
};

// Traced through the cases: with 3 pages and limit "0" the engine reads up to the empty page 4;
// with 5 pages and limit 3 it stops at page 3; limits 4 and 9 on 3 pages both end at page 4.
TEST(FetchAhead, TheLaterPagesOfAKnownTotalComeAheadOnceAndNoFurtherThanTheEnd) {
    const struct Case {
        int pages;
        const char* limit;
        // The last page the engine reads: one past the thread's pages (the empty page that ends
        // it), or the limit.
        int last;
    } cases[] = {
        {3, "0", 4},
        {5, "3", 3},
        {3, "4", 4},
        {3, "9", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, limit " + c.limit);
        Portal portal({{"t", c.pages}});
        Pool pool(portal, 3, true);
        // The limit is set after the pool is made but before any page is fetched or received.
        pool.settings.Set(Setting::PageLimit, c.limit);
        EXPECT_EQ(pool.Fetch("t", 1).body, pageBody("t", 1, c.pages));
        pool.Received(1, c.pages * 100);
        std::vector<std::string> ahead;
        for (int page = 2; page <= c.last; ++page) {
            ahead.push_back(pageAddress("t", page));
        }
        // The test waits until every later page has been requested, so the engine's own fetches
        // below can be answered without a new request. The counts of 1 in `asked` confirm this.
        ASSERT_TRUE(portal.WaitUntilAsked(ahead));
        for (int page = 2; page <= c.last; ++page) {
            const PageReply reply = pool.Fetch("t", page);
            EXPECT_TRUE(reply.received);
            EXPECT_EQ(reply.body, pageBody("t", page, c.pages)) << page;
        }
        // Asked for again (a retry): fetched anew.
        EXPECT_EQ(pool.Fetch("t", c.last).body, pageBody("t", c.last, c.pages));
        pool.Ended();
        // The counts are read only once the fetch-ahead object is destroyed.
        pool.fetchAhead.reset();
        std::map<std::string, int> asked;
        for (int page = 1; page <= c.last; ++page) {
            asked[pageAddress("t", page)] = page == c.last ? 2 : 1;
        }
        EXPECT_EQ(portal.Asked(), asked);
    }
}

TEST(FetchAhead, PagesAReplayHoldsAreNotFetchedAhead) {
    Portal portal({{"t", 6}});
    // A resumed thread: pages 1 to 3 replayed, 5 and 6 fetched ahead before it stopped.
    Pool pool(portal, 3, true, {1, 2, 3, 5, 6});
    // The replay reports pages 1 to 3 with a total of 600, which means six pages. Only page 4 and
    // the empty page 7 are not held.
    pool.Received(1, 600);
    pool.Received(2, 600);
    pool.Received(3, 600);
    EXPECT_EQ(pool.Fetch("t", 4).body, pageBody("t", 4, 6));
    // Page 7 is the empty page that ends the thread, and it is fetched ahead. Pages 5 and 6 are
    // never requested, since the replay holds them.
    ASSERT_TRUE(portal.WaitUntilAsked({pageAddress("t", 7)}));
    EXPECT_EQ(pool.Fetch("t", 7).body, pageBody("t", 7, 6));
    pool.Ended();
    pool.fetchAhead.reset();
    EXPECT_EQ(portal.Asked(),
              (std::map<std::string, int>{{pageAddress("t", 4), 1}, {pageAddress("t", 7), 1}}));
}

// With the page delay at 0.5, each of pages 1 to 4 is requested once, and only by the engine
// itself.
TEST(FetchAhead, NothingGoesAheadWhileThePagesArePaused) {
    Portal portal({{"t", 3}});
    Pool pool(portal, 3, false);
    for (int page = 1; page <= 4; ++page) {
        EXPECT_EQ(pool.Fetch("t", page).body, pageBody("t", page, 3));
        pool.Received(page, 300);
    }
    pool.Ended();
    pool.fetchAhead.reset();
    // Every request was the engine's own, made on its own worker.
    EXPECT_EQ(portal.Askers(), std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(portal.Asked().size(), 4u);
}

// Whole runs of several engines: the files of one engine alone, and each page asked for once.
TEST(FetchAhead, EnginesSharingTheConnectionsWriteTheFilesOfOneEngine) {
    // With one comment on each page, `long` spans 23 pages, `mid` 6 and `short` 1. `PerFile` is
    // set to 7 on the engine.
    const std::map<std::string, int> threads = {{"long", 23}, {"short", 1}, {"mid", 6}};
    const fs::path out =
        fs::temp_directory_path() / ("tw-fetch-ahead-" + std::to_string(::getpid()));
    // A single worker runs one engine on a plain connection. More workers share a pool, and each
    // worker's observers include its seat's watcher, so the pool learns each thread's totals.
    auto run = [&](const std::string& folder, size_t workers, Portal& portal) {
        TextSettings settings;
        settings.Set(Setting::SaveDirectory, platform::localPath(out / folder));
        settings.Set(Setting::AddressList,
                     viewer("short") + "\r\n" + viewer("long") + "\r\n" + viewer("mid") + "\r\n");
        settings.Set(Setting::PerFile, "7");
        StopRequest stop;
        EngineOptions options;
        options.commentHost = kHost;
        options.defaultSaveFolder = platform::localPath(out / folder);
        if (workers == 1) {
            Connection connection(portal);
            RunObserver quiet;
            CollectionEngine engine(settings, connection, quiet, stop, options);
            return engine.Run(false);
        }
        Pool pool(portal, workers, true);
        std::vector<std::unique_ptr<ObserverList>> observers;
        std::vector<EngineWorker> seams;
        for (size_t i = 0; i < workers; ++i) {
            observers.push_back(std::make_unique<ObserverList>());
            observers.back()->Add(pool.fetchAhead->Watcher(i));
            seams.push_back({&pool.fetchAhead->Fetcher(i), observers.back().get()});
        }
        RunObserver quiet;
        return RunSharedList(settings, seams, quiet, stop, options);
    };
    fs::remove_all(out);
    Portal onePortal(threads);
    const RunResult one = run("one", 1, onePortal);
    Portal threePortal(threads);
    const RunResult three = run("three", 3, threePortal);

    // `pages` and `kept` are compared address by address, in list order.
    ASSERT_EQ(three.addresses.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(testing::addressesOf(three)[i].pages, testing::addressesOf(one)[i].pages);
        EXPECT_EQ(testing::addressesOf(three)[i].kept, testing::addressesOf(one)[i].kept);
    }
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(out / "one")) {
        files[entry.path().filename().string()] =
            platform::readWholeFile(platform::localPath(entry.path())).value_or("");
    }
    // The three-worker folder must hold every file of the one-engine run, byte for byte.
    EXPECT_GT(files.size(), 3u);
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(
            platform::readWholeFile(platform::localPath(out / "three" / name)).value_or("<none>"),
            bytes)
            << name;
    }
    // Every address is asked for exactly as often as in the one-engine run, so fetching ahead adds
    // no repeat request.
    EXPECT_EQ(threePortal.Asked(), onePortal.Asked());
    fs::remove_all(out);
}

}  // namespace
}  // namespace tidewell::collect
