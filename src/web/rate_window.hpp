#pragma once
// A per-key ceiling on events in a sliding time window ("at most 5 signups
// per address in 10 minutes").
//
// Nothing is stored: a restart forgets the counts. Keys whose events all left
// the window are swept once many keys are tracked, so made-up keys cannot
// grow the table without bound. Safe across threads.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "common/clock.hpp"

namespace tarvelo::web {

class RateWindow {
 public:
  RateWindow(size_t max_events, std::chrono::seconds window) : max_(max_events), window_(window) {}

  // Counts one event for `key` at `now` and returns true, or returns false
  // (counting nothing) when `key` already has max_events inside the window.
  bool try_take(const std::string& key, clock::time_point now);
  // Takes back the newest event of `key` (an attempt that turned out not to
  // count, such as a refused form).
  void give_back(const std::string& key);

 private:
  static constexpr size_t kSweepAbove = 10000;
  size_t max_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<clock::time_point>> events_;
};

}  // namespace tarvelo::web
