/*
 * Lets helper threads fetch later comment pages ahead on the workers' shared connections while
 * each engine's own requests go first. Engines fetch through a Front into fetch() and report
 * through a Watch into pageReceived and threadEnded, which keep a Thread record per list position.
 * One helper per connection loops in help(), asking pick() for a page and filing the reply in the
 * thread's ahead map, where fetch() hands it over. All shared state is under mutex_, and every
 * change is announced on changed_.
 */
#include "collect/fetch_ahead.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "collect/comment_service.h"

namespace tidewell::collect {

// Gives each worker's engine a PageFetcher that carries its worker index into the shared fetch().
class FetchAhead::Front : public PageFetcher {
  public:
    Front(FetchAhead& pool, size_t worker) : pool_(pool), worker_(worker) {}

    PageReply Fetch(const PageRequest& request) override { return pool_.fetch(worker_, request); }

  private:
    FetchAhead& pool_;
    size_t worker_;
};

class FetchAhead::Watch : public RunObserver {
  public:
    explicit Watch(FetchAhead& pool) : pool_(pool) {}

    void PageReceived(const PageEvent& page) override {
        pool_.pageReceived(page.position, page.page, page.total);
    }
    void AddressEnded(const AddressResult& result) override { pool_.threadEnded(result.position); }

  private:
    FetchAhead& pool_;
};

FetchAhead::FetchAhead(std::vector<Seat> seats, SettingsSource& settings, const StopRequest& stop)
    : seats_(std::move(seats)),
      settings_(settings),
      stop_(stop),
      // Enough for every connection to have a page of the one thread left under way while the
      // engine takes the ones before; little enough that a thread that ends early leaves few.
      mostLead_(2 * static_cast<int>(seats_.size())),
      mostHeld_(4 * static_cast<int>(seats_.size())),
      busy_(seats_.size(), false) {
    // The fronts and watches exist before any helper starts, and the helpers start last, once
    // every member they read is set.
    for (size_t i = 0; i < seats_.size(); ++i) {
        fronts_.push_back(std::make_unique<Front>(*this, i));
        watches_.push_back(std::make_unique<Watch>(*this));
    }
    for (size_t i = 0; i < seats_.size(); ++i) {
        helpers_.emplace_back([this] { help(); });
    }
}

FetchAhead::~FetchAhead() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // Clearing the jthreads joins them; a helper busy fetching finishes its fetch, then sees
    // closing_ and returns.
    helpers_.clear();
}

PageFetcher& FetchAhead::Fetcher(size_t worker) {
    return *fronts_.at(worker);
}

RunObserver& FetchAhead::Watcher(size_t worker) {
    return *watches_.at(worker);
}

int FetchAhead::takeConnection() {
    for (size_t i = 0; i < busy_.size(); ++i) {
        if (!busy_[i]) {
            busy_[i] = true;
            return static_cast<int>(i);
        }
    }
    return -1;
}

PageReply FetchAhead::fetch(size_t worker, const PageRequest& request) {
    std::unique_lock lock(mutex_);
    // Page 0, the article page, is neither recorded nor fetched ahead; a comment page records
    // where the engine reads and the address later pages are made from.
    if (request.page >= 1) {
        Thread* thread = &threads_[request.position];
        thread->worker = worker;
        thread->address = request.address;
        thread->addressPage = request.page;
        thread->current = std::max(thread->current, request.page);
        thread->next = std::max(thread->next, thread->current + 1);
        if (auto at = thread->ahead.find(request.page); at != thread->ahead.end()) {
            // The entry may still be under way on a helper; once taken it is erased, so the same
            // page asked for again (a retry) misses here and goes out anew.
            changed_.wait(lock, [&] { return at->second.done; });
            PageReply reply = std::move(at->second.reply);
            thread->ahead.erase(at);
            --held_;
            changed_.notify_all();
            return reply;
        }
        // Its later pages may go ahead now.
        changed_.notify_all();
    }
    // While demands_ is above zero no helper takes a connection, so the engine's own request gets
    // the next one freed.
    ++demands_;
    int connection = -1;
    changed_.wait(lock, [&] { return (connection = takeConnection()) >= 0; });
    --demands_;
    lock.unlock();
    PageReply reply = seats_[static_cast<size_t>(connection)].connection->Fetch(request);
    lock.lock();
    busy_[static_cast<size_t>(connection)] = false;
    changed_.notify_all();
    return reply;
}

