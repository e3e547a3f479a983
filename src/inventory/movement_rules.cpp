/*
 * Turns raw stock movements into the facts every stock analysis shares: a readable date, whether a
 * movement is a sale, a purchase or neither, each item's last sale and last movement, and an age's
 * status band. Direction goes by the sign of the quantity first and by words in the voucher type
 * second. Reference::of fixes the local day that ages and windows are measured from.
 */
#include "inventory/movement_rules.hpp"

#include <cctype>
#include <string>

#include "common/clock.hpp"

namespace tarvelo::inventory::rules {
namespace {

bool type_contains_any(std::string_view voucher_type, std::initializer_list<std::string_view> words) {
  std::string lowered(voucher_type);
  // Lowers ASCII letters byte by byte, so a match ignores case: "Sales Return" contains "sale".
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view w : words) {
    if (lowered.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<Date> movement_date(const Movement& m) {
  // Text shorter than ten characters is undated; otherwise only the first ten are parsed, so
  // "2024-03-15T10:00" reads as 2024-03-15.
  if (m.date.size() < 10) return std::nullopt;
  return Date::parse(std::string_view(m.date).substr(0, 10));
}

bool is_outward_type(std::string_view voucher_type) {
  return type_contains_any(voucher_type, {"sale", "delivery note", "credit note"});
}

bool is_inward_type(std::string_view voucher_type) {
  return type_contains_any(voucher_type, {"purchase", "receipt note", "debit note"});
}

// A negative quantity is a sale whatever the voucher type, and an outward voucher type is a sale
// whatever the sign.
bool is_sale(const Movement& m) { return m.qty < 0 || is_outward_type(m.voucher_type); }

// Never true for a sale, so no movement is both; a zero quantity on a voucher type with no inward
// word is neither.
bool is_purchase(const Movement& m) { return !is_sale(m) && (m.qty > 0 || is_inward_type(m.voucher_type)); }

std::unordered_map<std::string, ItemAge> item_ages(const std::vector<Movement>& movements) {
  std::unordered_map<std::string, ItemAge> ages;
  for (const Movement& m : movements) {
    auto date = movement_date(m);
    if (!date) continue;
    ItemAge& age = ages[m.item];
    if (!age.last_movement || *age.last_movement < *date) age.last_movement = date;
    if (is_sale(m) && (!age.last_sale || *age.last_sale < *date)) age.last_sale = date;
  }
  return ages;
}

Status status_of(std::optional<long> days, long fast_days, long active_days, long dead_days) {
  // The bands are inclusive: with 30, 90 and 180, age 30 is fast, 31 normal, 180 slow and 181
  // dead.
  if (!days) return Status::kDead;
  if (*days <= fast_days) return Status::kFast;
  if (*days <= active_days) return Status::kNormal;
  if (*days <= dead_days) return Status::kSlow;
  return Status::kDead;
}

const char* status_name(Status status) {
  switch (status) {
    case Status::kFast: return "fast";
    case Status::kNormal: return "normal";
    case Status::kSlow: return "slow";
    case Status::kDead: return "dead";
  }
  return "dead";
}

Reference Reference::of(const Moment& moment) {
  // With no moment given, the clock's current instant is used; value() throws if the local date
  // text does not parse.
  const auto instant = moment.value_or(clock::now());
  Reference r;
  r.day = Date::parse(local_iso(instant).substr(0, 10)).value();
  r.into_day = instant - to_time_point(r.day);
  return r;
}

}  // namespace tarvelo::inventory::rules
