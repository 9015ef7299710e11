/*
 * Serves the fake portal: route() classifies a parsed request target, and respond() builds the
 * Reply for that route. The constructor renders each fixture thread's pages, a past-end empty
 * reply, the index and the unknown-thread reply once, as shared bodies. Threads that
 * parseGeneratedNewsid accepts are rendered on demand through cache_ under string keys. Control
 * requests grow, remove or restore comments: the first change of a thread copies it into living_
 * under livingMutex_, anyLiving_ sends commentPage there, and each change sets a new version so
 * that the cache keys for living pages change. Body faults are applied after the base reply and
 * cached under the base key plus suffixes.
 */
#include "tools/fakeportal/portal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <variant>

#include "platform/encoding.h"
#include "tools/fakeportal/generator.h"

namespace tidewell::fakeportal {
namespace {

// Comments per page for generated and changed threads, while fixture pages keep their own split.
// For example, 250 comments give 3 pages, the last holding 50.
constexpr std::uint64_t kPageSize = 100;
// Comments a changed thread may have ever had, those taken down included: bounds the memory a
// control request can ask for.
constexpr std::uint64_t kLivingLimit = 10'000'000;
// Comments added to one thread: each is kept as its record, about 400 bytes.
constexpr std::uint64_t kGrowLimit = 200'000;
constexpr std::string_view kCommentType = "application/javascript";
constexpr std::string_view kHtmlType = "text/html";

// Only the ASCII letters A to Z change; every other byte, including bytes of 0x80 and above, is
// left as it is.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A 64-bit hash that XORs in each byte and then multiplies, wrapping modulo 2^64. The same text
// always gives the same value, which is what the mids and seeds built from it rely on.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 0x100000001B3ull;
    }
    return h;
}

// Gives 16 uppercase hex digits from the newsid's hash mixed with the comment's ordinal. The same
// position in the same thread therefore gets the same mid on every render and every run. The
// buffer has room for the 16 digits and the NUL.
std::string midFor(std::string_view newsid, std::uint64_t ordinal) {
    char buf[24];
    std::snprintf(
        buf, sizeof buf, "%016llX",
        static_cast<unsigned long long>(fnv1a(newsid) ^ (ordinal * 0x9E3779B97F4A7C15ull)));
    return buf;
}

// The page query value falls back to 1 when it is missing, not a number, followed by other bytes,
// too large, or zero. For example, "3" gives 3, while "0", "2a" and "" all give 1.
std::uint64_t pageNumber(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) {
        return 1;
    }
    return value;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Wraps the text in a const shared string so that replies, fixture pages and cache entries can all
// point at one body.
PageCache::Body shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

Reply plain(int status, std::string text) {
    return Reply{status, "text/plain", shared(std::move(text))};
}

// A decimal number of digits only; std::nullopt for anything else, an overflow included.
std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Matches the path exactly; the query is not part of it.
std::optional<ControlAction> controlAction(std::string_view path) {
    if (path == "/control/grow") {
        return ControlAction::Grow;
    }
    if (path == "/control/remove") {
        return ControlAction::Remove;
    }
    if (path == "/control/restore") {
        return ControlAction::Restore;
    }
    return std::nullopt;
}

// Seconds between two comments added one after the other: varied, never zero.
std::int64_t laterStep(std::uint64_t counter) {
    // The result is 7 plus (counter*37 mod 53), so it ranges from 7 to 59 seconds. For example,
    // counters 0, 1 and 2 give 7, 44 and 28.
    return 7 + static_cast<std::int64_t>((counter * 37) % 53);
}

}  // namespace

