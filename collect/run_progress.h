#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collect/run_observer.h"

// How far a run is over its whole list, counted in comment pages: a list member not yet
// collected counts as one page until its first page tells the thread's page total. Both
// front-ends feed it from their observer; it keeps no lock of its own.
namespace tidewell::collect {

class RunProgress {
  public:
    struct Thread {
        int position = 0;
        int page = 0;   // comment pages received
        int pages = 0;  // the thread's pages by its total; 0 when unknown
    };

    void Start(int count);
    // The run reached a list member. One that is not collected (blank, or finished by an
    // earlier part of the run) counts as done once the run reaches a later member or ends.
    void Reached(int position);
    void Started(int position);
    void Page(const PageEvent& page);
    void Ended(int position);
    void Finish();

    int Count() const { return static_cast<int>(members_.size()); }
    int AddressesDone() const { return addressesDone_; }
    long long PagesDone() const { return done_; }
    long long PagesExpected() const { return expected_; }
    long long Kept() const { return kept_; }
    // Article and comment pages asked for.
    long long Requests() const { return requests_; }
    // The threads being collected, in list order.
    std::vector<Thread> Current() const;

  private:
    enum class State { Waiting, Reached, Skipped, Started, Ended };
    struct Member {
        State state = State::Waiting;
        int page = 0;
        int pages = 0;
    };
    static long long doneOf(const Member& member);
    static long long expectedOf(const Member& member);
    // Replaces a member, keeping the sums.
    void set(int position, const Member& member);

    std::vector<Member> members_;
    std::vector<int> reached_;  // members in State::Reached
    std::set<int> started_;     // members in State::Started
    long long done_ = 0;
    long long expected_ = 0;
    int addressesDone_ = 0;
    long long kept_ = 0;
    long long requests_ = 0;
};

// When the work is done if the rest goes as fast as what is done so far: done of expected
// units took elapsed. None while nothing is done or no time has passed.
std::optional<std::chrono::system_clock::time_point> EstimatedFinish(
    std::chrono::system_clock::time_point now, std::chrono::system_clock::duration elapsed,
    long long done, long long expected);

// The local clock time of a moment, "14:32".
std::string ClockTime(std::chrono::system_clock::time_point when);

}  // namespace tidewell::collect
