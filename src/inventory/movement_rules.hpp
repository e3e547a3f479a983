#pragma once
// The rules every stock analysis shares: a movement's date, its direction
// and the reference moment windows and ages are measured from. Internal to
// the inventory analytics (see analytics.hpp for the rules in words).
#include <chrono>
#include <optional>
#include <string_view>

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

}  // namespace tarvelo::inventory::rules
