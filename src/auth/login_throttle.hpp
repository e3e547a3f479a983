#pragma once
// Slows password guessing at the sign-in form.
//
// Every failed sign-in is counted against the pair of the user name tried
// (normalised as stored) and the address it came from, and against the
// address alone. Once a pair has kMaxLoginFailures failures within
// kLoginFailureWindow, or an address kMaxAddressFailures across all names,
// further attempts of that pair, or from that address, are refused before any
// password is checked, until enough of those failures are kLoginFailureWindow
// old. The same name from an address without failures is untouched: guesses
// from elsewhere never lock the owner out. A successful sign-in clears the
// failures of its pair (not of its address, so one known account cannot be
// used to keep guessing others).
//
// Nothing is stored: a restart forgets the counts. Safe across threads.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "common/clock.hpp"

namespace tarvelo::auth {

constexpr int kMaxLoginFailures = 5;
constexpr int kMaxAddressFailures = 20;
constexpr std::chrono::minutes kLoginFailureWindow{15};

class LoginThrottle {
 public:
  // Seconds until `username` may be tried from `address` again; 0 when it may
  // be tried now.
  long seconds_until_allowed(const std::string& username, const std::string& address, clock::time_point now);
  void record_failure(const std::string& username, const std::string& address, clock::time_point now);
  void record_success(const std::string& username, const std::string& address);
  // Pairs and addresses with failures still tracked.
  size_t tracked();

 private:
  using Failures = std::deque<clock::time_point>;
  // The failures of `key` still inside the window at `now` (older ones dropped).
  Failures& recent(std::map<std::string, Failures>& table, const std::string& key, clock::time_point now);
  // Seconds `key` stays blocked; 0 when it is not (an entry left empty is dropped).
  long wait_for(std::map<std::string, Failures>& table, const std::string& key, size_t limit, clock::time_point now);
  void forget_stale(clock::time_point now);

  // Past this many tracked pairs and addresses, entries whose failures all
  // left the window are swept, so made-up names cannot grow the tables
  // without bound.
  static constexpr size_t kSweepAbove = 10000;

  std::mutex mutex_;
  size_t sweep_above_ = kSweepAbove;
  std::map<std::string, Failures> by_pair_;
  std::map<std::string, Failures> by_address_;
};

// The throttle of the sign-in form of this process.
LoginThrottle& login_throttle();

}  // namespace tarvelo::auth
