/*
 * Keeps a run's progress in comment pages with sums that each change adjusts by taking off a
 * member's old share and adding its new one. Members at work sit in a map by position, finished
 * ones only as merged runs of positions. Start comes first; Finish closes out members reached but
 * never collected.
 */
#include "collect/run_progress.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tidewell::collect {

namespace {

// The run of positions that holds the position; runs.end() when none does.
template <typename Runs>
auto runOf(Runs& runs, int position) -> decltype(runs.begin()) {
    // The run before the first one starting after the position is the only candidate: with {3:5,
    // 8:8}, 4 lies in 3:5 and 6 in none.
    auto run = runs.upper_bound(position);
    if (run == runs.begin()) {
        return runs.end();
    }
    --run;
    return position <= run->second ? run : runs.end();
}

// Merges with the neighbouring runs: adding 6 to {3:5, 7:9} gives {3:9}; a position already held
// changes nothing.
void addToRuns(std::map<int, int>& runs, int position) {
    if (runOf(runs, position) != runs.end()) {
        return;
    }
    auto after = runs.find(position + 1);
    int last = position;
    if (after != runs.end()) {
        last = after->second;
        runs.erase(after);
    }
    auto before = runOf(runs, position - 1);
    if (before != runs.end()) {
        before->second = last;
    } else {
        runs.emplace(position, last);
    }
}

// Splits the holding run: removing 6 from {3:9} leaves {3:5, 7:9}.
void removeFromRuns(std::map<int, int>& runs, int position) {
    const auto run = runOf(runs, position);
    if (run == runs.end()) {
        return;
    }
    const int first = run->first;
    const int last = run->second;
    runs.erase(run);
    if (first < position) {
        runs.emplace(first, position - 1);
    }
    if (position < last) {
        runs.emplace(position + 1, last);
    }
}

}  // namespace

void RunProgress::Start(int count) {
    // Every member starts as one expected page, so expected equals the count.
    count_ = std::max(count, 0);
    atWork_.clear();
    finished_.clear();
    done_ = 0;
    expected_ = count_;
    addressesDone_ = 0;
    kept_ = 0;
    requests_ = 0;
}

RunProgress::Share RunProgress::shareOf(const Member& member) {
    if (member.state == State::Reached) {
        return {};
    }
    // Page 2 of 5 adds 2 done of 5 expected; a reached member adds one expected and none done, the
    // same as one unreached.
    return {member.page, std::max({member.page, member.pages, 1}), 0};
}

RunProgress::Share RunProgress::shareAt(int position) const {
    const auto member = atWork_.find(position);
    if (member != atWork_.end()) {
        return shareOf(member->second);
    }
    // A finished member still known to the sums by position was skipped or ended after at
    // most one page: one page done of one.
    if (runOf(finished_, position) != finished_.end()) {
        return {1, 1, 1};
    }
    return {};
}

void RunProgress::add(const Share& share, int sign) {
    done_ += sign * share.done;
    expected_ += sign * share.expected;
    addressesDone_ += sign * share.finished;
}

void RunProgress::set(int position, const Member& member) {
    if (!inRange(position)) {
        return;
    }
    // Old share off before new share on keeps the sums matching the members, even for a finished
    // member taken back to work.
    add(shareAt(position), -1);
    removeFromRuns(finished_, position);
    atWork_[position] = member;
    add(shareOf(member), 1);
}

void RunProgress::finish(int position, long long pages) {
    add(shareAt(position), -1);
    atWork_.erase(position);
    addToRuns(finished_, position);
    // Done and expected both get the pages reached, so an early end drops the pages its total
    // promised.
    add({pages, pages, 1}, 1);
}

void RunProgress::Reached(int position) {
    // Earlier members reached but never started were passed over; they are gathered first because
    // finish erases from atWork_.
    std::vector<int> passed;
    for (auto member = atWork_.begin(); member != atWork_.end() && member->first < position;
         ++member) {
        if (member->second.state == State::Reached) {
            passed.push_back(member->first);
        }
    }
    for (int earlier : passed) {
        finish(earlier, 1);
    }
    set(position, Member{State::Reached, 0, 0});
}

void RunProgress::Finish() {
    std::vector<int> passed;
    for (const auto& [position, member] : atWork_) {
        if (member.state == State::Reached) {
            passed.push_back(position);
        }
    }
    for (int earlier : passed) {
        finish(earlier, 1);
    }
}

void RunProgress::Started(int position) {
    ++requests_;
    set(position, Member{State::Started, 0, 0});
}

void RunProgress::Page(const PageEvent& page) {
    if (!inRange(page.position)) {
        return;
    }
    ++requests_;
    kept_ += page.kept;
    set(page.position, Member{State::Started, page.page, page.pages});
}

void RunProgress::Ended(int position) {
    // A second end for a finished member is ignored, not counted twice.
    if (!inRange(position) || runOf(finished_, position) != finished_.end()) {
        return;
    }
    const auto member = atWork_.find(position);
    // A thread whose total promised 5 pages but ended after 3 adds 3 done of 3.
    finish(position, member != atWork_.end() ? std::max(member->second.page, 1) : 1);
}

std::vector<RunProgress::Thread> RunProgress::Current() const {
    std::vector<Thread> threads;
    for (const auto& [position, m] : atWork_) {
        if (m.state == State::Started) {
            // The page that finds no more comments goes one past the total.
            threads.push_back({position, m.page, m.pages > 0 ? std::max(m.pages, m.page) : 0});
        }
    }
    return threads;
}

std::optional<std::chrono::system_clock::time_point> EstimatedFinish(
    std::chrono::system_clock::time_point now, std::chrono::system_clock::duration elapsed,
    long long done, long long expected) {
    if (done <= 0 || elapsed.count() <= 0) {
        return std::nullopt;
    }
    // Ten pages in 60 s with 40 expected leaves 30, about 180 s more; done past expected leaves
    // none.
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
    // The modulus holds each field to two digits, so the text fits the eight bytes.
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    return text;
}

}  // namespace tidewell::collect
