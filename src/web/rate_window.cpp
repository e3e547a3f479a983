/*
 * Counts events per key in a sliding window. Each key holds a deque of event times, oldest first;
 * try_take drops times that left the window and then admits or refuses the new event, and
 * give_back takes the newest time back off. Both lock one mutex around the whole map.
 */
#include "web/rate_window.hpp"

namespace tarvelo::web {

bool RateWindow::try_take(const std::string& key, clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Above kSweepAbove keys, each call scans every key and drops those whose newest event has left
  // the window.
  if (events_.size() > kSweepAbove) {
    for (auto it = events_.begin(); it != events_.end();) {
      if (it->second.empty() || now - it->second.back() >= window_) it = events_.erase(it);
      else ++it;
    }
  }
  // Creates the key on first use, so a refused key stays in the map.
  auto& events = events_[key];
  while (!events.empty() && now - events.front() >= window_) events.pop_front();
  // A refused event is not recorded.
  if (events.size() >= max_) return false;
  events.push_back(now);
  return true;
}

void RateWindow::give_back(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end() || it->second.empty()) return;
  it->second.pop_back();
  // An emptied key is removed from the map.
  if (it->second.empty()) events_.erase(it);
}

}  // namespace tarvelo::web