Portal::Portal(PortalSettings settings, std::vector<Thread> fixtures)
    : settings_(std::move(settings)), cache_(settings_.cacheBytes) {
    // Both hosts are lowered once here, because route compares them with exact equality.
    settings_.commentHost = lowerCase(settings_.commentHost);
    settings_.newsHost = lowerCase(settings_.newsHost);

    std::vector<IndexEntry> index;
    for (Thread& thread : fixtures) {
        FixtureThread fixture;
        ReplyHead head{thread.channel, thread.newsid, thread.title, settings_.newsHost, 0};
        // Entries of sameAs pages are left out of the total, so a repeated page is not counted
        // twice.
        for (const Page& page : thread.pages) {
            if (!page.sameAs) {
                head.total += page.entries.size();
            }
        }
        // The ordinal runs across all of the thread's pages, so each comment's mid is unique
        // within the thread. sameAs and raw pages do not advance it, and living() counts ordinals
        // the same way.
        std::uint64_t ordinal = 0;
        for (const Page& page : thread.pages) {
            if (page.sameAs) {
                // sameAs indexes fixture.pages as built so far, with repeated pages included. at()
                // throws std::out_of_range if it points at this page or a later one.
                fixture.pages.push_back(fixture.pages.at(*page.sameAs));
                continue;
            }
            if (page.rawReply) {
                fixture.pages.push_back(shared(*page.rawReply));
                continue;
            }
            std::vector<std::string> records;
            for (const PageEntry& entry : page.entries) {
                if (const auto* comment = std::get_if<Comment>(&entry)) {
                    records.push_back(
                        renderRecord(*comment, midFor(thread.newsid, ordinal), settings_.newsHost));
                } else {
                    records.push_back(std::get<RawRecord>(entry).local);
                }
                ++ordinal;
            }
            fixture.pages.push_back(shared(renderCommentReply(head, records)));
        }
        // The past-end reply carries the same head, and therefore the full total, but no records.
        fixture.pastEndEmpty = shared(renderCommentReply(head, {}));
        index.push_back(IndexEntry{thread.channel, thread.newsid, thread.title});
        // The map key is the newsid in the local encoding, the same form route() takes from the
        // query, so lookups by route.newsid match. The key is made before the thread is moved
        // away.
        const std::string key = platform::localFromUtf8(thread.newsid);
        fixture.thread = std::move(thread);
        fixtures_.emplace(key, std::move(fixture));
    }
    index_ = shared(renderIndexPage(index));
    unknownThread_ = shared(renderUnknownThreadReply());
}

Route Portal::route(const RequestTarget& target) const {
    Route route;
    route.host = target.host;
    bool comment = false;
    // A proxy request naming the stand-in itself is taken like a plain one.
    const bool self = target.host == "127.0.0.1" || target.host == "localhost";
    // Proxy mode: the comment host goes to the comment handling, the news host to the page paths
    // below, and any other host becomes UnknownHost.
    if (target.absolute && !self) {
        if (target.host == settings_.commentHost) {
            comment = true;
        } else if (target.host != settings_.newsHost) {
            route.kind = RouteKind::UnknownHost;
            return route;
        }
    } else {
        // Control paths are reached only by direct requests, so a proxied request to either portal
        // host never changes a thread.
        if (const auto action = controlAction(target.path)) {
            route.kind = RouteKind::Control;
            route.action = *action;
            route.newsid = queryValue(target.query, "newsid");
            route.query = target.query;
            return route;
        }
        comment = target.path == "/page/info";
    }

    // On the comment host, any path other than /page/info keeps the Route's default kind.
    if (comment) {
        if (target.path == "/page/info") {
            route.kind = RouteKind::CommentPage;
            route.channel = queryValue(target.query, "channel");
            route.newsid = queryValue(target.query, "newsid");
            route.page = pageNumber(queryValue(target.query, "page"));
        }
        return route;
    }

    const std::string& path = target.path;
    if (path == "/" || path == "/index.html") {
        route.kind = RouteKind::Index;
        return route;
    }
    if (path == "/comment/skin/default.html") {
        route.kind = RouteKind::Viewer;
        route.channel = queryValue(target.query, "channel");
        route.newsid = queryValue(target.query, "newsid");
        return route;
    }
    const auto slash = path.find('/', 1);
    if (slash == std::string::npos || path.find('/', slash + 1) != std::string::npos) {
        return route;
    }
    std::string_view file = std::string_view(path).substr(slash + 1);
    // The two longer suffixes are tried before ".html". Otherwise "abc.utf8.html" would be served
    // as a GBK page for the newsid "abc.utf8". Each of them is 10 characters long, and ".html" is
    // 5.
    if (endsWith(file, ".utf8.html")) {
        route.encoding = ArticleEncoding::Utf8;
        file.remove_suffix(10);
    } else if (endsWith(file, ".big5.html")) {
        route.encoding = ArticleEncoding::Big5;
        file.remove_suffix(10);
    } else if (endsWith(file, ".html")) {
        file.remove_suffix(5);
    } else {
        return route;
    }
    if (slash > 1 && !file.empty()) {
        route.kind = RouteKind::Article;
        route.channel = path.substr(1, slash - 1);
        route.newsid = std::string(file);
    }
    return route;
}

