// The sign-in throttle: five failures in fifteen minutes block a user name
// from that address, twenty block the address for every name, until the
// window moves on; the same name from a clean address is never blocked.
#include <chrono>

#include <gtest/gtest.h>

#include "auth/login_throttle.hpp"

namespace tarvelo {
namespace {

using namespace std::chrono_literals;
using auth::LoginThrottle;

const clock::time_point kStart = std::chrono::sys_days{std::chrono::year{2025} / 6 / 15} + 10h;

void fail(LoginThrottle& throttle, const std::string& name, const std::string& address, int times,
          clock::time_point at) {
  for (int i = 0; i < times; ++i) throttle.record_failure(name, address, at);
}

TEST(LoginThrottle, FifthFailureBlocksTheNameFromThatAddressOnly) {
  LoginThrottle throttle;
  fail(throttle, "admin", "10.0.0.1", 4, kStart);
  EXPECT_EQ(throttle.seconds_until_allowed("admin", "10.0.0.1", kStart), 0);
  throttle.record_failure("admin", "10.0.0.1", kStart + 1min);

  struct Case {
    const char* name;
    const char* address;
    bool blocked;
  };
  const Case cases[] = {
      {"admin", "10.0.0.1", true},
      {" ADMIN ", "10.0.0.1", true},   // the same name as stored, from the same address
      {" ADMIN ", "10.0.0.9", false},  // the owner from a clean address
      {"priya", "10.0.0.1", false},    // the same address, another name (below the address limit)
      {"priya", "10.0.0.9", false},
  };
  for (const Case& c : cases) {
    long wait = throttle.seconds_until_allowed(c.name, c.address, kStart + 2min);
    EXPECT_EQ(wait > 0, c.blocked) << c.name << " from " << c.address;
  }
  // The block lasts until the first of the five failures is fifteen minutes old.
  EXPECT_EQ(throttle.seconds_until_allowed("admin", "10.0.0.1", kStart + 2min), 13 * 60);
}

TEST(LoginThrottle, GuessesAcrossNamesBlockTheAddress) {
  LoginThrottle throttle;
  // Four guesses at each of five names: no pair reaches five, the address reaches twenty.
  for (const char* name : {"a1", "a2", "a3", "a4"}) fail(throttle, name, "10.0.0.1", 4, kStart);
  EXPECT_EQ(throttle.seconds_until_allowed("someone", "10.0.0.1", kStart), 0);
  fail(throttle, "a5", "10.0.0.1", 4, kStart);
  EXPECT_GT(throttle.seconds_until_allowed("someone", "10.0.0.1", kStart), 0);
  EXPECT_EQ(throttle.seconds_until_allowed("someone", "10.0.0.2", kStart), 0);
}

TEST(LoginThrottle, TheWindowSlidesFailureByFailure) {
  LoginThrottle throttle;
  for (int i = 0; i < 5; ++i) throttle.record_failure("admin", "a", kStart + i * 1min);
  EXPECT_GT(throttle.seconds_until_allowed("admin", "a", kStart + 14min), 0);
  EXPECT_EQ(throttle.seconds_until_allowed("admin", "a", kStart + 15min), 0);
  // One more failure now makes five inside the window again.
  throttle.record_failure("admin", "a", kStart + 15min);
  EXPECT_EQ(throttle.seconds_until_allowed("admin", "a", kStart + 15min), 60);
  EXPECT_EQ(throttle.seconds_until_allowed("admin", "a", kStart + 16min), 0);
}

TEST(LoginThrottle, SuccessClearsThePairButNotTheAddress) {
  LoginThrottle throttle;
  fail(throttle, "admin", "a", 4, kStart);
  throttle.record_success("Admin", "a");
  fail(throttle, "admin", "a", 4, kStart);
  EXPECT_EQ(throttle.seconds_until_allowed("admin", "a", kStart), 0);

  // Nineteen failures on other names from one address, a success of a known
  // account, then one more failure: the address is blocked all the same.
  for (int i = 0; i < 19; ++i) throttle.record_failure("x" + std::to_string(i), "d", kStart);
  throttle.record_success("mine", "d");
  throttle.record_failure("x-last", "d", kStart);
  EXPECT_GT(throttle.seconds_until_allowed("mine", "d", kStart), 0);
}

TEST(LoginThrottle, ManyMadeUpNamesAreForgottenOnceTheirWindowPassed) {
  LoginThrottle throttle;
  for (int i = 0; i < 12000; ++i) throttle.record_failure("old" + std::to_string(i), "a" + std::to_string(i), kStart);
  EXPECT_EQ(throttle.tracked(), 24000u);
  // Later failures, once the tables have grown past their sweep mark, clear
  // away every entry whose window has passed and keep the fresh ones.
  const auto later = kStart + 16min;
  for (int i = 0; i < 20000; ++i) throttle.record_failure("new" + std::to_string(i), "z", later);
  EXPECT_EQ(throttle.tracked(), 20001u);
  EXPECT_EQ(throttle.seconds_until_allowed("old1", "a1", later), 0);
  EXPECT_GT(throttle.seconds_until_allowed("new1", "z", later), 0);
}

}  // namespace
}  // namespace tarvelo
