#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

// How long the window's thread kept away from its events: the longest gap between two firings
// of a 1 ms timer on it, less the millisecond the timer waits anyway.
namespace tidewell::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class Heartbeat {
  public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double longestMs() const { return std::max(0.0, ms(longest_) - 1.0); }

  private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

}  // namespace tidewell::bench
