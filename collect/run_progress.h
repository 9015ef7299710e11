#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "collect/run_observer.h"

// How far a run is over its whole list, counted in comment pages: a list member not yet
// collected counts as one page until its first page tells the thread's page total. Both
// front-ends feed it from their observer; it keeps no lock of its own. A long list costs it
// nothing a member: one the run has not reached needs nothing, the finished ones are in the sums
// (and, for a member passed over and collected after all, in runs of positions), and only the
// members at work are held. A member that has ended is not reached or collected again (the run
// goes through each member once): the pages it came to are no longer known.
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

    int Count() const { return count_; }
    int AddressesDone() const { return addressesDone_; }
    long long PagesDone() const { return done_; }
    long long PagesExpected() const { return expected_; }
    long long Kept() const { return kept_; }
    // Article and comment pages asked for.
    long long Requests() const { return requests_; }
    // The threads being collected, in list order.
    std::vector<Thread> Current() const;

  private:
    enum class State { Reached, Started };
    struct Member {
        State state = State::Reached;
        int page = 0;
        int pages = 0;
    };
    // What a member adds to the sums.
    struct Share {
        long long done = 0;
        long long expected = 1;
        int finished = 0;
    };
    static Share shareOf(const Member& member);
    Share shareAt(int position) const;
    void add(const Share& share, int sign);
    // Replaces a member by one at work, or by a finished one of that many pages, keeping the
    // sums.
    void set(int position, const Member& member);
    void finish(int position, long long pages);
    bool inRange(int position) const { return position >= 1 && position <= count_; }

    int count_ = 0;
    // The members reached and not yet collected, and those being collected, by position.
    std::map<int, Member> atWork_;
    // Runs of finished members (skipped or ended): first position to last.
    std::map<int, int> finished_;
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
