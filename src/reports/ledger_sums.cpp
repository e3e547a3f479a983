#include "reports/ledger_sums.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "common/local_time.hpp"

namespace tarvelo::reports {
namespace {

std::atomic<int> lines_only_scopes{0};

// One bound of a range of date texts.
struct Bound {
  std::string text;
  bool inclusive = true;
};

// A range of date texts whose lines are added (sign +1) or taken away (-1).
// Without `days` it holds no calendar date, only texts such as "2025-04-00"
// or "2025-04-31" that a month key files next to real dates: few lines or
// none, read through the date index.
struct LineRange {
  std::optional<Bound> low, high;  // absent: open on that side
  int sign = 1;
  bool days = true;
};

// How a period is read: the months first..last of `months` (month keys, both
// included) from the totals, corrected by ranges of lines; without months,
// the ranges alone.
struct ReadPlan {
  std::optional<std::pair<std::string, std::string>> months;
  std::vector<LineRange> ranges;
};

std::string month_key(int year, int month) { return fmt::format("{:04d}-{:02d}", year, month); }

// The month key just after every text that starts with `key` ("2025-05" after
// "2025-04", "2025-0:" after "2025-09"): the lines of months `first`..`key`
// are exactly the texts from `first` up to, not including, this one.
std::string after_month(std::string key) {
  ++key.back();
  return key;
}

// The first month whose every day is on or after `from`.
std::optional<std::string> first_whole_month(const DateBound& from) {
  if (!from) return month_key(0, 1);
  auto date = Date::parse(*from);
  if (!date) return std::nullopt;
  if (date->day == 1) return month_key(date->year, date->month);
  if (date->month == 12) return month_key(date->year + 1, 1);
  return month_key(date->year, date->month + 1);
}

// The last month whose every day is on or before `to`.
std::optional<std::string> last_whole_month(const DateBound& to) {
  if (!to) return month_key(9999, 12);
  auto date = Date::parse(*to);
  if (!date) return std::nullopt;
  if (date->day == days_in_month(date->year, date->month)) return month_key(date->year, date->month);
  if (date->month == 1) return date->year == 0 ? std::nullopt : std::optional(month_key(date->year - 1, 12));
  return month_key(date->year, date->month - 1);
}

std::optional<Bound> bound_of(const DateBound& text) {
  if (!text) return std::nullopt;
  return Bound{*text, true};
}

// Whole months F..L stand for the texts [F, after(L)). The period differs
// from them by the texts below F from `from` on (added), the texts from F
// below `from` (taken away), and the same two at the upper end.
ReadPlan plan_for(const DateBound& from, const DateBound& to) {
  ReadPlan plan;
  const auto first = first_whole_month(from);
  const auto last = last_whole_month(to);
  if (lines_only_scopes.load() > 0 || !first || !last || *first > *last) {
    plan.ranges.push_back(LineRange{bound_of(from), bound_of(to), +1, true});
    return plan;
  }
  plan.months = std::make_pair(*first, *last);
  const std::string after_last = after_month(*last);
  // An open end, a period starting on the 1st and one ending on its month's
  // last day leave ranges without calendar dates; a day inside a month leaves
  // that month's days up to it.
  if (!from || *from < *first) {
    plan.ranges.push_back(LineRange{bound_of(from), Bound{*first, false}, +1, from.has_value()});
  }
  if (from && *from > *first) plan.ranges.push_back(LineRange{Bound{*first, true}, Bound{*from, false}, -1, false});
  if (!to || *to >= after_last) {
    plan.ranges.push_back(LineRange{Bound{after_last, true}, bound_of(to), +1, to.has_value()});
  }
  if (to && *to < after_last) plan.ranges.push_back(LineRange{Bound{*to, false}, Bound{after_last, false}, -1, false});
  return plan;
}

// One row read: a ledger's lines in one month, or in the part of a month
// one range of lines covers, with the sign of that range.
struct RawSum {
  std::string ledger;
  std::string month;
  double amount = 0;
  int64_t lines = 0;
};
using RawSums = std::vector<RawSum>;
using Visit = std::function<void(std::string ledger, std::string month, double amount, int64_t lines)>;

void read_months(SQLite::Database& db, int64_t company_id, const std::string& first, const std::string& last,
                 const Visit& visit) {
  SQLite::Statement statement(db,
                              "SELECT ledger_name, month, amount, line_count FROM ledger_month_totals "
                              "WHERE company_id = ? AND month >= ? AND month <= ?");
  statement.bind(1, company_id);
  statement.bind(2, first);
  statement.bind(3, last);
  while (statement.executeStep()) {
    visit(statement.getColumn(0).getString(), statement.getColumn(1).getString(), statement.getColumn(2).getDouble(),
          statement.getColumn(3).getInt64());
  }
}

std::string comparison(const char* column, const Bound& bound, bool low) {
  return fmt::format(" AND {} {} ?", column, low ? (bound.inclusive ? ">=" : ">") : (bound.inclusive ? "<=" : "<"));
}

// Lines of a range summed per ledger and month. A range without calendar
// dates is read through the (company, date) index. Otherwise, with the
// monthly totals in use, the ledgers that have lines in the range's months
// are taken from the totals and each is read by one seek of the (company,
// ledger, date) index; without them the lines of the range are read as they
// come.
void read_lines(SQLite::Database& db, int64_t company_id, const LineRange& range, bool through_totals,
                const Visit& visit) {
  std::string where;
  if (range.low) where += comparison("v.date", *range.low, true);
  if (range.high) where += comparison("v.date", *range.high, false);
  if (!range.days) through_totals = false;
  std::string sql;
  if (!range.days) {
    sql = "SELECT v.ledger_name, substr(v.date, 1, 7), TOTAL(v.amount), COUNT(*) FROM voucher_ledger_entries v "
          "INDEXED BY idx_vle_company_date WHERE v.company_id = ?" + where + " GROUP BY 1, 2";
  } else if (through_totals) {
    // A text in the range has its month key between those of the range's ends.
    std::string months;
    if (range.low) months += " AND month >= substr(?, 1, 7)";
    if (range.high) months += " AND month <= substr(?, 1, 7)";
    sql = "SELECT v.ledger_name, substr(v.date, 1, 7), TOTAL(v.amount), COUNT(*) FROM "
          "(SELECT DISTINCT ledger_name FROM ledger_month_totals WHERE company_id = ?" + months + ") t "
          "JOIN voucher_ledger_entries v ON v.company_id = ? AND v.ledger_name = t.ledger_name" + where +
          " GROUP BY 1, 2";
  } else {
    sql = "SELECT v.ledger_name, substr(v.date, 1, 7), TOTAL(v.amount), COUNT(*) FROM voucher_ledger_entries v "
          "WHERE v.company_id = ?" + where + " GROUP BY 1, 2";
  }
  SQLite::Statement statement(db, sql);
  int index = 1;
  statement.bind(index++, company_id);
  if (through_totals) {
    if (range.low) statement.bind(index++, range.low->text);
    if (range.high) statement.bind(index++, range.high->text);
    statement.bind(index++, company_id);
  }
  if (range.low) statement.bind(index++, range.low->text);
  if (range.high) statement.bind(index++, range.high->text);
  while (statement.executeStep()) {
    const double amount = statement.getColumn(2).getDouble();
    const int64_t lines = statement.getColumn(3).getInt64();
    visit(statement.getColumn(0).getString(), statement.getColumn(1).getString(), range.sign * amount,
          range.sign * lines);
  }
}

RawSums read_period(SQLite::Database& db, int64_t company_id, const DateBound& from, const DateBound& to) {
  RawSums rows;
  const Visit visit = [&](std::string ledger, std::string month, double amount, int64_t lines) {
    rows.push_back(RawSum{std::move(ledger), std::move(month), amount, lines});
  };
  const ReadPlan plan = plan_for(from, to);
  if (plan.months) read_months(db, company_id, plan.months->first, plan.months->second, visit);
  // The totals name the ledgers with lines in any range of dates, so they
  // serve a period shorter than a month as well.
  const bool through_totals = lines_only_scopes.load() == 0;
  for (const LineRange& range : plan.ranges) read_lines(db, company_id, range, through_totals, visit);
  return rows;
}

using MemoKey = SharedLedgerSums::Key;
thread_local std::map<MemoKey, std::shared_ptr<const void>>* page_memo = nullptr;

// The rows of a period, read once per page while a SharedLedgerSums lives.
std::shared_ptr<const RawSums> rows_of_period(SQLite::Database& db, int64_t company_id, const DateBound& from,
                                              const DateBound& to) {
  if (page_memo == nullptr || lines_only_scopes.load() > 0) {
    return std::make_shared<const RawSums>(read_period(db, company_id, from, to));
  }
  MemoKey key{db.getFilename(), company_id, from, to};
  auto found = page_memo->find(key);
  if (found != page_memo->end()) return std::static_pointer_cast<const RawSums>(found->second);
  auto rows = std::make_shared<const RawSums>(read_period(db, company_id, from, to));
  page_memo->emplace(std::move(key), rows);
  return rows;
}

}  // namespace

double snapped_to_paisa(double amount) {
  const double paise = amount * 100;
  const double whole = std::nearbyint(paise);
  // Adding n amounts leaves an error of a few units in the last place of the
  // sum; 1e-6 paise plus a millionth of a millionth of the sum is far above
  // that and far below any amount written in paise.
  if (std::fabs(paise - whole) > 1e-6 + std::fabs(paise) * 1e-12) return amount;
  return whole == 0 ? 0.0 : whole / 100;
}

std::vector<LedgerSum> ledger_sums(SQLite::Database& db, int64_t company_id, const DateBound& from,
                                   const DateBound& to) {
  const auto rows = rows_of_period(db, company_id, from, to);
  std::unordered_map<std::string_view, LedgerSum> by_ledger;
  for (const RawSum& row : *rows) {
    LedgerSum& sum = by_ledger[row.ledger];
    sum.amount += row.amount;
    sum.lines += row.lines;
  }
  std::vector<LedgerSum> sums;
  sums.reserve(by_ledger.size());
  for (auto& [ledger, sum] : by_ledger) {
    if (sum.lines <= 0) continue;
    sum.ledger = ledger;
    sum.amount = snapped_to_paisa(sum.amount);
    sums.push_back(std::move(sum));
  }
  std::sort(sums.begin(), sums.end(), [](const LedgerSum& a, const LedgerSum& b) { return a.ledger < b.ledger; });
  return sums;
}

std::vector<LedgerMonthSum> ledger_month_sums(SQLite::Database& db, int64_t company_id, const DateBound& from,
                                              const DateBound& to) {
  const auto rows = rows_of_period(db, company_id, from, to);
  std::map<std::pair<std::string_view, std::string_view>, LedgerMonthSum> by_key;
  for (const RawSum& row : *rows) {
    LedgerMonthSum& sum = by_key[{row.ledger, row.month}];
    sum.amount += row.amount;
    sum.lines += row.lines;
  }
  std::vector<LedgerMonthSum> sums;
  sums.reserve(by_key.size());
  for (auto& [key, sum] : by_key) {
    if (sum.lines <= 0) continue;
    sum.ledger = key.first;
    sum.month = key.second;
    sum.amount = snapped_to_paisa(sum.amount);
    sums.push_back(std::move(sum));
  }
  return sums;
}

std::vector<std::string> months_with_lines(SQLite::Database& db, int64_t company_id, const std::string& up_to) {
  const bool lines_only = lines_only_scopes.load() > 0;
  SQLite::Statement statement(
      db, lines_only ? "SELECT DISTINCT substr(date, 1, 7) FROM voucher_ledger_entries "
                       "WHERE company_id = ? AND date <= ? ORDER BY 1"
                     : "SELECT DISTINCT month FROM ledger_month_totals WHERE company_id = ? "
                       "AND month <= substr(?, 1, 7) ORDER BY 1");
  statement.bind(1, company_id);
  statement.bind(2, up_to);
  std::vector<std::string> months;
  while (statement.executeStep()) months.push_back(statement.getColumn(0).getString());
  return months;
}

SharedLedgerSums::SharedLedgerSums() : previous_(page_memo) { page_memo = &memo_; }
SharedLedgerSums::~SharedLedgerSums() { page_memo = previous_; }

LinesOnlyForTesting::LinesOnlyForTesting() { ++lines_only_scopes; }
LinesOnlyForTesting::~LinesOnlyForTesting() { --lines_only_scopes; }

}  // namespace tarvelo::reports
