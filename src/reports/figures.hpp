#pragma once
// Small computations shared by the ledger-level and group-level reports:
// rounding as the reports print it, group figures of the year-end snapshot,
// and month labels.
//
// Rounding is the correctly rounded decimal conversion of the binary value,
// an exact tie going to the even digit (so 0.125 rounds to 0.12 and 60.5 to 60).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

namespace tarvelo::reports {

// `value` rounded to `decimals` places; a non-finite value gives 0.
double round_to(double value, int decimals);

// `value` written with `decimals` places, rounded as above ("1.87"); a
// non-finite value is written as 0.
std::string fixed_text(double value, int decimals);

// Rounded to a whole number.
int64_t round_whole(double value);

// a / b rounded to `decimals`, or 0 when b is 0.
double ratio_or_zero(double a, double b, int decimals = 2);
// a / b × 100 rounded to `decimals`, or 0 when b is 0.
double percent_or_zero(double a, double b, int decimals = 1);

// ASCII lower case (ledger names are matched against ASCII keywords).
std::string lower_ascii(std::string_view text);
bool contains_lower(std::string_view text, std::string_view lower_keyword);

// One stored group's two snapshot figures as absolute values: `curr` from
// closing_balance and `prev` from prev_year_balance (0 for a null or a group
// that is not stored).
struct GroupSnapshot {
  double curr = 0;
  double prev = 0;
  double prev_opening = 0;  // |balance at the start of the previous year| (0 when not synced)
};

class GroupFigures {
 public:
  // Every groups_tally row of the company, read on the caller's connection.
  static GroupFigures read(SQLite::Database& db, int64_t company_id);

  void set(const std::string& name, GroupSnapshot figure) { groups_[name] = figure; }
  // Exact, case-sensitive name; a missing group gives 0 and 0.
  GroupSnapshot operator[](const std::string& name) const;
  bool has(const std::string& name) const { return groups_.count(name) != 0; }
  double curr(const std::string& name) const { return (*this)[name].curr; }
  double prev(const std::string& name) const { return (*this)[name].prev; }

 private:
  std::map<std::string, GroupSnapshot> groups_;
};

// Debt and equity, read alike by every page that states a debt-equity ratio
// ("Total debt / equity"): debt is "Loans (Liability)", which holds secured
// and unsecured loans and bank overdrafts, or in books that file those groups
// apart their sum; equity is "Capital Account" (which holds "Reserves &
// Surplus"). `magnitude` gives |balance| of a stored group, nothing for a
// group that is not stored.
struct DebtAndEquity {
  double debt = 0;
  double equity = 0;
};
DebtAndEquity debt_and_equity(const std::function<std::optional<double>(const std::string&)>& magnitude);

// "Apr 2025" for "2025-04"; the text itself when it is not a year and month.
std::string month_label(std::string_view year_month);

}  // namespace tarvelo::reports
