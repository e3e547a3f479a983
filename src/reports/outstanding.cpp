#include "reports/outstanding.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "reports/classification.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "reports/store_reads.hpp"
#include "reports/synced_year.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

constexpr const char* kBandKeys[] = {"current", "days_31_60", "days_61_90", "days_90_plus"};

// Sums below half a paisa are rounding left over from adding rupee amounts
// with paise; such a balance is settled, not a receivable of 0.00.
constexpr double kSettled = 0.005;

// Band 0..3 of an age in days, or nothing for a line whose age is unknown.
std::optional<int> band_of(std::optional<double> age_days) {
  if (!age_days) return std::nullopt;
  if (*age_days <= 30) return 0;
  if (*age_days <= 60) return 1;
  if (*age_days <= 90) return 2;
  return 3;
}

struct Party {
  std::string name;
  bool debtor = false;
  bool creditor = false;
  double lines = 0;                    // sum of all its lines
  std::array<double, 4> bands{};       // sum of its lines per band
};

using AgeOfDate = std::function<std::optional<double>(const std::string&)>;

// The latest day whose lines are all in the oldest band, looking back from
// `reference` (the as-of day, or today).
std::string oldest_band_end(const Date& reference, const AgeOfDate& age_of) {
  Date day = reference.add_days(-85);
  for (int i = 0; i < 30; ++i, day = day.add_days(-1)) {
    if (band_of(age_of(day.iso())) == 3) break;
  }
  return day.iso();
}

// Lines dated on or before `up_to` whose date is no calendar date, summed per
// ledger: they count in a party's total but in no age band. Dates are stored
// as "YYYY-MM-DD" digits, so such a date is day 00 or a day past its month's
// end (each next to a month of the monthly totals) or is filed under a month
// key that is no month; each is one short range of the date index.
std::unordered_map<std::string, double> undated_sums(SQLite::Database& db, int64_t company_id,
                                                     const std::string& from, const std::string& up_to) {
  std::vector<std::pair<std::string, std::string>> ranges;  // [from, below)
  for (const std::string& key : months_with_lines(db, company_id, up_to)) {
    std::string after = key;
    if (!after.empty()) ++after.back();
    auto first = Date::parse(key + "-01");
    if (!first) {
      ranges.emplace_back(key, key.size() < 7 ? key + '\0' : after);
      continue;
    }
    ranges.emplace_back(key, key + "-01");
    ranges.emplace_back(fmt::format("{}-{:02d}", key, days_in_month(first->year, first->month) + 1), after);
  }
  std::unordered_map<std::string, double> sums;
  SQLite::Statement lines(db,
                          "SELECT ledger_name, TOTAL(amount) FROM voucher_ledger_entries INDEXED BY idx_vle_company_date "
                          "WHERE company_id = ? AND date >= ? AND date < ? AND date <= ? AND date >= ? GROUP BY ledger_name");
  for (const auto& [first, below] : ranges) {
    lines.bind(1, company_id);
    lines.bind(2, first);
    lines.bind(3, below);
    lines.bind(4, up_to);
    lines.bind(5, from);
    while (lines.executeStep()) sums[lines.getColumn(0).getString()] += lines.getColumn(1).getDouble();
    lines.reset();
  }
  return sums;
}

// The debtor and creditor ledgers by name, with their lines not yet added.
std::map<std::string, Party> party_ledgers(SQLite::Database& db, int64_t company_id) {
  std::map<std::string, Party> by_name;
  SQLite::Statement ledgers(db,
                            "SELECT name, COALESCE(primary_group, '') FROM ledgers WHERE company_id = ? "
                            "AND (instr(lower(primary_group), 'debtor') > 0 "
                            "OR instr(lower(primary_group), 'creditor') > 0)");
  ledgers.bind(1, company_id);
  while (ledgers.executeStep()) {
    const std::string name = ledgers.getColumn(0).getString();
    const std::string group = ledgers.getColumn(1).getString();
    by_name[name] = Party{name, is_debtor_group(group), is_creditor_group(group), 0, {}};
  }
  return by_name;
}

