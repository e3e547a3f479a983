#include "inventory/movement_rules.hpp"

#include <cctype>
#include <string>

#include "common/clock.hpp"

namespace tarvelo::inventory::rules {
namespace {

bool type_contains_any(std::string_view voucher_type, std::initializer_list<std::string_view> words) {
  std::string lowered(voucher_type);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view w : words) {
    if (lowered.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<Date> movement_date(const Movement& m) {
  if (m.date.size() < 10) return std::nullopt;
  return Date::parse(std::string_view(m.date).substr(0, 10));
}

bool is_outward_type(std::string_view voucher_type) {
  return type_contains_any(voucher_type, {"sale", "delivery note", "credit note"});
}

bool is_inward_type(std::string_view voucher_type) {
  return type_contains_any(voucher_type, {"purchase", "receipt note", "debit note"});
}

bool is_sale(const Movement& m) { return m.qty < 0 || is_outward_type(m.voucher_type); }

bool is_purchase(const Movement& m) { return !is_sale(m) && (m.qty > 0 || is_inward_type(m.voucher_type)); }

Reference Reference::of(const Moment& moment) {
  const auto instant = moment.value_or(clock::now());
  Reference r;
  r.day = Date::parse(local_iso(instant).substr(0, 10)).value();
  r.into_day = instant - to_time_point(r.day);
  return r;
}

}  // namespace tarvelo::inventory::rules