Reply Portal::respond(const Route& route, const BodyChanges& changes) {
    Reply reply;
    std::string key;
    // commentPage and article fill key when their body can be cached. The viewer and index routes
    // leave it empty.
    switch (route.kind) {
        case RouteKind::CommentPage:
            reply = commentPage(route, changes, key);
            break;
        case RouteKind::Article:
            reply = article(route, key);
            break;
        case RouteKind::Viewer:
            reply = Reply{200, std::string(kHtmlType),
                          shared(renderViewerPage(platform::utf8FromLocal(route.channel),
                                                  platform::utf8FromLocal(route.newsid)))};
            break;
        case RouteKind::Index:
            reply = Reply{200, std::string(kHtmlType), index_};
            break;
        case RouteKind::Control:
            // Control, not-found and unknown-host replies return here, before any body change, so
            // faults never alter them.
            return control(route);
        case RouteKind::NotFound:
            return plain(404, "not found\n");
        case RouteKind::UnknownHost:
            return plain(502, "this stand-in serves only " + settings_.commentHost + " and " +
                                  settings_.newsHost + ", not " + route.host + "\n");
    }
    const bool nul = changes.nul && route.kind == RouteKind::CommentPage;
    // Body changes are applied only to 200 replies, so a status fault's reply stays as it was
    // built.
    if (reply.status != 200 || (!changes.badGbk && !changes.hugeBytes && !nul)) {
        return reply;
    }
    // padBody is told whether the body is HTML: article, viewer and index pages are, and comment
    // pages are not.
    const bool html = route.kind != RouteKind::CommentPage;
    // The base body is captured by value, so the original stays intact and only the changed copy
    // is stored. The order is spoil, then NUL, then pad, which lets the padding see the body after
    // the other two changes.
    auto change = [&, base = reply.body] {
        std::string body = *base;
        if (changes.badGbk) {
            body = spoilGbk(std::move(body));
        }
        if (nul) {
            body = putNulInFirstRecord(std::move(body));
        }
        if (changes.hugeBytes) {
            body = padBody(std::move(body), *changes.hugeBytes, html);
        }
        return body;
    };
    // Uncached replies, such as the busy reply and the unknown-thread reply, are changed anew on
    // each request.
    if (key.empty()) {
        reply.body = shared(change());
    } else {
        // Each combination of changes gets its own cache entry. For example, the base key
        // "f|123|2" becomes "f|123|2|bad|huge=1000".
        key += changes.badGbk ? "|bad" : "";
        key += nul ? "|nul" : "";
        key += changes.hugeBytes ? "|huge=" + std::to_string(*changes.hugeBytes) : "";
        reply.body = cache_.getOrMake(key, change);
    }
    return reply;
}

PastEnd Portal::pastEndFor(const FixtureThread* fixture) const {
    // A fixture's own pastEnd setting wins over the server-wide one. Generated threads pass
    // nullptr and so always use the server setting.
    if (fixture != nullptr && fixture->thread.pastEnd) {
        return *fixture->thread.pastEnd;
    }
    return settings_.pastEnd;
}