void FetchAhead::pageReceived(int position, int page, long long total) {
    {
        std::lock_guard lock(mutex_);
        Thread& thread = threads_[position];
        thread.total = total;
        thread.current = std::max(thread.current, page);
        thread.next = std::max(thread.next, thread.current + 1);
    }
    changed_.notify_all();
}

void FetchAhead::threadEnded(int position) {
    {
        std::unique_lock lock(mutex_);
        const auto at = threads_.find(position);
        if (at == threads_.end()) {
            return;
        }
        Thread& thread = at->second;
        // Helpers hold pointers into this thread's ahead map while they fetch, so the record is
        // erased only once every entry is done; replies never used are dropped with it.
        changed_.wait(lock, [&] {
            return std::all_of(thread.ahead.begin(), thread.ahead.end(),
                               [](const auto& page) { return page.second.done; });
        });
        held_ -= static_cast<int>(thread.ahead.size());
        threads_.erase(at);
    }
    changed_.notify_all();
}

FetchAhead::Ahead* FetchAhead::pick() {
    // Nothing goes ahead while a pause between pages is set or the held pages have reached the
    // cap.
    if (held_ >= mostHeld_ || settings_.PageDelaySeconds() > 0) {
        return nullptr;
    }
    const int limit = settings_.PageLimit();
    for (;;) {
        Thread* best = nullptr;
        int bestPosition = 0;
        int bestPage = 0;
        for (auto& [position, thread] : threads_) {
            if (thread.address.empty() || thread.total < 0) {
                continue;
            }
            // The engine reads one page past the pages the total fills, to find the end, and
            // none past the limit.
            int last = PagesForTotal(thread.total) + 1;
            // A limit below 1 sets no cap; for example, if PagesForTotal gives 3 then last is 4,
            // or 2 under a limit of 2.
            if (limit >= 1) {
                last = std::min(last, limit);
            }
            const int page = std::max(thread.next, thread.current + 1);
            if (page > last || page - thread.current > mostLead_) {
                continue;
            }
            // The thread least far ahead of its engine wins; on a tie the lower list position
            // wins, since the map runs in position order and only a strictly smaller lead
            // replaces.
            if (best == nullptr || page - thread.current < bestPage - best->current) {
                best = &thread;
                bestPosition = position;
                bestPage = page;
            }
        }
        if (best == nullptr) {
            return nullptr;
        }
        std::optional<std::string> address =
            OtherCommentPage(best->address, best->addressPage, bestPage);
        if (!address) {
            // An address of another making: its pages come only when the engine asks.
            best->total = -1;
            continue;
        }
        // next moves on before the held check, so a page the worker's replay holds is passed over
        // for good and the loop looks for another.
        best->next = bestPage + 1;
        PageRequest request{std::move(*address), bestPosition, bestPage};
        if (const auto& held = seats_[best->worker].held; held && held(request)) {
            continue;
        }
        Ahead& ahead = best->ahead[bestPage];
        ahead.request = std::move(request);
        ++held_;
        return &ahead;
    }
}

void FetchAhead::help() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closing_) {
            return;
        }
        Ahead* ahead = nullptr;
        int connection = -1;
        // A helper takes no connection while an engine waits for one or a stop is asked, and a
        // connection taken with no page to fetch is given back at once.
        if (demands_ == 0 && !stop_.Requested()) {
            connection = takeConnection();
            if (connection >= 0) {
                ahead = pick();
                if (ahead == nullptr) {
                    busy_[static_cast<size_t>(connection)] = false;
                }
            }
        }
        if (ahead == nullptr) {
            changed_.wait(lock);
            continue;
        }
        const PageRequest request = ahead->request;
        lock.unlock();
        // The connection is whichever one was free, not necessarily the one belonging to the
        // thread's own worker.
        PageReply reply = seats_[static_cast<size_t>(connection)].connection->Fetch(request);
        lock.lock();
        busy_[static_cast<size_t>(connection)] = false;
        // The entry stays until it is done: neither its engine nor the thread's end takes it
        // before.
        ahead->reply = std::move(reply);
        ahead->done = true;
        changed_.notify_all();
    }
}

}  // namespace tidewell::collect
