#pragma once
// The rules every stock analysis shares: a movement's date, its direction
// and the reference moment windows and ages are measured from. Internal to
// the inventory analytics (see analytics.hpp for the rules in words).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/local_time.hpp"
#include "inventory/analytics.hpp"

namespace tarvelo::inventory::rules {

// The first 10 characters of the date as YYYY-MM-DD; nothing when unreadable.
std::optional<Date> movement_date(const Movement& m);

bool is_outward_type(std::string_view voucher_type);
bool is_inward_type(std::string_view voucher_type);

// The shared split: a sale, else a purchase, else neither.
bool is_sale(const Movement& m);
bool is_purchase(const Movement& m);

// The reference moment as its local day and the time since that day began.
struct Reference {
  Date day;
  std::chrono::system_clock::duration into_day{};

  static Reference of(const Moment& moment);
  // Whole days from the date's midnight to the reference moment.
  long days_since(const Date& date) const { return day.to_days() - date.to_days(); }
  // The date's midnight is not earlier than the reference minus `days` days.
  bool within(const Date& date, int days) const {
    const long back = days_since(date);
    return back < days || (back == days && into_day.count() == 0);
  }
};

// The one ageing rule of every stock page (inventory tabs, item directory,
// item page). An item's age is the whole days since it last sold or, never
// sold, since it last moved at all; an item that never moved has no age.
// Fast: up to kFastDays; normal (active): up to kActiveDays; slow: up to
// kDeadDays; dead: older, or never moved.
inline constexpr long kFastDays = 30;
inline constexpr long kActiveDays = 90;
inline constexpr long kDeadDays = 180;

struct ItemAge {
  std::optional<Date> last_sale;
  std::optional<Date> last_movement;
  // The date the age counts from: the last sale, else the last movement.
  std::optional<Date> since() const { return last_sale ? last_sale : last_movement; }
};

// Every named item's last sale and last movement (dated movements only).
std::unordered_map<std::string, ItemAge> item_ages(const std::vector<Movement>& movements);

enum class Status { kFast, kNormal, kSlow, kDead };
// The status of an age in days (nothing: never moved), with the bands given.
Status status_of(std::optional<long> days, long fast_days = kFastDays, long active_days = kActiveDays,
                 long dead_days = kDeadDays);
const char* status_name(Status status);  // "fast", "normal", "slow", "dead"

}  // namespace tarvelo::inventory::rules