// Ordinals start at firstOrdinal, so a page rendered alone carries the same mids as the same
// comments in the whole thread.
std::string Portal::renderRecords(const std::vector<Comment>& comments, const std::string& newsid,
                                  std::uint64_t firstOrdinal, const ReplyHead& head) const {
    std::vector<std::string> records;
    records.reserve(comments.size());
    for (std::size_t i = 0; i < comments.size(); ++i) {
        records.push_back(
            renderRecord(comments[i], midFor(newsid, firstOrdinal + i), settings_.newsHost));
    }
    return renderCommentReply(head, records);
}

// Sources are tried in this order: a service-code fault, a records fault, a changed thread, a
// fixture, a generated thread, and last the unknown-thread reply.
Reply Portal::commentPage(const Route& route, const BodyChanges& changes, std::string& key) {
    const Reply base{200, std::string(kCommentType), nullptr};
    const auto fixtureIt = fixtures_.find(route.newsid);
    const FixtureThread* fixture = fixtureIt == fixtures_.end() ? nullptr : &fixtureIt->second;
    // A generated name is parsed only when there is no fixture, so a fixture whose newsid looks
    // generated is served as the fixture.
    const auto generated = fixture ? std::nullopt : parseGeneratedNewsid(route.newsid);
    const std::string channel = platform::utf8FromLocal(route.channel);
    const std::string newsid = platform::utf8FromLocal(route.newsid);

    // The busy reply is rendered each time and leaves key empty, so it is not cached.
    if (changes.serviceCode) {
        Reply reply = base;
        reply.body = shared(renderBusyReply(*changes.serviceCode));
        return reply;
    }
    // N made-up comments in one page, ignoring the requested page, which is why the key has no
    // page. A fixture lends its channel and title. The seed is the newsid's hash unless the thread
    // is generated.
    if (changes.records) {
        ReplyHead head{channel, newsid, "", settings_.newsHost, *changes.records};
        std::uint64_t seed = fnv1a(route.newsid);
        if (fixture) {
            head.channel = fixture->thread.channel;
            head.title = fixture->thread.title;
        } else if (generated) {
            head.title = generatedTitle(*generated);
            seed = generated->seed;
        }
        key = "r|" + route.channel + "|" + route.newsid + "|" + std::to_string(*changes.records);
        Reply reply = base;
        reply.body = cache_.getOrMake(key, [&] {
            return renderRecords(generateComments(seed, 0, *changes.records), newsid, 0, head);
        });
        return reply;
    }

    // anyLiving_ is checked before the lock is taken, so the map and its lock are skipped until
    // some thread has been changed. livingPage runs with the lock held, which keeps the Living it
    // reads in place while it renders.
    if (anyLiving_) {
        std::lock_guard lock(livingMutex_);
        if (const auto it = living_.find(route.newsid); it != living_.end()) {
            return livingPage(route, it->second, fixture, key);
        }
    }

    Reply reply = base;
    if (fixture) {
        const auto& pages = fixture->pages;
        // route.page is at least 1, so page 1 is pages[0]. Past the end, a RepeatLast thread with
        // pages gets the last page, and any other thread gets the empty past-end reply.
        if (route.page <= pages.size()) {
            reply.body = pages[route.page - 1];
        } else if (pastEndFor(fixture) == PastEnd::RepeatLast && !pages.empty()) {
            reply.body = pages.back();
        } else {
            reply.body = fixture->pastEndEmpty;
        }
        key = "f|" + route.newsid + "|" + std::to_string(route.page);
        return reply;
    }
    if (!generated) {
        reply.body = unknownThread_;
        return reply;
    }

    // Rounds up: 250 comments make 3 pages, and 0 comments make 0 pages, so every request then
    // falls past the end.
    const std::uint64_t pageCount = (generated->comments + kPageSize - 1) / kPageSize;
    std::uint64_t page = route.page;
    if (page > pageCount) {
        // Page 0 stands for the empty past-end reply, so all past-end page numbers share one cache
        // key. RepeatLast instead maps them onto the last page.
        page = pastEndFor(nullptr) == PastEnd::RepeatLast ? pageCount : 0;
    }
    key = "g|" + route.channel + "|" + route.newsid + "|" + std::to_string(page);
    const ReplyHead head{channel, newsid, generatedTitle(*generated), settings_.newsHost,
                         generated->comments};
    reply.body = cache_.getOrMake(key, [&] {
        if (page == 0) {
            return renderCommentReply(head, {});
        }
        // For example, page 3 of 250 gives first = 200 and count = min(100, 50) = 50.
        const std::uint64_t first = (page - 1) * kPageSize;
        const std::uint64_t count = std::min(kPageSize, generated->comments - first);
        return renderRecords(generateComments(generated->seed, first, count), newsid, first, head);
    });
    return reply;
}

