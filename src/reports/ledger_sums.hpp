#pragma once
// Sums of a company's voucher lines per ledger, and per ledger and month, over
// a period: the base of every report's period path.
//
// Whole months inside the period are read from the monthly totals table (see
// store/ledger_month_totals.hpp); the days the period cuts from its first and
// last month (or the days of a period within one month) are read from the
// lines, one range of the (company, ledger, date) index per ledger that the
// totals show with lines in those months; date texts that are no calendar
// day ("2025-04-00") are read through the (company, date) index. A period is `from`..`to` on the date text, both ends
// included, as the lines themselves would be compared; an absent end leaves
// that side open. Any text is accepted as an end: ends that are not calendar
// dates are simply read from the lines.
//
// Money: each returned sum that lies within rounding noise of a whole number
// of paise is that number of paise exactly. Sums of rupee-and-paise amounts
// then come out the same whichever order the lines were added in, so a period
// gives the same figures through the totals as through the lines alone, and a
// ledger whose lines cancel sums to exactly 0. Other sums are left as added.
//
// Each function uses the caller's connection and reads only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

namespace tarvelo::reports {

// A ledger's lines in a period: their signed sum and their number (at least 1).
struct LedgerSum {
  std::string ledger;
  double amount = 0;
  int64_t lines = 0;
};

// A ledger's lines in one month of a period (only the part of the month inside
// the period); `month` is the first seven characters of the lines' dates.
struct LedgerMonthSum {
  std::string ledger;
  std::string month;
  double amount = 0;
  int64_t lines = 0;
};

using DateBound = std::optional<std::string>;

// Every ledger name with at least one line in the period, ordered by name
// (byte order, as the store compares). Lines of ledgers missing from the
// ledger table are included; callers join with the ledgers they know.
std::vector<LedgerSum> ledger_sums(SQLite::Database& db, int64_t company_id, const DateBound& from,
                                   const DateBound& to);

// Every (ledger, month) with at least one line in the period, ordered by
// ledger, then month.
std::vector<LedgerMonthSum> ledger_month_sums(SQLite::Database& db, int64_t company_id, const DateBound& from,
                                              const DateBound& to);

// The month keys of the company's lines, in order, at least every one with a
// line dated on or before `up_to` (a later month may be listed too).
std::vector<std::string> months_with_lines(SQLite::Database& db, int64_t company_id, const std::string& up_to);

// `amount` rounded to the paisa when it is within rounding noise of it.
double snapped_to_paisa(double amount);

// One page's blocks share one read: while an object of this kind lives, the
// functions above called on the same thread read each (store, company,
// period) once and answer later calls from that read. A report page keeps one
// for the length of its request (see report_page.hpp). Not movable: it is
// registered by address with its thread.
class SharedLedgerSums {
 public:
  SharedLedgerSums();
  ~SharedLedgerSums();
  SharedLedgerSums(const SharedLedgerSums&) = delete;
  SharedLedgerSums& operator=(const SharedLedgerSums&) = delete;

  using Key = std::tuple<std::string, int64_t, DateBound, DateBound>;

 private:
  std::map<Key, std::shared_ptr<const void>> memo_;
  std::map<Key, std::shared_ptr<const void>>* previous_;
};

// For tests and benchmarks: while an object of this kind lives (on any
// thread), the functions above sum the voucher lines alone, ignoring the
// monthly totals. Not for concurrent use with differing needs.
class LinesOnlyForTesting {
 public:
  LinesOnlyForTesting();
  ~LinesOnlyForTesting();
  LinesOnlyForTesting(const LinesOnlyForTesting&) = delete;
  LinesOnlyForTesting& operator=(const LinesOnlyForTesting&) = delete;
};

}  // namespace tarvelo::reports
