#include "collect/run_progress.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tidewell::collect {

void RunProgress::Start(int count) {
    members_.assign(static_cast<size_t>(std::max(count, 0)), Member{});
    reached_.clear();
    started_.clear();
    done_ = 0;
    expected_ = static_cast<long long>(members_.size());
    addressesDone_ = 0;
    kept_ = 0;
    requests_ = 0;
}

long long RunProgress::doneOf(const Member& member) {
    switch (member.state) {
        case State::Waiting:
        case State::Reached:
            return 0;
        case State::Skipped:
            return 1;
        case State::Started:
            return member.page;
        case State::Ended:
            return std::max(member.page, 1);
    }
    return 0;
}

long long RunProgress::expectedOf(const Member& member) {
    if (member.state == State::Ended) {
        return std::max(member.page, 1);
    }
    return std::max({member.page, member.pages, 1});
}

void RunProgress::set(int position, const Member& member) {
    if (position < 1 || position > Count()) {
        return;
    }
    Member& old = members_[static_cast<size_t>(position - 1)];
    const auto finished = [](const Member& m) {
        return m.state == State::Skipped || m.state == State::Ended;
    };
    done_ += doneOf(member) - doneOf(old);
    expected_ += expectedOf(member) - expectedOf(old);
    addressesDone_ += static_cast<int>(finished(member)) - static_cast<int>(finished(old));
    if (member.state == State::Started) {
        started_.insert(position);
    } else {
        started_.erase(position);
    }
    old = member;
}

void RunProgress::Reached(int position) {
    std::vector<int> still;
    for (int earlier : reached_) {
        if (members_[static_cast<size_t>(earlier - 1)].state != State::Reached) {
            continue;
        }
        if (earlier < position) {
            set(earlier, Member{State::Skipped, 0, 0});
        } else {
            still.push_back(earlier);
        }
    }
    reached_ = std::move(still);
    if (position >= 1 && position <= Count()) {
        set(position, Member{State::Reached, 0, 0});
        reached_.push_back(position);
    }
}

void RunProgress::Finish() {
    for (int earlier : reached_) {
        if (members_[static_cast<size_t>(earlier - 1)].state == State::Reached) {
            set(earlier, Member{State::Skipped, 0, 0});
        }
    }
    reached_.clear();
}

void RunProgress::Started(int position) {
    ++requests_;
    set(position, Member{State::Started, 0, 0});
}

void RunProgress::Page(const PageEvent& page) {
    if (page.position < 1 || page.position > Count()) {
        return;
    }
    ++requests_;
    kept_ += page.kept;
    set(page.position, Member{State::Started, page.page, page.pages});
}

void RunProgress::Ended(int position) {
    if (position < 1 || position > Count()) {
        return;
    }
    Member member = members_[static_cast<size_t>(position - 1)];
    member.state = State::Ended;
    set(position, member);
}

std::vector<RunProgress::Thread> RunProgress::Current() const {
    // Asked for at every redraw: the threads at work, not the whole list, are gone through.
    std::vector<Thread> threads;
    for (int position : started_) {
        const Member& m = members_[static_cast<size_t>(position - 1)];
        // The page that finds no more comments goes one past the total.
        threads.push_back({position, m.page, m.pages > 0 ? std::max(m.pages, m.page) : 0});
    }
    return threads;
}

std::optional<std::chrono::system_clock::time_point> EstimatedFinish(
    std::chrono::system_clock::time_point now, std::chrono::system_clock::duration elapsed,
    long long done, long long expected) {
    if (done <= 0 || elapsed.count() <= 0) {
        return std::nullopt;
    }
    const long long left = std::max(expected - done, 0LL);
    const double rest = static_cast<double>(elapsed.count()) * static_cast<double>(left) /
                        static_cast<double>(done);
    return now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                     std::chrono::duration<double, std::chrono::system_clock::period>(rest));
}

std::string ClockTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    return text;
}

}  // namespace tidewell::collect
