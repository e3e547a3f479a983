/*
 * Tracks failed sign-ins in two maps under one mutex. by_pair_ is keyed by the normalised name and
 * the address, and by_address_ by the address alone; each holds a deque of failure instants,
 * oldest first. record_failure appends to both, seconds_until_allowed returns the longer of the
 * two waits, and record_success clears only the pair. Entries are trimmed as they are read, and
 * whole tables are swept once they grow past sweep_above_.
 */
#include "auth/login_throttle.hpp"

#include <algorithm>

#include "auth/user_names.hpp"

namespace tarvelo::auth {

LoginThrottle::Failures& LoginThrottle::recent(std::map<std::string, Failures>& table, const std::string& key,
                                               clock::time_point now) {
  // operator[] creates an empty entry for an unseen key, which record_failure relies on. wait_for
  // checks find() first, so asking about a key never adds an entry.
  Failures& failures = table[key];
  while (!failures.empty() && now - failures.front() >= kLoginFailureWindow) failures.pop_front();
  return failures;
}

namespace {

std::string pair_key(const std::string& username, const std::string& address) {
  return normalise_username(username) + '\n' + address;
}

}  // namespace

long LoginThrottle::wait_for(std::map<std::string, Failures>& table, const std::string& key, size_t limit,
                             clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end()) return 0;
  Failures& failures = recent(table, key, now);
  if (failures.empty()) {
    table.erase(it);
    return 0;
  }
  if (failures.size() < limit) return 0;
  // The block lifts when enough failures have aged out to fall below the limit.
  clock::time_point frees_at = failures[failures.size() - limit] + kLoginFailureWindow;
  auto left = std::chrono::ceil<std::chrono::seconds>(frees_at - now).count();
  // Rounded up and never below 1, so a blocked key never reports 0 and lets an attempt through.
  return left > 0 ? static_cast<long>(left) : 1;
}

long LoginThrottle::seconds_until_allowed(const std::string& username, const std::string& address,
                                          clock::time_point now) {
  std::lock_guard lock(mutex_);
  return std::max(wait_for(by_pair_, pair_key(username, address), kMaxLoginFailures, now),
                  wait_for(by_address_, address, kMaxAddressFailures, now));
}

void LoginThrottle::record_failure(const std::string& username, const std::string& address,
                                   clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (by_pair_.size() + by_address_.size() > sweep_above_) forget_stale(now);
  recent(by_pair_, pair_key(username, address), now).push_back(now);
  recent(by_address_, address, now).push_back(now);
}

void LoginThrottle::record_success(const std::string& username, const std::string& address) {
  std::lock_guard lock(mutex_);
  by_pair_.erase(pair_key(username, address));
}

size_t LoginThrottle::tracked() {
  std::lock_guard lock(mutex_);
  return by_pair_.size() + by_address_.size();
}

void LoginThrottle::forget_stale(clock::time_point now) {
  for (auto* table : {&by_pair_, &by_address_}) {
    std::erase_if(*table, [&](const auto& entry) {
      // An entry is stale when even its newest failure has left the window. An entry with any
      // fresh failure stays, however old its first one is.
      return entry.second.empty() || now - entry.second.back() >= kLoginFailureWindow;
    });
  }
  // Sweep again only once the tables have doubled: the cost stays in
  // proportion to the failures recorded, however many are still fresh.
  sweep_above_ = std::max(kSweepAbove, 2 * (by_pair_.size() + by_address_.size()));
}

LoginThrottle& login_throttle() {
  // A function-local static is built once, on first call, even with concurrent callers, so every
  // request shares this one throttle.
  static LoginThrottle throttle;
  return throttle;
}

}  // namespace tarvelo::auth
