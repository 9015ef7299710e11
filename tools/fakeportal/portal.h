#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/fakeportal/living_thread.h"
#include "tools/fakeportal/page_cache.h"
#include "tools/fakeportal/reply_builder.h"
#include "tools/fakeportal/request_target.h"
#include "tools/fakeportal/thread.h"

// What the stand-in answers, request by request: routing by host and path, comment pages of
// fixture and generated threads, article pages, and the control requests that change threads
// while they are served. Knows nothing of sockets; the server applies the faults that need the
// connection. Safe to share between serving threads.
namespace tidewell::fakeportal {

struct PortalSettings {
    std::string commentHost;
    std::string newsHost;
    PastEnd pastEnd = PastEnd::EmptyList;  // for threads whose fixture does not choose
    std::size_t cacheBytes = std::size_t{512} * 1024 * 1024;
};

enum class RouteKind { CommentPage, Article, Viewer, Index, Control, NotFound, UnknownHost };

enum class ControlAction { Grow, Remove, Restore };

struct Route {
    RouteKind kind = RouteKind::NotFound;
    std::string host;     // of an absolute-form target
    std::string channel;  // as sent
    std::string newsid;   // as sent; names the thread a request belongs to
    std::uint64_t page = 1;
    ArticleEncoding encoding = ArticleEncoding::Gbk;
    ControlAction action = ControlAction::Grow;  // of a control request
    std::string query;                           // of a control request, as sent
};

// Changes to a body that faults ask for.
struct BodyChanges {
    bool badGbk = false;
    std::optional<std::uint64_t> hugeBytes;
    std::optional<std::uint64_t> records;  // comment pages only
    // Comment pages only: a failure reply with this code instead of the page.
    std::optional<std::uint64_t> serviceCode;
    bool nul = false;  // comment pages only: a NUL byte in the first record
};

struct Reply {
    int status = 200;
    std::string contentType;
    PageCache::Body body;
};

class Portal {
  public:
    Portal(PortalSettings settings, std::vector<Thread> fixtures);

    Route route(const RequestTarget& target) const;
    Reply respond(const Route& route, const BodyChanges& changes = {});

    const PortalSettings& settings() const { return settings_; }

  private:
    struct FixtureThread {
        Thread thread;
        std::vector<PageCache::Body> pages;
        PageCache::Body pastEndEmpty;
    };

    // A thread changed by control requests. Records are local text: those of the fixture's
    // comments and of every comment added, by ordinal (a generated thread makes its first
    // comments again when a page asks for them and keeps only the added ones, from firstCount).
    struct Living {
        LivingThread order;
        bool generated = false;
        std::uint64_t firstCount = 0;  // comments before the first change
        std::uint64_t seed = 0;
        std::vector<std::string> records;
        std::int64_t newestSeconds = 0;
        std::uint64_t version = 0;  // names the thread's state in page-cache keys
    };

    Reply commentPage(const Route& route, const BodyChanges& changes, std::string& key);
    // Called with livingMutex_ held.
    Reply livingPage(const Route& route, const Living& living, const FixtureThread* fixture,
                     std::string& key);
    Reply control(const Route& route);
    // The living state of a thread, made on its first change; null with a message when the
    // thread is unknown or cannot change. Called with livingMutex_ held.
    Living* living(const std::string& newsid, std::string& error);
    Reply article(const Route& route, std::string& key);
    std::string renderRecords(const std::vector<Comment>& comments, const std::string& newsid,
                              std::uint64_t firstOrdinal, const ReplyHead& head) const;
    PastEnd pastEndFor(const FixtureThread* fixture) const;

    PortalSettings settings_;
    std::map<std::string, FixtureThread, std::less<>> fixtures_;  // by newsid in local text
    PageCache cache_;
    PageCache::Body index_;
    PageCache::Body unknownThread_;

    std::mutex livingMutex_;
    std::map<std::string, Living, std::less<>> living_;  // by newsid as sent
    std::uint64_t versions_ = 0;
    std::atomic<bool> anyLiving_ = false;  // spares unchanged threads the lock
};

}  // namespace tidewell::fakeportal