Reply Portal::livingPage(const Route& route, const Living& living, const FixtureThread* fixture,
                         std::string& key) {
    const std::string newsid = platform::utf8FromLocal(route.newsid);
    // The total in the head is the number of comments currently served, which reflects removals
    // and additions.
    ReplyHead head{platform::utf8FromLocal(route.channel), newsid, "", settings_.newsHost,
                   living.order.served()};
    if (fixture) {
        head.channel = fixture->thread.channel;
        head.title = fixture->thread.title;
    } else {
        head.title = generatedTitle(GeneratedThread{living.firstCount, living.seed});
    }
    const std::uint64_t pageCount = (living.order.served() + kPageSize - 1) / kPageSize;
    std::uint64_t page = route.page;
    if (page > pageCount) {
        page = pastEndFor(fixture) == PastEnd::RepeatLast ? pageCount : 0;
    }
    // The version in the key means that each control change leads to fresh renders, and old
    // entries are never looked up again.
    key = "l|" + route.channel + "|" + route.newsid + "|" + std::to_string(living.version) + "|" +
          std::to_string(page);
    Reply reply{200, std::string(kCommentType), nullptr};
    reply.body = cache_.getOrMake(key, [&] {
        if (page == 0) {
            return renderCommentReply(head, {});
        }
        // servedOrdinals gives the thread ordinals that fill this page once removals are skipped.
        // An ordinal at or above firstCount is an added comment, or any fixture comment, because a
        // fixture sets firstCount to 0 here, and it is read from records.
        const auto ordinals = living.order.servedOrdinals((page - 1) * kPageSize, kPageSize);
        const std::uint64_t firstCount = living.generated ? living.firstCount : 0;
        // The first comments of a generated thread are made page by page, as when it was
        // first served: a comment may repeat an earlier one of its page.
        std::uint64_t chunkFirst = 0;
        std::vector<Comment> chunk;
        std::vector<std::string> records;
        records.reserve(ordinals.size());
        for (const std::uint64_t ordinal : ordinals) {
            if (ordinal >= firstCount) {
                records.push_back(living.records[ordinal - firstCount]);
                continue;
            }
            // The first generated comments are rebuilt in page-aligned chunks of 100. For example,
            // ordinal 245 gives wanted = 200 and generateComments(seed, 200, min(100, firstCount -
            // 200)). A chunk is rebuilt only when the aligned start changes.
            const std::uint64_t wanted = ordinal / kPageSize * kPageSize;
            if (chunk.empty() || chunkFirst != wanted) {
                chunkFirst = wanted;
                chunk =
                    generateComments(living.seed, wanted, std::min(kPageSize, firstCount - wanted));
            }
            records.push_back(
                renderRecord(chunk[ordinal - wanted], midFor(newsid, ordinal), settings_.newsHost));
        }
        return renderCommentReply(head, records);
    });
    return reply;
}