// Per debtor or creditor ledger, the sum of its lines dated from `from` up to
// `up_to` (no end when empty), in total and per age band; every party is
// returned, by |sum of lines| descending. Lines old enough to be all in the oldest band
// come as one sum per ledger (whole months from the monthly totals); later
// lines are read day by day, each ledger through its own index range.
std::vector<Party> party_lines(SQLite::Database& db, int64_t company_id, const std::string& from,
                               const std::string& up_to, const Date& reference, const AgeOfDate& age_of) {
  std::map<std::string, Party> by_name = party_ledgers(db, company_id);

  const std::string oldest_end = oldest_band_end(reference, age_of);
  const std::string old_end = up_to.empty() || oldest_end < up_to ? oldest_end : up_to;
  for (const LedgerSum& sum : ledger_sums(db, company_id, from, old_end)) {
    auto party = by_name.find(sum.ledger);
    if (party == by_name.end()) continue;
    party->second.lines += sum.amount;
    party->second.bands[3] += sum.amount;
  }
  for (const auto& [ledger, amount] : undated_sums(db, company_id, from, old_end)) {
    auto party = by_name.find(ledger);
    if (party != by_name.end()) party->second.bands[3] -= amount;
  }

  if (up_to.empty() || old_end < up_to) {
    std::string sql =
        "SELECT v.ledger_name, v.date, SUM(v.amount) FROM ledgers l CROSS JOIN voucher_ledger_entries v "
        "ON v.company_id = l.company_id AND v.ledger_name = l.name AND v.date > ? AND v.date >= ?"
        " WHERE l.company_id = ? AND (instr(lower(l.primary_group), 'debtor') > 0 "
        "OR instr(lower(l.primary_group), 'creditor') > 0)";
    if (!up_to.empty()) sql += " AND v.date <= ?";
    sql += " GROUP BY v.ledger_name, v.date";
    SQLite::Statement statement(db, sql);
    statement.bind(1, old_end);
    statement.bind(2, from);
    statement.bind(3, company_id);
    if (!up_to.empty()) statement.bind(4, up_to);
    while (statement.executeStep()) {
      auto party = by_name.find(statement.getColumn(0).getString());
      if (party == by_name.end()) continue;
      const double amount = statement.getColumn(2).getDouble();
      party->second.lines += amount;
      // A date that cannot be read falls in no band but still counts in the total.
      if (auto band = band_of(age_of(statement.getColumn(1).getString()))) party->second.bands[*band] += amount;
    }
  }

  std::vector<Party> parties;
  for (auto& [name, party] : by_name) {
    party.lines = snapped_to_paisa(party.lines);
    for (double& band : party.bands) band = snapped_to_paisa(band);
    parties.push_back(std::move(party));
  }
  std::stable_sort(parties.begin(), parties.end(),
                   [](const Party& a, const Party& b) { return std::fabs(a.lines) > std::fabs(b.lines); });
  return parties;
}

std::map<std::string, double> opening_balances(SQLite::Database& db, int64_t company_id) {
  std::map<std::string, double> openings;
  SQLite::Statement statement(db,
                              "SELECT name, opening_balance FROM ledgers WHERE company_id = ? "
                              "AND opening_balance IS NOT NULL AND opening_balance != 0 "
                              "AND (instr(lower(primary_group), 'debtor') > 0 "
                              "OR instr(lower(primary_group), 'creditor') > 0)");
  statement.bind(1, company_id);
  while (statement.executeStep()) openings[statement.getColumn(0).getString()] = statement.getColumn(1).getDouble();
  return openings;
}

json row_of(const std::string& name, double total, const std::array<double, 4>& bands) {
  json row = json{{"name", name}, {"total", total}};
  for (int i = 0; i < 4; ++i) row[kBandKeys[i]] = bands[i];
  return row;
}

json band_totals(const json& rows) {
  json totals = json::object();
  for (const char* key : kBandKeys) {
    double sum = 0;
    for (const json& row : rows) sum += row[key].get<double>();
    totals[key] = sum;
  }
  return totals;
}

double sum_of_totals(const json& rows) {
  double sum = 0;
  for (const json& row : rows) sum += row["total"].get<double>();
  return sum;
}

void sort_by_total(json& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const json& a, const json& b) { return a["total"].get<double>() > b["total"].get<double>(); });
}

// Where a party's count of lines starts, and what it starts from. The stored
// opening balance is the party's balance on the synced year's first day: it
// already holds every earlier line, so the lines counted are those of the
// synced year onwards. A date before that year (an as-of date in the previous
// year) counts from the first day of its own financial year instead, from the
// opening moved back over the lines between.
struct Counting {
  std::string from;                        // first day whose lines count
  std::map<std::string, double> openings;  // party -> balance at the start of `from`
};

Counting counting_start(SQLite::Database& db, int64_t company_id, const std::optional<Date>& as_of) {
  Counting counting{"", opening_balances(db, company_id)};
  const auto year = read_synced_year(db, company_id);
  if (!year) return counting;
  counting.from = year->start.iso();
  if (!as_of || !(*as_of < year->start)) return counting;
  counting.from = Date{as_of->financial_year_start(), 4, 1}.iso();
  const std::string before_start = year->start.add_days(-1).iso();
  for (const LedgerSum& sum : ledger_sums(db, company_id, counting.from, before_start)) {
    auto opening = counting.openings.find(sum.ledger);
    if (opening != counting.openings.end()) opening->second = snapped_to_paisa(opening->second - sum.amount);
    else counting.openings[sum.ledger] = -sum.amount;
  }
  return counting;
}

// A party's outstanding from its lines and opening: the net balance (credit
// positive); and whether that lists it among the debtors or the creditors.
double party_net(const Party& party, const std::map<std::string, double>& openings) {
  auto it = openings.find(party.name);
  const double opening = it == openings.end() ? 0.0 : it->second;
  return snapped_to_paisa(party.lines + opening);
}
bool listed_as_debtor(const Party& party, double net) { return party.debtor && net <= -kSettled; }
bool listed_as_creditor(const Party& party, double net) { return party.creditor && net >= kSettled; }