// Returns the existing Living or builds one from the fixture or the generated thread. A failed
// build writes error and returns nullptr without changing living_. The caller holds livingMutex_.
Portal::Living* Portal::living(const std::string& newsid, std::string& error) {
    if (const auto it = living_.find(newsid); it != living_.end()) {
        return &it->second;
    }
    Living living;
    if (const auto it = fixtures_.find(newsid); it != fixtures_.end()) {
        const Thread& thread = it->second.thread;
        living.seed = fnv1a(newsid);
        living.newestSeconds = std::numeric_limits<std::int64_t>::min();
        for (const Page& page : thread.pages) {
            // Whole raw pages and repeated pages have no separate records to take down or append
            // to, so such a thread cannot change.
            if (page.rawReply || page.sameAs) {
                error = "thread " + newsid + " has pages written out whole and cannot change";
                return nullptr;
            }
            for (const PageEntry& entry : page.entries) {
                // Ordinals count across pages exactly as the constructor counts them, so the
                // records keep the mids they were first served with.
                const std::uint64_t ordinal = living.records.size();
                if (const auto* comment = std::get_if<Comment>(&entry)) {
                    living.records.push_back(
                        renderRecord(*comment, midFor(thread.newsid, ordinal), settings_.newsHost));
                    if (const auto seconds = commentSeconds(comment->time)) {
                        living.newestSeconds = std::max(living.newestSeconds, *seconds);
                    }
                } else {
                    living.records.push_back(std::get<RawRecord>(entry).local);
                }
            }
        }
        // If no comment time could be read, a fixed time string is parsed instead, and 0 is used
        // if that fails as well.
        if (living.newestSeconds == std::numeric_limits<std::int64_t>::min()) {
            living.newestSeconds = commentSeconds("2024-03-01 08:00:00").value_or(0);
        }
        // records now holds every fixture comment. The generated branch stores none of its first
        // comments and renders them on demand instead.
        living.firstCount = living.records.size();
        living.order = LivingThread(living.firstCount);
    } else if (const auto generated = parseGeneratedNewsid(newsid)) {
        if (generated->comments > kLivingLimit) {
            error = "thread " + newsid + " is too long to change (more than " +
                    std::to_string(kLivingLimit) + " comments)";
            return nullptr;
        }
        living.generated = true;
        living.firstCount = generated->comments;
        living.seed = generated->seed;
        // The first comment is the newest; a thread without comments starts from its time too.
        living.newestSeconds =
            commentSeconds(generateComments(generated->seed, 0, 1).front().time).value_or(0);
        living.order = LivingThread(generated->comments);
    } else {
        error = newsid.empty() ? "no newsid" : "unknown thread " + newsid;
        return nullptr;
    }
    // anyLiving_ is never reset, not even when a refused request erases the new entry again.
    anyLiving_ = true;
    return &living_.emplace(newsid, std::move(living)).first->second;
}

Reply Portal::control(const Route& route) {
    auto bad = [](const std::string& message) { return plain(400, message + "\n"); };
    std::optional<std::uint64_t> from;
    std::optional<std::uint64_t> count;
    // Grow and Remove need a count of 1 or more, and only Remove needs from, a 1-based served
    // position. These checks come before the lock is taken.
    if (route.action != ControlAction::Restore) {
        count = decimal(queryValue(route.query, "count"));
        if (!count || *count == 0) {
            return bad("count must be a number of 1 or more");
        }
    }
    if (route.action == ControlAction::Remove) {
        from = decimal(queryValue(route.query, "from"));
        if (!from || *from == 0) {
            return bad("from must be a number of 1 or more");
        }
    }

    std::lock_guard lock(livingMutex_);
    // Restoring a thread that was never changed creates no Living, so its unchanged pages and
    // cache entries go on being served. The count it reports skips sameAs pages, as the
    // constructor's head.total does.
    if (route.action == ControlAction::Restore && !living_.contains(route.newsid)) {
        // Nothing was ever taken down: the thread stays as it is, bytes and all.
        if (const auto it = fixtures_.find(route.newsid); it != fixtures_.end()) {
            std::uint64_t total = 0;
            for (const Page& page : it->second.thread.pages) {
                total += page.sameAs ? 0 : page.entries.size();
            }
            return plain(200, "ok " + std::to_string(total) + "\n");
        }
        if (const auto generated = parseGeneratedNewsid(route.newsid)) {
            return plain(200, "ok " + std::to_string(generated->comments) + "\n");
        }
    }
    std::string error;
    // fresh records whether this request created the Living, so that refuse can erase it and a
    // rejected request leaves the thread as it was.
    const bool fresh = !living_.contains(route.newsid);
    Living* thread = living(route.newsid, error);
    if (thread == nullptr) {
        return bad(error);
    }
    // A request that changes nothing leaves an unchanged thread as it was served before.
    auto refuse = [&](const std::string& message) {
        if (fresh) {
            living_.erase(route.newsid);
        }
        return bad(message);
    };
    switch (route.action) {
        case ControlAction::Grow: {
            // added is the number of comments appended so far. The limits are tested as count >
            // limit - used, so a huge count cannot overflow an addition.
            const std::uint64_t added = thread->order.nextOrdinal() - thread->firstCount;
            if (*count > kGrowLimit - added) {
                return refuse("a thread takes at most " + std::to_string(kGrowLimit) +
                              " added comments");
            }
            if (*count > kLivingLimit - thread->order.known()) {
                return refuse("the thread would have more than " + std::to_string(kLivingLimit) +
                              " comments");
            }
            const std::string newsid = platform::utf8FromLocal(route.newsid);
            // Added comments take their mids from the same newsid text that living() used: the
            // UTF-8 form for generated threads and the fixture's own newsid for fixtures.
            const std::string& midNewsid =
                thread->generated ? newsid : fixtures_.find(route.newsid)->second.thread.newsid;
            for (std::uint64_t i = 0; i < *count; ++i) {
                // Ordinals continue after the last known one. For example, with firstCount 250 the
                // first grow of 3 gives ordinals 250 to 252 and counters 0 to 2. Their times come
                // 7, 44 and 28 seconds after the newest one so far. Records are pushed before
                // order.grow, so the records index and the ordinal stay in step.
                const std::uint64_t ordinal = thread->order.nextOrdinal() + i;
                const std::uint64_t counter = ordinal - thread->firstCount;
                thread->newestSeconds += laterStep(counter);
                thread->records.push_back(
                    renderRecord(laterComment(thread->seed, counter, thread->newestSeconds),
                                 midFor(midNewsid, ordinal), settings_.newsHost));
            }
            thread->order.grow(*count);
            break;
        }
        case ControlAction::Remove:
            // remove fails when the thread serves fewer than from+count-1 comments, and then the
            // thread is left unchanged.
            if (!thread->order.remove(*from, *count)) {
                return refuse("the thread serves " + std::to_string(thread->order.served()) +
                              " comments, fewer than from+count-1");
            }
            break;
        case ControlAction::Restore:
            thread->order.restore();
            break;
    }
    // versions_ counts across all threads, so each successful change, a restore included, gives a
    // version that no earlier cache key used.
    thread->version = ++versions_;
    return plain(200, "ok " + std::to_string(thread->order.served()) + "\n");
}

Reply Portal::article(const Route& route, std::string& key) {
    std::string title;
    // Only fixture and generated threads have article pages; any other newsid gets a plain 404.
    if (auto it = fixtures_.find(route.newsid); it != fixtures_.end()) {
        title = it->second.thread.title;
    } else if (auto generated = parseGeneratedNewsid(route.newsid)) {
        title = generatedTitle(*generated);
    } else {
        return plain(404, "no such article\n");
    }
    // The encoding is part of the key, so each of the three article encodings of a thread is
    // cached separately.
    key = "a|" + std::to_string(static_cast<int>(route.encoding)) + "|" + route.channel + "|" +
          route.newsid;
    Reply reply{200, std::string(kHtmlType), nullptr};
    reply.body = cache_.getOrMake(key, [&] {
        return renderArticle(route.encoding, platform::utf8FromLocal(route.channel),
                             platform::utf8FromLocal(route.newsid), title);
    });
    return reply;
}

}  // namespace tidewell::fakeportal