json outstanding_record(SQLite::Database& db, int64_t company_id, const std::optional<Date>& as_of,
                        const Date& reference, const AgeOfDate& age_of) {
  const Counting counting = counting_start(db, company_id, as_of);
  const auto parties = party_lines(db, company_id, counting.from, as_of ? as_of->iso() : "", reference, age_of);
  const auto& openings = counting.openings;

  json debtors = json::array(), creditors = json::array();
  for (const Party& party : parties) {
    auto it = openings.find(party.name);
    const double opening = it == openings.end() ? 0.0 : it->second;
    const double net = party_net(party, openings);
    std::array<double, 4> bands = {std::fabs(party.bands[0]), std::fabs(party.bands[1]), std::fabs(party.bands[2]),
                                   std::fabs(party.bands[3] + opening)};
    // A debit balance is money owed to the company; a credit one, money it owes.
    if (listed_as_debtor(party, net)) debtors.push_back(row_of(party.name, std::fabs(net), bands));
    if (listed_as_creditor(party, net)) creditors.push_back(row_of(party.name, std::fabs(net), bands));
  }
  sort_by_total(debtors);
  sort_by_total(creditors);

  const double receivable = sum_of_totals(debtors), payable = sum_of_totals(creditors);
  json record = json::object();
  record["debtors"] = debtors;
  record["creditors"] = creditors;
  record["summary"] = json{{"total_receivable", receivable}, {"total_payable", payable}, {"net", receivable - payable}};
  record["aging_totals"] = json{{"debtors", band_totals(debtors)}, {"creditors", band_totals(creditors)}};
  return record;
}

}  // namespace

json get_outstanding_with_aging(int64_t company_id) {
  using namespace std::chrono;
  const double now_seconds = duration<double>(clock::now().time_since_epoch()).count();
  AgeOfDate age_of = [now_seconds](const std::string& text) -> std::optional<double> {
    auto date = Date::parse(text);
    if (!date) return std::nullopt;
    // Midnight UTC at the start of the line's date.
    return (now_seconds - static_cast<double>(date->to_days()) * 86400.0) / 86400.0;
  };
  auto db = store::get_db();
  return outstanding_record(db, company_id, std::nullopt, today(), age_of);
}

json get_outstanding_with_aging_as_of(int64_t company_id, const std::string& date) {
  const Date as_of = parse_report_date(date, "date");
  AgeOfDate age_of = [as_of](const std::string& text) -> std::optional<double> {
    auto line_date = Date::parse(text);
    if (!line_date) return std::nullopt;
    return static_cast<double>(as_of.to_days() - line_date->to_days());
  };
  auto db = store::get_db();
  return outstanding_record(db, company_id, as_of, as_of, age_of);
}

OutstandingTotals get_outstanding_totals(int64_t company_id) {
  auto db = store::get_db();
  const Counting counting = counting_start(db, company_id, std::nullopt);
  std::map<std::string, Party> by_name = party_ledgers(db, company_id);
  for (const LedgerSum& sum : ledger_sums(db, company_id, counting.from, std::nullopt)) {
    auto party = by_name.find(sum.ledger);
    if (party != by_name.end()) party->second.lines = sum.amount;
  }
  std::vector<double> receivable, payable;
  for (const auto& [name, party] : by_name) {
    const double net = party_net(party, counting.openings);
    if (listed_as_debtor(party, net)) receivable.push_back(std::fabs(net));
    if (listed_as_creditor(party, net)) payable.push_back(std::fabs(net));
  }
  // Added in the order of the record's rows, so the sums are the same to the last bit.
  auto total = [](std::vector<double>& amounts) {
    std::sort(amounts.begin(), amounts.end(), std::greater<>());
    double sum = 0;
    for (double amount : amounts) sum += amount;
    return sum;
  };
  OutstandingTotals totals;
  totals.debtors = receivable.size();
  totals.creditors = payable.size();
  totals.receivable = total(receivable);
  totals.payable = total(payable);
  return totals;
}

json get_outstanding_from_balances(int64_t company_id) {
  auto db = store::get_db();
  json debtors = json::array(), creditors = json::array();
  for (const LedgerRow& ledger : read_ledgers(db, company_id)) {  // largest |closing| first
    if (ledger.closing_balance == 0) continue;
    const double amount = std::fabs(ledger.closing_balance);
    if (is_debtor_group(ledger.primary_group)) debtors.push_back(row_of(ledger.name, amount, {amount, 0, 0, 0}));
    if (is_creditor_group(ledger.primary_group)) creditors.push_back(row_of(ledger.name, amount, {amount, 0, 0, 0}));
  }
  const double receivable = sum_of_totals(debtors), payable = sum_of_totals(creditors);
  json record = json::object();
  record["debtors"] = debtors;
  record["creditors"] = creditors;
  record["summary"] = json{{"total_receivable", receivable}, {"total_payable", payable}, {"net", receivable - payable}};
  record["aging_totals"] = json::object();
  return record;
}

}  // namespace tarvelo::reports
